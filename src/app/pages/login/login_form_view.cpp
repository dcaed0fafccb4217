/*
 * Builds the form that the e-mail and phone variants share, and runs its three flows. build()
 * creates the widgets and wires them: the code button goes to requestCode, the main button and
 * Enter go to submit, and the method buttons and links go to the page's callbacks. setMode shows
 * the fields and labels for one mode. submit sends sign-in mode to signIn and every other mode to
 * registerOrChange. Each flow checks the fields through the subclass hooks, sends the MD5 of the
 * password under the loading overlay, and emits finished on success. A QPointer tells each flow
 * whether the form survived the awaits.
 */
#include "login_form_view.h"

#include "api/requests.h"
#include "component/toast.h"
#include "engine/async.h"
#include "engine/loading_overlay.h"
#include "login_inputs.h"
#include "pages/view/themed.h"
#include "service/user_controller.h"
#include "translation/my_translations.h"
#include "uitls/art.h"
#include "uitls/color_utils.h"
#include "uitls/cryto_utils.h"
#include "uitls/log.h"
#include "uitls/text_style.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// These are the mode values the page passes in, matched here as exact strings.
const QString signInMode = QStringLiteral("0");
const QString registerMode = QStringLiteral("1");
const QString changeMode = QStringLiteral("2");

// The asset path is stored as a dynamic property so restyleMethods can re-tint the icon later. The
// click connection uses the button as its context, so it ends when the button is destroyed.
QPushButton *methodButton(const QString &asset, std::function<void()> onTap) {
    auto *button = new QPushButton;
    button->setProperty("asset", asset);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(TextStyle::font(TextStyle::body, true));
    button->setFixedHeight(44);
    button->setIconSize(QSize(20, 20));
    QObject::connect(button, &QPushButton::clicked, button, std::move(onTap));
    return button;
}

// Register gives "注册" and change gives "提交"; any other value, sign-in included, gives "登录".
QString mainLabel(const QString &mode) {
    if (mode == registerMode) return ::tr(QStringLiteral("注册"));
    if (mode == changeMode) return ::tr(QStringLiteral("提交"));
    return ::tr(QStringLiteral("登录"));
}
} // namespace

// The countdown exists before build() because build hands it to buildCodeInput. Its parent is this
// form, so it goes away with the form.
LoginFormView::LoginFormView(QString mode, std::function<void(bool)> onToggleLogin, std::function<void(QString)> onToggleShowLogin,
                             QWidget *parent)
    : QWidget(parent), mode_(std::move(mode)), onToggleLogin_(std::move(onToggleLogin)),
      onToggleShowLogin_(std::move(onToggleShowLogin)), countdown_(new CodeCountdown(this)) {}

LoginFormView::~LoginFormView() {
    // account_ stays null if build() never ran. Otherwise the fields are emptied so typed
    // passwords do not outlive the form.
    if (account_) clearFields({account_, code_, password_, password2_});
}

void LoginFormView::build() {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *methods = new QHBoxLayout;
    methods->setSpacing(12);
    // The method buttons only report the choice to the page; the page decides whether to replace
    // this form.
    emailMethod_ = methodButton(QStringLiteral("assets/images/login/email.png"), [this] { onToggleLogin_(true); });
    emailMethod_->setObjectName(QStringLiteral("emailMethod"));
    phoneMethod_ = methodButton(QStringLiteral("assets/images/login/phone.png"), [this] { onToggleLogin_(false); });
    phoneMethod_->setObjectName(QStringLiteral("phoneMethod"));
    methods->addWidget(emailMethod_, 1);
    methods->addWidget(phoneMethod_, 1);
    column->addLayout(methods);
    column->addSpacing(4);

    // accountHint and decorateAccountField are virtual, which is why build() must be called from
    // the subclass constructor and not from this class's constructor.
    account_ = buildInput(new QLineEdit, accountHint());
    account_->setObjectName(QStringLiteral("accountField"));
    decorateAccountField(account_);
    column->addWidget(account_);
    // The code button starts requestCode and hands the returned task to detach instead of awaiting
    // it here.
    code_ = buildCodeInput(new QLineEdit, ::tr(QStringLiteral("验证码")), countdown_, [this] { detach(requestCode()); });
    code_->setObjectName(QStringLiteral("codeField"));
    column->addWidget(code_);
    password_ = buildInput(new QLineEdit, ::tr(QStringLiteral("请输入密码")));
    password_->setObjectName(QStringLiteral("passwordField"));
    password_->setEchoMode(QLineEdit::Password);
    column->addWidget(password_);
    password2_ = buildInput(new QLineEdit, ::tr(QStringLiteral("再次输入密码")));
    password2_->setObjectName(QStringLiteral("password2Field"));
    password2_->setEchoMode(QLineEdit::Password);
    column->addWidget(password2_);

    auto *forgot = new QPushButton(::tr(QStringLiteral("忘记密码")) + QStringLiteral("?"));
    forgot->setObjectName(QStringLiteral("forgotButton"));
    forgot->setAccessibleName(::tr(QStringLiteral("忘记密码")));
    forgot->setCursor(Qt::PointingHandCursor);
    forgot->setFont(TextStyle::font(TextStyle::small, true));
    // "Forgot password" asks the page for change mode; the page then switches this form in place.
    connect(forgot, &QPushButton::clicked, this, [this] { onToggleShowLogin_(changeMode); });
    followTheme(forgot, [forgot] {
        forgot->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; padding: 2px 6px; border-radius: 6px; }"
                                             "QPushButton:hover { background: %2; } QPushButton:focus { border: 1.5px solid %1; }")
                                  .arg(argb(ColorUtils::priColor()), argb(faded(ColorUtils::priColor(), 0.1))));
    });
    // forgot_ is kept so that setMode can show the link in sign-in mode only.
    forgot_ = forgot;
    column->addWidget(forgot, 0, Qt::AlignRight);
    column->addSpacing(4);

    main_ = buildLoginBtn(mainLabel(mode_), [this] { detach(submit()); });
    column->addWidget(main_);
    // The link starts with an empty label, which setMode fills below. It toggles sign-in to
    // register, and register or change back to sign-in.
    switch_ = buildShowRegisterOrLoginBtn(QString(), [this] { onToggleShowLogin_(mode_ == signInMode ? registerMode : signInMode); });
    column->addWidget(switch_, 0, Qt::AlignHCenter);

    // Enter in any field presses the main button.
    for (QLineEdit *field : {account_, code_, password_, password2_})
        connect(field, &QLineEdit::returnPressed, main_, &QPushButton::click);
    followTheme(this, [this] { restyleMethods(); });
    // setMode runs last because it touches every widget created above.
    setMode(mode_);
}

void LoginFormView::setMode(const QString &mode) {
    mode_ = mode;
    // For example, mode "1" shows the code and second-password fields, hides "forgot", labels the
    // main button "注册" and the link "登录", and renames the method buttons "邮箱注册" and "手机注册".
    const bool signingIn = mode_ == signInMode;
    code_->setVisible(!signingIn);
    password2_->setVisible(!signingIn);
    forgot_->setVisible(signingIn);
    main_->setText(mainLabel(mode_));
    main_->setAccessibleName(main_->text());
    const QString link = signingIn ? ::tr(QStringLiteral("注册")) : ::tr(QStringLiteral("登录"));
    switch_->setText(link);
    switch_->setAccessibleName(link);
    const char *emailKey = mode_ == registerMode ? "邮箱注册" : mode_ == changeMode ? "修改邮箱密码" : "邮箱登录";
    const char *phoneKey = mode_ == registerMode ? "手机注册" : mode_ == changeMode ? "修改手机密码" : "手机登录";
    emailMethod_->setText(::tr(QString::fromUtf8(emailKey)));
    emailMethod_->setAccessibleName(emailMethod_->text());
    phoneMethod_->setText(::tr(QString::fromUtf8(phoneKey)));
    phoneMethod_->setAccessibleName(phoneMethod_->text());
}

void LoginFormView::restyleMethods() {
    for (QPushButton *button : {emailMethod_, phoneMethod_}) {
        // Comparing the two booleans marks the button that matches this form. On the phone form
        // the e-mail button gives (true == false), which is false, and the phone button gives
        // (false == false), which is true.
        const bool current = (button == emailMethod_) == isEmailForm();
        const QColor text = current ? ColorUtils::surfaceColor() : ColorUtils::secondaryFontColor();
        button->setIcon(Art::image(button->property("asset").toString(), QSize(20, 20), text, devicePixelRatioF()));
        button->setCheckable(true);
        // The checked state carries the current method as well as the colours, so it is not shown
        // by colour alone.
        button->setChecked(current);
        const QString fill = current ? argb(ColorUtils::priColor()) : argb(faded(ColorUtils::secondaryFontColor(), 0.12));
        // On hover, the current button keeps its own fill and only the other button darkens.
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 12px; padding: 0 10px; }"
                                             "QPushButton:hover { background: %3; }"
                                             "QPushButton:focus { border: 2px solid %4; }")
                                  .arg(fill, argb(text), current ? fill : argb(faded(ColorUtils::secondaryFontColor(), 0.2)),
                                       argb(ColorUtils::fontColor())));
    }
}

// By default a code answer is not shown and the account field gets no decoration.
void LoginFormView::codeAnswered(qint64, const QString &) const {}
void LoginFormView::decorateAccountField(QLineEdit *) {}

QCoro::Task<> LoginFormView::submit() {
    if (mode_ == signInMode) co_await signIn();
    else co_await registerOrChange();
}

QCoro::Task<> LoginFormView::signIn() {
    // The checks run in a fixed order: agreement gate, empty account, account format, empty
    // password. The first failure is reported and ends the flow.
    if (!signInAllowed()) co_return;
    const QString account = account_->text();
    if (account.isEmpty()) co_return notice(::tr(QStringLiteral("请填写完整的信息")));
    if (!isValidAccount(account)) co_return notice(invalidAccountText());
    if (password_->text().isEmpty()) co_return notice(::tr(QStringLiteral("请填写完整的信息")));

    // The page may delete this form while the request runs, for instance after a method switch.
    // self turns null when that happens, and the code after the await tests it.
    const QPointer<LoginFormView> self(this);
    // The password goes out only as the MD5 of its text. account_type follows isEmailForm.
    Json body{{"account", account.toStdString()},
              {"account_key", CrytoUtils::generateMd5(password_->text()).toStdString()},
              {"account_type", accountType().toStdString()}};
    QCoro::Task<BaseResponse> request = UserRequest::login(std::move(body));
    const std::optional<BaseResponse> reply = co_await withSpinner(std::move(request));
    // An empty result means the request threw. withSpinner has already logged it, and the user is
    // shown nothing.
    if (!reply) co_return;
    // A rejected request shows the server's message as a toast on both forms, unlike the field
    // checks, which go through notice.
    if (!reply->ok()) co_return showToast(reply->messageText());
    std::optional<LoginInfo> record;
    try {
        // A record is read only from object data. A parse exception is logged and leaves the
        // record empty, which leads to the error toast below.
        if (reply->data && reply->data->is_object()) record = LoginInfo::fromJson(*reply->data);
    } catch (const std::exception &e) {
        log().error(QStringLiteral("sign-in reply unreadable: ") + e.what());
    }
    // A success without a readable record cannot sign anyone in: say so instead of claiming success.
    if (!record) co_return showToast(::tr(QStringLiteral("出错了")));
    showToast(::tr(QStringLiteral("已登录")));
    // Storing the login is detached, so finished is emitted without waiting for it to complete.
    if (UserController *user = UserController::to()) detach(user->setLogin(*record));
    // finished is emitted only if the form still exists; the page closes the screen in response.
    if (self) emit self->finished();
}

// There is no agreement gate here. The checks are the account, then the code and both passwords,
// then whether the two passwords match.
QCoro::Task<> LoginFormView::registerOrChange() {
    const QString account = account_->text();
    if (account.isEmpty()) co_return notice(::tr(QStringLiteral("请填写完整的信息")));
    if (!isValidAccount(account)) co_return notice(invalidAccountText());
    if (code_->text().isEmpty() || password_->text().isEmpty() || password2_->text().isEmpty())
        co_return notice(::tr(QStringLiteral("请填写完整的信息")));
    if (password_->text() != password2_->text()) co_return notice(::tr(QStringLiteral("两次密码不一致")));

    const QPointer<LoginFormView> self(this);
    const bool changing = mode_ == changeMode;
    Json body{{"account", account.toStdString()},
              {"account_key", CrytoUtils::generateMd5(password_->text()).toStdString()},
              {"account_type", accountType().toStdString()},
              {"code", code_->text().toStdString()}};
    // Change mode calls forget and register mode calls bindAccount, both with the same four-key
    // body.
    QCoro::Task<BaseResponse> request = changing ? UserRequest::forget(std::move(body)) : UserRequest::bindAccount(std::move(body));
    const std::optional<BaseResponse> reply = co_await withSpinner(std::move(request));
    if (!reply) co_return;
    // Failures here go through the overlay's error display, not a toast.
    if (!reply->ok()) co_return LoadingOverlay::instance().showError(reply->messageText());
    if (!self) co_return;
    // After a password change, the form signs in with the same fields, which still hold the new
    // password. signIn repeats its checks, including the agreement gate on the e-mail form.
    if (changing) co_return co_await self->signIn();
    // After registering, adoptBinding turns the current login record into a full account before
    // the screen closes.
    co_await adoptBinding();
    if (self) emit self->finished();
}

// Only emptiness is checked here, not the account format.
QCoro::Task<> LoginFormView::requestCode() {
    const QString account = account_->text();
    if (account.isEmpty()) co_return notice(::tr(QStringLiteral("请填写完整的信息")));
    // A tap during a running countdown does nothing. The countdown starts before the request is
    // sent, so the button stays locked even when the request fails.
    if (!countdown_->start()) co_return;
    const QPointer<LoginFormView> self(this);
    Json body{{isEmailForm() ? "email" : "phone", account.toStdString()}};
    // This request is awaited directly, with no spinner and no exception handling. Its code and
    // message go to the codeAnswered hook, which shows nothing by default.
    const BaseResponse reply = co_await UserRequest::sendDeviceCode(std::move(body));
    if (self) self->codeAnswered(reply.code, reply.messageText());
}
