/*
 * The sign-in screen. It holds a back bar over a scrolled column with the logo, the title, a slot
 * for the current form, the agreement tick and the Apple button, and it paints its own background.
 * The page owns the method, mode and agreement state, and forms ask for changes through callbacks.
 * A method change replaces the form with a new one built from that state, while a mode change is
 * applied to the form in place. A form's finished signal pops the screen from its navigator.
 */
#include "login_page_new.h"

#include "api/requests.h"
#include "engine/async.h"
#include "engine/loading_overlay.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/plugins.h"
#include "login_email_view.h"
#include "login_inputs.h"
#include "login_phone_view.h"
#include "pages/view/agreem_view.h"
#include "pages/view/themed.h"
#include "service/user_controller.h"
#include "translation/my_translations.h"
#include "uitls/art.h"
#include "uitls/color_utils.h"
#include "uitls/log.h"
#include "uitls/text_style.h"

#include <QAbstractButton>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
// The agreement tick: an empty circle, or a check circle filled with the primary colour.
class AgreeTick final : public QAbstractButton {
public:
    explicit AgreeTick(QWidget *parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("agreeTick"));
        setCheckable(true);
        setFixedSize(28, 28);
        // The tick carries the agreement sentence as its tap-target label.
        makeTapTarget(this, ::tr(QStringLiteral("登录即代表同意")));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The disc sits 5 px inside the 28 px square, giving an 18 px disc at (5, 5). The focus
        // ring uses the outer rectangle inset by 1 px.
        const QRectF disc = QRectF(rect()).adjusted(5, 5, -5, -5);
        if (hasFocus()) {
            painter.setPen(QPen(faded(ColorUtils::priColor(), 0.6), 1.5));
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        if (!isChecked()) {
            painter.setPen(QPen(ColorUtils::secondaryFontColor(), 1.6));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(disc);
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(ColorUtils::priColor());
        painter.drawEllipse(disc);
        QPainterPath check;
        // The check points are fractions of the disc. For the 18 px disc they are (9.86, 14), then
        // (12.92, 17.24), then (18.32, 11.12).
        check.moveTo(disc.left() + disc.width() * 0.27, disc.center().y());
        check.lineTo(disc.left() + disc.width() * 0.44, disc.top() + disc.height() * 0.68);
        check.lineTo(disc.left() + disc.width() * 0.74, disc.top() + disc.height() * 0.34);
        painter.setPen(QPen(ColorUtils::surfaceColor(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(check);
    }
};

// The round Apple button.
class AppleButton final : public QAbstractButton {
public:
    explicit AppleButton(QWidget *parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("appleButton"));
        setFixedSize(52, 52);
        makeTapTarget(this, ::tr(QStringLiteral("Apple登录")));
        // The tooltip copies whatever accessible name the widget holds after makeTapTarget.
        setToolTip(accessibleName());
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF disc = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        painter.setPen(QPen(hasFocus() ? ColorUtils::priColor() : ColorUtils::borderColor(), hasFocus() ? 2 : 1.2));
        // The fill follows the button state: border colour while pressed, divider colour on hover,
        // surface colour otherwise.
        painter.setBrush(isDown() ? ColorUtils::borderColor() : underMouse() ? ColorUtils::dividerColor() : ColorUtils::surfaceColor());
        painter.drawEllipse(disc);
        const QPixmap apple = Art::image(QStringLiteral("assets/images/login/apple.png"), QSize(24, 24), ColorUtils::fontColor(),
                                         devicePixelRatioF());
        // The 24 px icon is centred and raised by 1 px; in the 52 px button it is drawn at (14,
        // 13).
        painter.drawPixmap(QPointF((width() - 24) / 2.0, (height() - 24) / 2.0 - 1), apple);
    }
};

QLabel *dividerCaption(const QString &text) {
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(TextStyle::font(TextStyle::caption));
    followTheme(label, [label] { label->setStyleSheet(QStringLiteral("color: %1;").arg(ColorUtils::secondaryFontColor().name())); });
    return label;
}
} // namespace

LoginPageNew::LoginPageNew(QWidget *parent)
    : QWidget(parent), formSlot_(new QVBoxLayout), tick_(new AgreeTick(this)), entrance_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("LoginPageNew"));
    setAccessibleName(::tr(QStringLiteral("登录")));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildBack(this));

    QWidget *content = addTransparentScroll(layout);

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(40, 0, 40, 20);
    column->setSpacing(0);
    auto *logo = new QLabel;
    logo->setObjectName(QStringLiteral("logo"));
    logo->setAccessibleName(::tr(QStringLiteral("Ostrel")));
    logo->setPixmap(Art::image(QStringLiteral("assets/images/log2.png"), QSize(64, 64), std::nullopt, devicePixelRatioF()));
    column->addWidget(logo, 0, Qt::AlignHCenter);
    auto *title = new QLabel(::tr(QStringLiteral("欢迎使用Ostrel")));
    title->setAlignment(Qt::AlignCenter);
    title->setFont(TextStyle::font(TextStyle::headline, true));
    followTheme(title, [title] { title->setStyleSheet(QStringLiteral("color: %1;").arg(ColorUtils::fontColor().name())); });
    column->addSpacing(10);
    column->addWidget(title);
    column->addSpacing(20);
    formSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(formSlot_);
    column->addSpacing(10);

    auto *agreement = new QHBoxLayout;
    agreement->setSpacing(6);
    agreement->addWidget(tick_, 0, Qt::AlignTop);
    auto *sentence = new AgreemView(QStringLiteral("登录即代表同意"));
    agreement->addWidget(sentence, 1);
    column->addLayout(agreement);
    // setAgree sets the tick again with the same value, and QAbstractButton emits nothing for an
    // unchanged state, so this does not loop.
    connect(tick_, &QAbstractButton::toggled, this, [this](bool on) { setAgree(on); });

    column->addSpacing(16);
    auto *others = new QHBoxLayout;
    others->setSpacing(10);
    auto *leftRule = new QFrame;
    auto *rightRule = new QFrame;
    for (QFrame *rule : {leftRule, rightRule}) {
        rule->setFixedHeight(1);
        followTheme(rule, [rule] { rule->setStyleSheet(QStringLiteral("background: %1;").arg(ColorUtils::dividerColor().name())); });
    }
    others->addWidget(leftRule, 1, Qt::AlignVCenter);
    others->addWidget(dividerCaption(::tr(QStringLiteral("或使用第三方登录"))));
    others->addWidget(rightRule, 1, Qt::AlignVCenter);
    column->addLayout(others);
    column->addSpacing(12);
    auto *apple = new AppleButton(this);
    connect(apple, &QAbstractButton::clicked, this, [this] { detach(appleLogin()); });
    column->addWidget(apple, 0, Qt::AlignHCenter);
    column->addStretch();

    // The first form is built from the page's current method, mode and agreement state.
    showForm();

    // The content fades and slides in when the screen opens.
    auto *opacity = new QGraphicsOpacityEffect(content);
    // The content starts fully transparent and becomes visible only as the animation runs.
    opacity->setOpacity(0);
    content->setGraphicsEffect(opacity);
    entrance_->setObjectName(QStringLiteral("entrance"));
    entrance_->setStartValue(0.0);
    entrance_->setEndValue(1.0);
    entrance_->setDuration(450);
    entrance_->setEasingCurve(QEasingCurve::OutCubic);
    // Each step sets the opacity and a top margin that shrinks from 24 px to 0; at 0.5 the margin
    // is 12.
    connect(entrance_, &QVariantAnimation::valueChanged, content, [opacity, column](const QVariant &v) {
        opacity->setOpacity(v.toReal());
        column->setContentsMargins(40, int((1 - v.toReal()) * 24), 40, 20);
    });
    // Removing the effect when done deletes it, so the settled content is drawn without it.
    connect(entrance_, &QVariantAnimation::finished, content, [content] { content->setGraphicsEffect(nullptr); });
    entrance_->start();
    // The background is painted from theme colours, so a theme change only needs a repaint.
    followTheme(this, [this] { update(); });
}

LoginPageNew::~LoginPageNew() = default;

void LoginPageNew::setAgree(bool isAgree) {
    isAgree_ = isAgree;
    tick_->setChecked(isAgree);
    // Only the e-mail form keeps agreement state, so the phone form is not told.
    if (auto *email = qobject_cast<LoginEmailView *>(form_)) email->setAgree(isAgree);
}

void LoginPageNew::_handleToggleLoginChanged(bool isEmail) {
    // The form is rebuilt even when the method is unchanged, and the new form starts with empty
    // fields.
    isEmail_ = isEmail;
    showForm();
}

void LoginPageNew::_handleToggleShowLoginChanged(const QString &mode) {
    // The mode is stored on the page so that a form rebuilt later starts in it. The current form
    // switches in place and keeps its typed texts.
    mode_ = mode;
    form_->setMode(mode);
}

void LoginPageNew::showForm() {
    // This is computed before the old form goes away. If focus was inside that form, the new
    // form's matching method button takes it, found by the object names set in build().
    const bool focused = form_ && form_->isAncestorOf(focusWidget());
    if (form_) {
        form_->hide();
        // The old form is hidden now but deleted later, because this call can come from a click
        // handler inside that same form.
        form_->deleteLater(); // the old form's countdown stops with it
    }
    const auto toggleLogin = [this](bool email) { _handleToggleLoginChanged(email); };
    const auto toggleMode = [this](const QString &mode) { _handleToggleShowLoginChanged(mode); };
    if (isEmail_) form_ = new LoginEmailView(mode_, isAgree_, toggleLogin, toggleMode);
    else form_ = new LoginPhoneView(mode_, toggleLogin, toggleMode);
    formSlot_->addWidget(form_);
    // Any form's finished signal closes the screen.
    connect(form_, &LoginFormView::finished, this, [this] { close(); });
    if (focused) form_->findChild<QWidget *>(isEmail_ ? QStringLiteral("emailMethod") : QStringLiteral("phoneMethod"))->setFocus();
}

void LoginPageNew::close() {
    Navigator *navigator = Navigator::of(this);
    // The pop happens only while this page is the navigator's top, so a late finished cannot pop a
    // different screen.
    if (navigator && navigator->top() == this) navigator->pop();
}

QCoro::Task<> LoginPageNew::appleLogin() {
    auto *plugin = PluginRegistry::instance().find<AppleSignInPlugin>();
    // Without the plugin the Apple button does nothing.
    if (!plugin) co_return;
    const AppleIdCredential credential = co_await plugin->signIn();
    // Any error, or an empty authorization code, is logged at info level and ends the flow with
    // nothing shown.
    if (!credential.error.isEmpty() || credential.authorizationCode.isEmpty()) {
        log().info("Sign in with Apple: " + credential.error); // cancelled or unavailable: nothing further
        co_return;
    }
    log().debug("Apple credential email: " + credential.email.value_or(QStringLiteral("null")));
    const UserController *user = UserController::to();
    // The current record's id is sent so the server can bind to it; it is an empty string when
    // nobody is signed in.
    const QString bindUserId = user && user->loginInfo ? user->loginInfo->id : QString();
    Json body{{"code", credential.authorizationCode.toStdString()},
              {"email", credential.email ? Json(credential.email->toStdString()) : Json(nullptr)},
              {"bind_user_id", bindUserId.toStdString()}};
    LoadingOverlay &overlay = LoadingOverlay::instance();
    overlay.showLoading();
    try {
        // The reply is not used. A std::exception is logged, and the overlay is dismissed on both
        // paths.
        co_await UserRequest::appleLogin(std::move(body));
    } catch (const std::exception &e) {
        log().error(QStringLiteral("Apple sign-in request failed: ") + e.what());
    }
    overlay.dismiss();
}

void LoginPageNew::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = ColorUtils::_isDarkMode();
    QLinearGradient wash(rect().topLeft(), rect().bottomRight());
    wash.setColorAt(0, ColorUtils::bgColor());
    wash.setColorAt(1, dark ? ColorUtils::surfaceColor() : faded(ColorUtils::priColor(), 0.10));
    // The plain background fill goes under the diagonal wash. The wash ends in the surface colour
    // in dark mode and in 10% primary in light mode.
    painter.fillRect(rect(), ColorUtils::bgColor());
    painter.fillRect(rect(), wash);
    painter.setPen(Qt::NoPen);
    // A few soft shapes in the primary colour, lighter in the light set.
    const qreal strength = dark ? 0.10 : 0.07;
    painter.setBrush(faded(ColorUtils::priColor(), strength));
    painter.drawEllipse(QPointF(width() * 0.92, height() * 0.08), width() * 0.32, width() * 0.32);
    painter.setBrush(faded(ColorUtils::priColor(), strength * 0.7));
    painter.drawEllipse(QPointF(width() * 0.02, height() * 0.62), width() * 0.22, width() * 0.22);
    painter.setBrush(faded(ColorUtils::priColor(), strength * 0.5));
    // The rounded square starts at 0.70 of the width and is 0.46 of the width across, so it runs
    // past the right edge (0.70 + 0.46 = 1.16) and is partly clipped.
    painter.drawRoundedRect(QRectF(width() * 0.70, height() * 0.84, width() * 0.46, width() * 0.46), 40, 40);
}
