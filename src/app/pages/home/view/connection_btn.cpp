/*
 * Implements the round connect button. A disc child is painted from the shared connection status,
 * and a ripple child is shown only while started. Two animations run on it: a spinner while
 * starting or stopping, and a periodic highlight sweep while idle. A click runs handlerConnect,
 * which needs a logged-in user, refuses while an operation is in progress, and otherwise starts or
 * stops the core through startVpn or stopVpn. Those write the shared connectionStatus, and its
 * subscription calls applyStatus, so every status change updates the accessible text, the ripples,
 * the animations and the disc in one place. After a confirmed start, scheduleSelection selects the
 * stored region 5 s later.
 */
#include "connection_btn.h"

#include "component/cached_picture.h"
#include "component/water_ripple.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/loading_overlay.h"
#include "engine/registry.h"
#include "model/events.h"
#include "pages/login/open_sign_in.h"
#include "service/clash_api_servier.h"
#include "service/connection_errors.h"
#include "service/core_service.h"
#include "service/global_service.h"
#include "service/proxy_node_controller.h"
#include "service/user_controller.h"
#include "translation/my_translations.h"
#include "uitls/art.h"
#include "uitls/cache_utils.h"
#include "uitls/color_utils.h"
#include "uitls/log.h"
#include "uitls/text_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>

#include <algorithm>

using namespace std::chrono_literals;

namespace {
// These strings must match the values held in connectionStatus.
constexpr auto started = "Started";
constexpr auto stopped = "Stopped";
constexpr auto starting = "Starting";
constexpr auto stopping = "Stopping";
constexpr QRgb startingRing = 0xFF4384C5;
constexpr QRgb stoppingRing = 0xFFFF9800; // orange
constexpr QRgb glow = 0xFF4CAF50;
constexpr int maxDiameter = 260;
// The ripples spread this far beyond the disc.
constexpr qreal rippleReach = 1.35;
// The highlight crosses in 900 ms at 20 frames a second, once every 3 s; between crossings nothing ticks.
constexpr int sweepFrames = 18;
// The sweep value runs over 0..18, and the disc's cache key uses it as an integer, so a crossing
// repaints the disc at most 19 times.
constexpr int sweepMs = 900;
constexpr auto sweepPeriod = std::chrono::seconds(3);

// Reads the status every 100 ms until it is `wanted` or `waits` reads have passed.
QCoro::Task<bool> pollStatus(GlobalService *global, QString wanted, int waits) {
    // The check comes before each sleep, so a status that is already reached returns without
    // waiting. With 100 reads the wait is about 10 s; with 50, about 5 s.
    for (int i = 0; i < waits && global->connectionStatus.value() != wanted; ++i) co_await sleepFor(100ms);
    co_return global->connectionStatus.value() == wanted;
}

void notice(const QString &key) { LoadingOverlay::instance().showToast(::tr(key)); }

// The region tag and display name of a catalogue node.
QString regionTag(const ProxyNode &node) { return node.source.value_or(QString()) + QStringLiteral("-auto"); }
// The text before the first '-', for example "Japan-01" → "Japan"; a missing title gives an empty
// name.
QString regionName(const ProxyNode &node) { return node.title.value_or(QString()).section('-', 0, 0); }

// Selects the stored region 5 s after a connect; a region the catalogue lacks gives way to the first one,
// which already serves.
void scheduleSelection(GlobalService *global) {
    // Runs even when the user disconnects meanwhile (it then fails quietly), so it hangs on the service.
    Clock::instance().singleShot(5s, global, [global] {
        // The coroutine takes the service as a parameter instead of a capture. A coroutine
        // lambda's captures live in the lambda object, which is gone after this call, while
        // parameters are copied into the coroutine frame.
        detach([](GlobalService *state) -> QCoro::Task<> {
            try {
                QString tag = co_await CacheUtils::getCurrentProxyNode();
                const QList<ProxyNode> nodes = ServiceRegistry::instance().get<ProxyNodeController>().nodes();
                // The stored tag counts as known only if some catalogue node's source + "-auto"
                // equals it.
                const bool known = std::any_of(nodes.begin(), nodes.end(), [&tag](const ProxyNode &n) { return regionTag(n) == tag; });
                if (!known && !nodes.isEmpty()) {
                    const ProxyNode &first = nodes.first();
                    tag = regionTag(first);
                    co_await CacheUtils::setCurrentProxyNode(tag);
                    // The show name is stored as "name,tag".
                    co_await CacheUtils::setCurrentProxyShowName(regionName(first) + ',' + tag);
                    LoadingOverlay::instance().showToast(::tr(QStringLiteral("所选地区暂不可用，已切换到")) + ::tr(regionName(first)));
                    state->eventBus.fire(CurrentNodeChangedEvent{});
                }
                // The URL test runs only when the core reports that the outbound was selected.
                if (co_await state->coreService->selectOutbound(QStringLiteral("select"), tag)) co_await ClashApiService::urlTest();
            } catch (const std::exception &e) {
                // Failures here are only logged; the connection itself stays as it is.
                log().debug(QStringLiteral("selecting the stored region failed: ") + QString::fromUtf8(e.what()));
            }
        }, global);
    });
}
} // namespace

// The disc itself: drawn above the ripples, never taking the mouse from the button.
class ConnectionBtn::Disc : public QWidget {
public:
    explicit Disc(ConnectionBtn &owner) : QWidget(&owner), owner_(owner) {
        // Clicks pass through the disc to the button, whose hitButton then decides by distance
        // from the disc's centre.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // The ripples behind repaint the disc many times a second: it is drawn once per look and copied.
    void paintEvent(QPaintEvent *) override {
        // The key joins status, spin angle, sweep frame, primary colour and translated label; each
        // combination is painted once, and repeats copy the cached picture.
        const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                                .arg(owner_.status())
                                .arg(owner_.spin_->currentValue().toInt())
                                .arg(owner_.sweep_->currentValue().toInt())
                                .arg(ColorUtils::priColor().name(), ::tr(QStringLiteral("智能路由")));
        picture_.paint(this, key, [this](QPainter &painter) { paintDisc(painter); });
    }

private:
    void paintDisc(QPainter &painter) const {
        painter.setRenderHint(QPainter::Antialiasing);
        // The disc is square, so the width serves as the diameter.
        const qreal d = width();
        const QRectF disc(0, 0, d, d);
        const QString status = owner_.status();
        const qreal dpr = devicePixelRatioF();
        // Starting and stopping draw the ring; Started draws the glow and icon; Stopped and any
        // other status fall through to the idle image, label and sweep.
        if (status == QLatin1String(starting) || status == QLatin1String(stopping)) {
            paintRing(painter, disc, QColor::fromRgba(status == QLatin1String(starting) ? startingRing : stoppingRing));
        } else if (status == QLatin1String(started)) {
            QRadialGradient halo(disc.center(), d / 2);
            QColor inner = QColor::fromRgba(glow);
            inner.setAlphaF(0.0);
            QColor outer = QColor::fromRgba(glow);
            outer.setAlphaF(0.55);
            // Clear up to 78 % of the radius, strongest at 93 %, then fading to clear at the edge,
            // which gives a glowing ring rather than a filled disc.
            halo.setColorAt(0.78, inner);
            halo.setColorAt(0.93, outer);
            halo.setColorAt(1.0, inner);
            painter.setPen(Qt::NoPen);
            painter.setBrush(halo);
            painter.drawEllipse(disc);
            painter.setBrush(ColorUtils::surfaceColor());
            // The inner face is inset 9 % of the diameter on each side.
            painter.drawEllipse(disc.adjusted(d * 0.09, d * 0.09, -d * 0.09, -d * 0.09));
            const int icon = int(d * 0.34);
            painter.drawPixmap(QRectF((d - icon) / 2, (d - icon) / 2, icon, icon).toRect(),
                               Art::image(QStringLiteral("assets/images/start_btn.png"), QSize(icon, icon),
                                          ColorUtils::priColor(), dpr));
        } else {
            painter.drawPixmap(disc.toRect(), Art::image(QStringLiteral("assets/images/home/home_btn.png"),
                                                          QSize(int(d), int(d)), std::nullopt, dpr));
            QFont font = painter.font();
            // 6.5 % of the diameter with a 10 px floor, for example 16 px on a 260 px disc.
            font.setPixelSize(qMax(10, int(d * 0.065)));
            font.setBold(true);
            // A long translation steps down to stay inside the ring, never below 12 px, then elides.
            const QString label = ::tr(QStringLiteral("智能路由"));
            const qreal room = d * 0.72;
            painter.setFont(TextStyle::fitted(font, label, room, 12));
            painter.setPen(Qt::white);
            painter.drawText(QRectF(0, d * 0.64, d, d * 0.12), Qt::AlignCenter,
                             painter.fontMetrics().elidedText(label, Qt::ElideRight, int(room)));
            paintSweep(painter, disc);
        }
    }

    void paintRing(QPainter &painter, const QRectF &disc, const QColor &colour) const {
        // The stroke is 4.5 % of the diameter, and the ring is inset by that much, so the stroke
        // stays inside the disc.
        const qreal pen = disc.width() * 0.045;
        QColor track = colour;
        track.setAlphaF(0.18);
        painter.setBrush(ColorUtils::surfaceColor());
        painter.setPen(QPen(track, pen));
        const QRectF ring = disc.adjusted(pen, pen, -pen, -pen);
        painter.drawEllipse(ring);
        painter.setPen(QPen(colour, pen, Qt::SolidLine, Qt::RoundCap));
        const int angle = owner_.spin_->currentValue().toInt();
        // Qt measures arc angles in 1/16 degree, and a negative start turns clockwise, so a 100°
        // arc follows the spin angle.
        painter.drawArc(ring, -angle * 16, 100 * 16);
    }

    // A light band crossing the disc during the first part of each 3 s loop.
    void paintSweep(QPainter &painter, const QRectF &disc) const {
        if (owner_.sweep_->state() != QAbstractAnimation::Running) return;
        const qreal t = owner_.sweep_->currentValue().toReal() / sweepFrames;
        // At the very ends of the range the band would sit wholly outside the disc, so nothing is
        // drawn.
        if (t <= 0 || t >= 1) return;
        QPainterPath clip;
        clip.addEllipse(disc);
        painter.setClipPath(clip);
        // x goes from −0.5 d to 1.5 d, and the band reaches 0.25 d either side of x, so it enters
        // and leaves entirely outside the disc.
        const qreal x = -disc.width() * 0.5 + t * disc.width() * 2;
        QLinearGradient band(QPointF(x - disc.width() * 0.25, 0), QPointF(x + disc.width() * 0.25, disc.height() * 0.3));
        band.setColorAt(0, QColor(255, 255, 255, 0));
        band.setColorAt(0.5, QColor(255, 255, 255, 90));
        band.setColorAt(1, QColor(255, 255, 255, 0));
        painter.fillRect(disc, band);
    }

    ConnectionBtn &owner_;
    CachedPicture picture_;
};

ConnectionBtn::ConnectionBtn(QWidget *parent)
    : QAbstractButton(parent), global_(&ServiceRegistry::instance().get<GlobalService>()), disc_(nullptr),
      ripple_(new WaterRipple(this)), spin_(new QVariantAnimation(this)), sweep_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("ConnectionBtn"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Made after the ripple child, so it stacks above it, and in the body because Disc takes a
    // reference to this button.
    disc_ = new Disc(*this);
    spin_->setStartValue(0);
    spin_->setEndValue(360);
    spin_->setDuration(1000);
    // A loop count of −1 repeats the spin until it is stopped.
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, disc_, qOverload<>(&QWidget::update));
    sweep_->setStartValue(0);
    sweep_->setEndValue(sweepFrames);
    sweep_->setDuration(sweepMs);
    connect(sweep_, &QVariantAnimation::valueChanged, disc_, qOverload<>(&QWidget::update));
    // A repaint after the run ends clears the last band, because paintSweep draws nothing once the
    // animation is no longer running.
    connect(sweep_, &QVariantAnimation::finished, disc_, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, [this] { detach(handlerConnect()); });
    global_->connectionStatus.subscribe(this, [this](const QString &) { applyStatus(); });
    MyTranslations::keepTranslated(this, [this] { applyStatus(); });
}

ConnectionBtn::~ConnectionBtn() = default;

// 80 % of the width, capped at 260; for example, a width of 300 gives 240.
int ConnectionBtn::diameterFor(int width) { return qMin(maxDiameter, width * 8 / 10); }

QSize ConnectionBtn::sizeHint() const {
    // Without a parent it assumes a width of 520, which gives the full 260 diameter and a 351 px
    // side.
    const int side = int(diameterFor(parentWidget() ? parentWidget()->width() : maxDiameter * 2) * rippleReach);
    return {side, side};
}

QString ConnectionBtn::status() const { return global_->connectionStatus.value(); }

// Writing the shared status reaches every subscriber, this button's applyStatus included.
void ConnectionBtn::setStatus(const QString &status) { global_->connectionStatus.set(status); }

bool ConnectionBtn::isOperationInProgress() const {
    return status() == QLatin1String(starting) || status() == QLatin1String(stopping);
}

void ConnectionBtn::applyStatus() {
    const bool isStarted = status() == QLatin1String(started);
    setAccessibleName(::tr(isStarted ? QStringLiteral("断开连接") : QStringLiteral("连接")));
    setAccessibleDescription(status());
    ripple_->setVisible(isStarted);
    updateAnimations();
    disc_->update();
}

void ConnectionBtn::updateAnimations() {
    // Animations tick only while the button is visible; showEvent and hideEvent call this again on
    // each change.
    const bool shown = isVisible();
    const auto run = [](QVariantAnimation *animation, bool on) {
        if (on && animation->state() != QAbstractAnimation::Running) animation->start();
        if (!on) animation->stop();
    };
    run(spin_, shown && isOperationInProgress());
    const bool sweeping = shown && status() != QLatin1String(started) && !isOperationInProgress();
    // The ticker object is created only when none exists, so repeated status updates never stack
    // repeats. One sweep starts at once, then one every 3 s.
    if (sweeping && !sweepTicker_) {
        sweepTicker_ = new QObject(this);
        Clock::instance().every(sweepPeriod, sweepTicker_, [this] { sweep_->start(); });
        sweep_->start();
    } else if (!sweeping) {
        delete sweepTicker_.data(); // ends the repeat
        sweep_->stop();
    }
}

void ConnectionBtn::paintEvent(QPaintEvent *) {
    // The disc and the ripples are children; the button itself draws only a focus that came by keyboard.
    if (!hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange)) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ColorUtils::priColor(), 2, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    // A dashed ring 4 px outside the disc.
    painter.drawEllipse(QRectF(disc_->geometry()).adjusted(-4, -4, 4, 4));
}

void ConnectionBtn::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    // The ripple fills the whole square, while the disc is side / 1.35 centred in it, for example
    // 351 → 260.
    const int side = qMin(width(), height());
    const int d = int(side / rippleReach);
    disc_->setGeometry((width() - d) / 2, (height() - d) / 2, d, d);
    ripple_->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
}

void ConnectionBtn::showEvent(QShowEvent *event) {
    QAbstractButton::showEvent(event);
    updateAnimations();
}

void ConnectionBtn::hideEvent(QHideEvent *event) {
    QAbstractButton::hideEvent(event);
    updateAnimations();
}

bool ConnectionBtn::hitButton(const QPoint &pos) const {
    const QRectF disc = disc_->geometry();
    const QPointF offset = QPointF(pos) - disc.center();
    // Comparing squared distances avoids a square root; presses on the ripple margin outside the
    // disc do not count.
    return QPointF::dotProduct(offset, offset) <= (disc.width() / 2) * (disc.width() / 2);
}

QCoro::Task<> ConnectionBtn::handlerConnect() {
    UserController *user = UserController::to();
    // Without a logged-in user there is no connection attempt, only the notice and the sign-in
    // screen.
    if (!user || !user->isLogin) {
        notice(QStringLiteral("请先登录"));
        openSignIn(this);
        co_return;
    }
    if (isOperationInProgress()) {
        notice(status() == QLatin1String(starting) ? QStringLiteral("正在连接中，请稍候...") : QStringLiteral("正在断开连接，请稍候..."));
        co_return;
    }
    log().debug("当前连接状态: " + status());
    // Any status other than Stopped or Started is only logged.
    if (status() == QLatin1String(stopped)) co_await startVpn();
    else if (status() == QLatin1String(started)) co_await stopVpn();
    else log().warning("未知连接状态: " + status());
}

QCoro::Task<> ConnectionBtn::startVpn() {
    // Later steps use this local copy of the service pointer, not the member.
    GlobalService *global = global_;
    auto &overlay = LoadingOverlay::instance();
    try {
        // The loading overlay covers only the user info refresh; from Starting on, the spinner
        // shows the progress.
        overlay.showLoading();
        if (UserController *user = UserController::to()) co_await user->getUserInfo(true);
        overlay.dismiss();
        // Setting Starting reaches applyStatus, which starts the spinner and stops the sweep.
        global->connectionStatus.set(QString::fromLatin1(starting));
        const QList<ProxyNode> nodes =
            co_await ServiceRegistry::instance().get<ProxyNodeController>().fetchProxyByQueryType();
        // An empty catalogue ends the attempt before the core is started.
        if (nodes.isEmpty()) {
            global->connectionStatus.set(QString::fromLatin1(stopped));
            notice(QStringLiteral("连接超时，请检查网络后重试"));
            co_return;
        }
        log().debug("start");
        if (!co_await global->coreService->start()) {
            log().error("eeeee");
            global->connectionStatus.set(QString::fromLatin1(stopped));
            notice(QStringLiteral("连接失败，请重试"));
            co_return;
        }
        // Nothing here sets Started; the poll waits up to about 10 s for it to arrive in
        // connectionStatus.
        if (!co_await pollStatus(global, QString::fromLatin1(started), 100)) {
            log().error("eeeee");
            global->connectionStatus.set(QString::fromLatin1(stopped));
            notice(QStringLiteral("连接超时，请重试"));
            co_return;
        }
        // Reached only once Started is confirmed.
        scheduleSelection(global);
    } catch (const std::exception &e) {
        log().error(QStringLiteral("eeeee:") + QString::fromUtf8(e.what()));
        global->connectionStatus.set(QString::fromLatin1(stopped));
        LoadingOverlay::instance().showToast(connectionErrorNotice(e)); // already translated
    }
    // Dismissing again is needed when an exception skipped the earlier dismiss, for example one
    // thrown by getUserInfo.
    if (overlay.isLoadingShown()) overlay.dismiss();
}

QCoro::Task<> ConnectionBtn::stopVpn() {
    GlobalService *global = global_;
    auto &overlay = LoadingOverlay::instance();
    try {
        overlay.showLoading();
        global->connectionStatus.set(QString::fromLatin1(stopping));
        co_await global->coreService->stop();
        co_await global->coreService->clearSystemProxy();
        // If Stopped has not arrived after about 5 s, it is set here, so the button never stays at
        // Stopping.
        if (!co_await pollStatus(global, QString::fromLatin1(stopped), 50))
            global->connectionStatus.set(QString::fromLatin1(stopped));
    } catch (const std::exception &e) {
        log().error(QStringLiteral("停止VPN失败: ") + QString::fromUtf8(e.what()));
        // A failed stop also ends as Stopped, so the button can be pressed again.
        global->connectionStatus.set(QString::fromLatin1(stopped));
        notice(QStringLiteral("断开连接失败"));
    }
    if (overlay.isLoadingShown()) overlay.dismiss();
}
