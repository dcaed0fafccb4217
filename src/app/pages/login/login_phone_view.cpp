/*
 * Supplies the phone variant of the sign-in form. The base form asks these overrides for its hint
 * text, its account check, its invalid-account text and its notices. It also lets this class add a
 * prefix label inside the account field.
 */
#include "login_phone_view.h"

#include "engine/loading_overlay.h"
#include "login_rules.h"
#include "pages/view/themed.h"
#include "translation/my_translations.h"
#include "uitls/color_utils.h"
#include "uitls/text_style.h"

#include <QLabel>
#include <QLineEdit>

LoginPhoneView::LoginPhoneView(QString mode, std::function<void(bool)> onToggleLogin, std::function<void(QString)> onToggleShowLogin,
                               QWidget *parent)
    : LoginFormView(std::move(mode), std::move(onToggleLogin), std::move(onToggleShowLogin), parent) {
    setObjectName(QStringLiteral("LoginPhoneView"));
    // Any hook that build() calls reaches these overrides only because build() runs here, after
    // the base constructor. Virtual calls made inside a base constructor stay in the base.
    build();
}

QString LoginPhoneView::accountHint() const { return ::tr(QStringLiteral("请输入手机号")); }
bool LoginPhoneView::isValidAccount(const QString &text) const { return LoginRules::isPhone(text); }
QString LoginPhoneView::invalidAccountText() const { return ::tr(QStringLiteral("非法手机号")); }
// Notices go through the shared loading overlay as errors, not as inline text on the form.
void LoginPhoneView::notice(const QString &text) const { LoadingOverlay::instance().showError(text); }

void LoginPhoneView::decorateAccountField(QLineEdit *field) {
    auto *prefix = new QLabel(QStringLiteral("+86"), field);
    prefix->setObjectName(QStringLiteral("phonePrefix"));
    prefix->setFont(TextStyle::font(TextStyle::label, true));
    // Clicks pass through the label to the field, so pressing on the prefix still reaches the line
    // edit.
    prefix->setAttribute(Qt::WA_TransparentForMouseEvents);
    prefix->adjustSize();
    prefix->setFixedHeight(field->height());
    prefix->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    prefix->move(16, 0);
    // The typed text starts past the prefix: the left margin is the label's width plus 6 px, so a
    // 30 px label gives a 36 px margin.
    field->setTextMargins(prefix->width() + 6, 0, 0, 0);
    followTheme(prefix, [prefix] { prefix->setStyleSheet(QStringLiteral("color: %1;").arg(ColorUtils::fontColor().name())); });
}
