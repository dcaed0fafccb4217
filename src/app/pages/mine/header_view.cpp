/*
 * Draws the account card: a gradient card with avatar, the user's name cut to fit, a copy button
 * and a sign-in or sign-out button. refresh rebuilds the name, the button label and the button
 * style whenever the user record changes or the theme is applied. placeChildren then positions the
 * button, the name and the copy icon from the card's width. The action button opens sign-in for
 * anyone without a full account. For a full account it asks for confirmation, logs out on the
 * server, resets the local login and stops the core service. handlerExitLogin turns that
 * confirmation into "1" or "0".
 */
#include "header_view.h"

#include "api/requests.h"
#include "component/toast.h"
#include "engine/async.h"
#include "engine/loading_overlay.h"
#include "engine/registry.h"
#include "pages/login/open_sign_in.h"
#include "pages/view/dismissible_dialog.h"
#include "pages/view/themed.h"
#include "service/core_service.h"
#include "service/global_service.h"
#include "service/user_controller.h"
#include "translation/my_translations.h"
#include "uitls/art.h"
#include "uitls/color_utils.h"
#include "uitls/text_style.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>

namespace {
constexpr int cardHeight = 104;
constexpr int avatarSize = 64;
constexpr int padding = 20;

// The small copy icon beside the name.
class CopyButton final : public QAbstractButton {
public:
    explicit CopyButton(QWidget *parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("copyButton"));
        setFixedSize(30, 30);
        makeTapTarget(this, ::tr(QStringLiteral("复制")));
        setToolTip(accessibleName());
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown() || hasFocus()) {
            painter.setPen(hasFocus() ? QPen(ColorUtils::priColor(), 1.4) : Qt::NoPen);
            painter.setBrush(isDown() ? ColorUtils::borderColor() : ColorUtils::dividerColor());
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        painter.drawPixmap(QPointF(7, 7), Art::image(QStringLiteral("assets/images/mine/copy.png"), QSize(16, 16),
                                                     ColorUtils::secondaryFontColor(), devicePixelRatioF()));
    }
};
} // namespace

// Full means signed in, with login info whose is_login_uid is false; a missing controller or
// missing login info counts as not full.
bool isFullAccount() {
    const UserController *user = UserController::to();
    return user && user->isLogin && user->loginInfo && !user->loginInfo->is_login_uid;
}

HeaderView::HeaderView(QWidget *parent) : QWidget(parent), copy_(new CopyButton(this)), action_(new QPushButton(this)) {
    setObjectName(QStringLiteral("HeaderView"));
    setFixedHeight(cardHeight);
    action_->setObjectName(QStringLiteral("accountAction"));
    action_->setCursor(Qt::PointingHandCursor);
    action_->setFont(TextStyle::font(TextStyle::body, true));
    action_->setFixedHeight(36);
    // Detached, so the click handler returns at once while the coroutine waits on the dialog and
    // the requests.
    connect(action_, &QPushButton::clicked, this, [this] { detach(_handleButtonPress()); });
    connect(copy_, &QAbstractButton::clicked, this, [this] { copyUserName(); });
    // Without a controller, only theme changes call refresh.
    if (UserController *user = UserController::to()) user->userInfo.subscribe(this, [this](const UserInfo &) { refresh(); });
    followTheme(this, [this] { refresh(); });
}

QString HeaderView::getUserName(const UserInfo &info) {
    const QString name = info.username.value_or(QString());
    // An empty name falls back to a fixed placeholder.
    if (name.isEmpty()) return QStringLiteral("Cara");
    // A name over 26 characters keeps its first 10 and last 8 characters around "***", so 30
    // characters become 21.
    if (name.size() > 26) return name.left(10) + QStringLiteral("***") + name.right(8);
    return name;
}

void HeaderView::refresh() {
    const UserController *user = UserController::to();
    // With no controller an empty record is used, so the placeholder is shown.
    name_ = getUserName(user ? user->userInfo.value() : UserInfo{});
    setAccessibleName(name_);
    const QString label = isFullAccount() ? ::tr(QStringLiteral("退出")) : ::tr(QStringLiteral("登录"));
    action_->setText(label);
    action_->setAccessibleName(label);
    action_->adjustSize();
    // The width is the text's hint plus 28 px, but never under 84 px.
    action_->setFixedWidth(qMax(84, action_->sizeHint().width() + 28));
    const QColor pri = ColorUtils::priColor();
    // %2, the primary colour, serves as both text and border. The idle, hover and pressed fills
    // are the primary colour faded to 0.08, 0.18 and 0.3.
    action_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1.5px solid %2; border-radius: 18px; padding: 0 14px; }"
                                          "QPushButton:hover { background: %3; }"
                                          "QPushButton:pressed { background: %4; }"
                                          "QPushButton:focus { border: 2px solid %5; }")
                               .arg(argb(faded(pri, 0.08)), argb(pri), argb(faded(pri, 0.18)), argb(faded(pri, 0.3)), argb(ColorUtils::fontColor())));
    // Placement is run again because the button width and the name have just changed.
    placeChildren();
}

void HeaderView::resizeEvent(QResizeEvent *) { placeChildren(); }

void HeaderView::placeChildren() {
    // The button is right-aligned, 20 px from the edge, and vertically centred.
    action_->move(width() - padding - action_->width(), (height() - action_->height()) / 2);
    // The name on one line, cut with an ellipsis where it still does not fit; the copy icon follows it.
    const QFontMetrics metrics(TextStyle::font(TextStyle::headline, true));
    // Room runs from the name's left edge to 12 px before the button, less the copy icon and its 4
    // px gap. Card 400 px wide, button 84 px: button x is 296, so room = 296 − 12 − 100 − 30 − 4 =
    // 150.
    const int room = action_->x() - 12 - nameLeft() - copy_->width() - 4;
    // The width passed to elision is never below 20 px, even on a very narrow card.
    elided_ = metrics.elidedText(name_, Qt::ElideRight, qMax(20, room));
    // The icon follows the elided text rather than the end of the room, so a short name keeps it
    // close.
    copy_->move(nameLeft() + metrics.horizontalAdvance(elided_) + 4, (height() - copy_->height()) / 2);
    update();
}

int HeaderView::nameLeft() { return padding + avatarSize + 16; }

void HeaderView::copyUserName() {
    const UserController *user = UserController::to();
    const QString name = user ? user->userInfo.value().username.value_or(QString()) : QString();
    // The full stored name is copied, not the shortened one. When the name is empty, nothing is
    // copied and no toast appears, even though the placeholder is on screen.
    if (name.isEmpty()) return;
    QGuiApplication::clipboard()->setText(name);
    showToast(::tr(QStringLiteral("操作成功")));
}

QCoro::Task<> HeaderView::_handleButtonPress() {
    if (!isFullAccount()) {
        openSignIn(this);
        co_return;
    }
    const QString answer = co_await handlerExitLogin(this);
    // Any answer but "1" leaves the user signed in.
    if (answer != QLatin1String("1")) co_return;
    LoadingOverlay::instance().showLoading();
    co_await UserRequest::logout(); // a failed request does not stop the sign-out
    LoadingOverlay::instance().dismiss();
    if (UserController *user = UserController::to()) detach(user->resetLogin());
    // The connection ends now, not only when the controller's delayed stop comes.
    if (auto *global = ServiceRegistry::instance().find<GlobalService>(); global && global->coreService)
        detach(global->coreService->stop());
}

void HeaderView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient wash(card.topLeft(), card.bottomRight());
    // The surface fill is drawn first and this translucent gradient over it. In dark mode the
    // gradient starts stronger, 0.22 against 0.16, and fades to 0.04 at the bottom right.
    wash.setColorAt(0, faded(ColorUtils::priColor(), ColorUtils::_isDarkMode() ? 0.22 : 0.16));
    wash.setColorAt(1, faded(ColorUtils::priColor(), 0.04));
    painter.setPen(QPen(ColorUtils::dividerColor(), 1));
    painter.setBrush(ColorUtils::surfaceColor());
    painter.drawRoundedRect(card, 18, 18);
    painter.setBrush(wash);
    painter.drawRoundedRect(card, 18, 18);

    const QRectF avatar(padding, (height() - avatarSize) / 2.0, avatarSize, avatarSize);
    painter.drawPixmap(avatar.topLeft(), roundImage(QStringLiteral("assets/images/mine/avatar.png"), avatarSize, devicePixelRatioF()));
    painter.setPen(QPen(ColorUtils::surfaceColor(), 3));
    painter.setBrush(Qt::NoBrush);
    // A 3 px surface-coloured ring, 1 px outside the avatar, separates it from the gradient.
    painter.drawEllipse(avatar.adjusted(-1, -1, 1, 1));

    painter.setFont(TextStyle::font(TextStyle::headline, true));
    painter.setPen(ColorUtils::fontColor());
    // The text box ends at the copy icon; placeChildren has already cut elided_ to fit there.
    painter.drawText(QRect(nameLeft(), 0, copy_->x() - nameLeft(), height()), Qt::AlignVCenter | Qt::AlignLeft, elided_);
}

// A confirmed dialog yields "1" and any other result "0"; callers compare with "1".
QCoro::Task<QString> handlerExitLogin(QWidget *context) {
    // Spec and task in statements of their own: GCC 12 destroys temporaries of a co_await expression twice.
    ConfirmDialogSpec spec{.objectName = QStringLiteral("ExitLoginDialog"),
                           .title = ::tr(QStringLiteral("提示!")),
                           .message = ::tr(QStringLiteral("您确定要退出登录吗")),
                           .confirmFirst = true};
    QCoro::Task<bool> asking = askToConfirm(context, std::move(spec));
    const bool confirmed = co_await std::move(asking);
    co_return confirmed ? QStringLiteral("1") : QStringLiteral("0");
}
