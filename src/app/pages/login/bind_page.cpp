/*
 * Collects an email, a code and a password typed twice to bind an email account. The code field's
 * button starts a countdown and asks the service for a code. The submit button, or Return in any
 * field, runs submit, which checks the fields locally, sends the code and hashed password behind a
 * spinner, and on success calls adoptBinding and closes the page. The destructor hands all four
 * fields to clearFields.
 */
#include "bind_page.h"

#include "api/requests.h"
#include "component/toast.h"
#include "engine/async.h"
#include "engine/navigator.h"
#include "login_inputs.h"
#include "login_rules.h"
#include "pages/view/themed.h"
#include "service/user_controller.h"
#include "translation/my_translations.h"
#include "uitls/art.h"
#include "uitls/color_utils.h"
#include "uitls/cryto_utils.h"
#include "uitls/text_style.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

BindPage::BindPage(QWidget *parent)
    : QWidget(parent), countdown_(new CodeCountdown(this)), email_(buildInput(new QLineEdit, ::tr(QStringLiteral("请输入邮箱")))),
      code_(buildCodeInput(new QLineEdit, ::tr(QStringLiteral("验证码")), countdown_, [this] { detach(requestCode()); })),
      password_(buildInput(new QLineEdit, ::tr(QStringLiteral("请输入密码")))),
      password2_(buildInput(new QLineEdit, ::tr(QStringLiteral("再次输入密码")))) {
    setObjectName(QStringLiteral("BindPage"));
    setAccessibleName(::tr(QStringLiteral("绑定邮箱")));
    email_->setObjectName(QStringLiteral("accountField"));
    code_->setObjectName(QStringLiteral("codeField"));
    password_->setObjectName(QStringLiteral("passwordField"));
    password_->setEchoMode(QLineEdit::Password);
    password2_->setObjectName(QStringLiteral("password2Field"));
    password2_->setEchoMode(QLineEdit::Password);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildBack(this));
    auto *column = new QVBoxLayout;
    column->setContentsMargins(40, 8, 40, 24);
    column->setSpacing(14);
    auto *logo = new QLabel;
    logo->setAccessibleName(::tr(QStringLiteral("Ostrel")));
    logo->setPixmap(Art::image(QStringLiteral("assets/images/log2.png"), QSize(64, 64), std::nullopt, devicePixelRatioF()));
    column->addWidget(logo, 0, Qt::AlignHCenter);
    auto *title = new QLabel(::tr(QStringLiteral("绑定邮箱")));
    title->setAlignment(Qt::AlignCenter);
    title->setFont(TextStyle::font(TextStyle::headline, true));
    followTheme(title, [title] { title->setStyleSheet(QStringLiteral("color: %1;").arg(ColorUtils::fontColor().name())); });
    column->addWidget(title);
    column->addSpacing(10);
    for (QLineEdit *field : {email_, code_, password_, password2_}) column->addWidget(field);
    column->addSpacing(8);
    QPushButton *submit = buildLoginBtn(::tr(QStringLiteral("提交")), [this] { detach(this->submit()); });
    column->addWidget(submit);
    // Return in any of the four fields clicks the submit button, so it goes through exactly the
    // same checks.
    for (QLineEdit *field : {email_, code_, password_, password2_})
        connect(field, &QLineEdit::returnPressed, submit, &QPushButton::click);
    column->addStretch();
    layout->addLayout(column, 1);
    followTheme(this, [this] { update(); });
}

BindPage::~BindPage() { clearFields({email_, code_, password_, password2_}); }

// An empty email stops before the countdown. If countdown_->start() returns false, no code request
// is sent.
QCoro::Task<> BindPage::requestCode() {
    const QString email = email_->text();
    if (email.isEmpty()) co_return showToast(::tr(QStringLiteral("请填写完整的信息")));
    if (!countdown_->start()) co_return;
    // Whatever the service answers, the countdown alone is shown.
    Json body{{"email", email.toStdString()}};
    co_await UserRequest::sendDeviceCode(std::move(body));
}

// The checks stop at the first failure, in this order: empty email, malformed email, any other
// field empty, passwords differ. So an empty form reports missing information rather than a bad
// format.
QCoro::Task<> BindPage::submit() {
    const QString email = email_->text();
    if (email.isEmpty()) co_return showToast(::tr(QStringLiteral("请填写完整的信息")));
    if (!LoginRules::isEmail(email)) co_return showToast(::tr(QStringLiteral("邮件格式错误")));
    if (code_->text().isEmpty() || password_->text().isEmpty() || password2_->text().isEmpty())
        co_return showToast(::tr(QStringLiteral("请填写完整的信息")));
    if (password_->text() != password2_->text()) co_return showToast(::tr(QStringLiteral("两次密码不一致")));

    const QPointer<BindPage> self(this);
    // account_key carries the MD5 result from CrytoUtils::generateMd5, not the password as typed.
    Json body{{"account", email.toStdString()},
              {"account_key", CrytoUtils::generateMd5(password_->text()).toStdString()},
              {"account_type", "email"},
              {"code", code_->text().toStdString()}};
    QCoro::Task<BaseResponse> request = UserRequest::bindAccount(std::move(body));
    // An empty optional from withSpinner ends silently. A reply that is not ok shows its own
    // message text instead.
    const std::optional<BaseResponse> reply = co_await withSpinner(std::move(request));
    if (!reply) co_return;
    if (!reply->ok()) co_return showToast(reply->messageText());
    co_await adoptBinding();
    // self is checked only after both awaits, since the page may have been destroyed while they
    // were suspended.
    if (self) self->close();
}

void BindPage::close() {
    Navigator *navigator = Navigator::of(this);
    // The page pops only when it is the navigator's top, so a page pushed above it is never
    // removed in its place.
    if (navigator && navigator->top() == this) navigator->pop();
}

void BindPage::paintEvent(QPaintEvent *) { QPainter(this).fillRect(rect(), ColorUtils::bgColor()); }
