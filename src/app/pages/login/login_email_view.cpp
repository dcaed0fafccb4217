/*
 * Supplies the e-mail form's answers to the shared form's hooks. Checks it fails are reported as
 * toasts, and signing in is held back until the agreement is ticked. A code request that fails
 * shows an error notice, while one that succeeds shows nothing.
 */
#include "login_email_view.h"

#include "component/toast.h"
#include "engine/loading_overlay.h"
#include "login_rules.h"
#include "translation/my_translations.h"

LoginEmailView::LoginEmailView(QString mode, bool isAgree, std::function<void(bool)> onToggleLogin,
                               std::function<void(QString)> onToggleShowLogin, QWidget *parent)
    : LoginFormView(std::move(mode), std::move(onToggleLogin), std::move(onToggleShowLogin), parent), isAgree_(isAgree) {
    setObjectName(QStringLiteral("LoginEmailView"));
    // build() runs here, after isAgree_ is set, because it calls the virtual hooks such as
    // accountHint and isEmailForm, and those reach this class only once its constructor body runs.
    build();
}

QString LoginEmailView::accountHint() const { return ::tr(QStringLiteral("请输入邮箱")); }
bool LoginEmailView::isValidAccount(const QString &text) const { return LoginRules::isEmail(text); }
QString LoginEmailView::invalidAccountText() const { return ::tr(QStringLiteral("邮件格式错误")); }
void LoginEmailView::notice(const QString &text) const { showToast(text); }

bool LoginEmailView::signInAllowed() const {
    // Without the agreement, signIn stops at this point, before any field is read or any request
    // is sent.
    if (!isAgree_) showToast(::tr(QStringLiteral("请先阅读并且同意服务协议")));
    return isAgree_;
}

void LoginEmailView::codeAnswered(qint64 code, const QString &message) const {
    // Any nonzero code counts as a failure. An empty server message falls back to the fixed
    // "邮箱不存在" text.
    if (code != 0) LoadingOverlay::instance().showError(message.isEmpty() ? QStringLiteral("邮箱不存在") : message);
}
