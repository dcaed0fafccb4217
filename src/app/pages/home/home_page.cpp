/*
 * Lays out the first page as one column of the rate view, the connection button, the current
 * node's card and a hidden button to the other clients. It paints a backdrop behind them that is
 * cached per theme, drift step and button position. The first show loads the config that decides
 * whether the other-clients button appears, subscribes to the connection status and opens a
 * traffic stream whose rates feed the rate view. Each later "Started" status reopens that stream,
 * and a generation counter makes sure only the newest stream's reply is kept. The card reloads on
 * node-change events and when the node selection screen it pushes is destroyed.
 */
#include "home_page.h"

#include "component/stepped_loop.h"
#include "engine/async.h"
#include "engine/navigator.h"
#include "engine/registry.h"
#include "model/events.h"
#include "pages/home/change_proxy_page.h"
#include "pages/home/view/connection_btn.h"
#include "pages/home/view/link_view.h"
#include "pages/home/view/proxy_node_view.h"
#include "service/clash_api_servier.h"
#include "service/global_service.h"
#include "service/server_config.h"
#include "translation/my_translations.h"
#include "uitls/art.h"
#include "uitls/color_utils.h"
#include "uitls/theme_manager.h"

#include <QNetworkReply>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace {
// Shown for both directions until the stream delivers its first rates.
constexpr auto initialRate = "0.00 kb/s";
constexpr int cardGap = 60;
// Steps of the glow drift: a slow loop repainted a few times a second, so an idle page costs little.
constexpr int driftSteps = 120;
// With 120 steps over 24000 ms, the drift advances once every 200 ms, which is five backdrop
// redraws a second at most.
constexpr int driftMs = 24000;
} // namespace

HomePage::HomePage(QWidget *parent)
    : QWidget(parent), rates_(new LinkView(QString::fromLatin1(initialRate), QString::fromLatin1(initialRate), this)),
      button_(new ConnectionBtn(this)), card_(new ProxyNodeView([this] { openNodeSelection(); }, this)),
      otherClients_(new QPushButton(this)), drift_(new SteppedLoop(this, driftMs, driftSteps)) {
    setObjectName(QStringLiteral("HomePage"));
    // Every pixel is the backdrop's: the ripples' frames then repaint nothing beneath the page.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The stretch of factor 1 above the button takes all spare height, while the factor-0 stretch
    // below gets none, so the button, card and other-clients button sit toward the bottom.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 16);
    layout->setSpacing(0);
    layout->addWidget(rates_);
    layout->addStretch(1);
    layout->addWidget(button_, 0, Qt::AlignHCenter);
    // This spacing item must stay directly after the button: resizeEvent finds it at
    // indexOf(button_) + 1 and resizes it.
    layout->addSpacing(cardGap);
    layout->addWidget(card_, 0, Qt::AlignHCenter);
    layout->addStretch(0);
    layout->addSpacing(20);
    layout->addWidget(otherClients_, 0, Qt::AlignHCenter);

    otherClients_->setObjectName(QStringLiteral("otherClients"));
    MyTranslations::keepTranslated(otherClients_, [this] { otherClients_->setText(::tr(QStringLiteral("体验其他客户端"))); });
    otherClients_->setCursor(Qt::PointingHandCursor);
    otherClients_->setFlat(true);
    // Stays hidden until loadConfig reports that the view is not hidden.
    otherClients_->hide();
    connect(otherClients_, &QPushButton::clicked, this, [] {
        // The page only fires the event; whatever listens for TipsInfoEvent decides what "welcome"
        // shows.
        ServiceRegistry::instance().get<GlobalService>().eventBus.fire(TipsInfoEvent{QStringLiteral("welcome")});
    });


    auto &global = ServiceRegistry::instance().get<GlobalService>();
    // detach runs the card's reload without this handler waiting for it.
    global.eventBus.on<CurrentNodeChangedEvent>(this, [this](const CurrentNodeChangedEvent &) { detach(card_->reload()); });
    // When no theme manager exists, theme changes are not followed, but the call below still
    // applies the current theme once.
    if (auto *theme = ThemeManager::to()) theme->themeMode.subscribe(this, [this](ThemeMode) { applyTheme(); });
    applyTheme();
    detach(card_->reload());
}

// Aborts any live reply and bumps the generation, so a listener still awaiting its reply drops it
// instead of storing it on a dead page.
HomePage::~HomePage() { cancelTraffic(); }

void HomePage::applyTheme() {
    otherClients_->setIcon(QIcon(Art::image(QStringLiteral("assets/images/home/devices.png"), QSize(22, 22),
                                            ColorUtils::priColor(), devicePixelRatioF())));
    otherClients_->setIconSize(QSize(22, 22));
    otherClients_->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 14px; padding: 8px 16px; border-radius: 18px; }"
                                                "QPushButton:hover { background: %2; }"
                                                "QPushButton:pressed, QPushButton:focus { background: %3; }")
                                     .arg(ColorUtils::priColor().name(), ColorUtils::surfaceColor().name(),
                                          ColorUtils::dividerColor().name()));
    // The drift is wanted only in dark mode, the only mode whose backdrop uses its phase.
    drift_->setWanted(ColorUtils::_isDarkMode());
    update();
}

QCoro::Task<> HomePage::loadConfig() {
    // The page can be destroyed while the config read is awaited, so the widget is reached only
    // through this guard.
    const QPointer<HomePage> self(this);
    const bool hidden = co_await ServerConfig::isSoloViewHidden();
    if (self) self->otherClients_->setVisible(!hidden);
}

void HomePage::subEvent() {
    ServiceRegistry::instance().get<GlobalService>().connectionStatus.subscribe(this, [this](const QString &status) {
        // Each "Started" reopens the stream, because listenTraffic cancels whatever stream came
        // before.
        if (status == QLatin1String("Started")) detach(listenTraffic());
    });
}

QCoro::Task<> HomePage::listenTraffic() {
    cancelTraffic();
    // Trace from zero: the first call cancels (1) and takes generation 2; a second call cancels
    // (3) and takes 4. When the first reply then arrives, 2 ≠ 4, so it is aborted below.
    const quint64 generation = ++trafficGeneration_;
    const QPointer<HomePage> self(this);
    // Started apart from the co_await: GCC 12 destroys a lambda argument's temporaries twice when the call
    // stands inside the co_await expression.
    auto stream = ClashApiService::fetchTrafficStream([self](const QString &up, const QString &down) {
        // The callback can outlive the page, so it writes rates only while the page still exists.
        if (self) self->rates_->setRates(up, down);
    });
    QNetworkReply *reply = co_await std::move(stream);
    // A null reply means no stream was opened, so there is nothing to keep or abort.
    if (!reply) co_return;
    if (!self || self->trafficGeneration_ != generation) {
        reply->abort(); // a newer listener (or none) took over meanwhile
        co_return;
    }
    // traffic_ is a QPointer, so it turns null by itself once the reply is deleted.
    traffic_ = reply;
}

void HomePage::cancelTraffic() {
    // Any listener still awaiting its reply now sees a different generation and aborts that reply.
    ++trafficGeneration_;
    // The stream releases its reply itself once it finished.
    if (traffic_) traffic_->abort();
    traffic_ = nullptr;
}

void HomePage::openNodeSelection() {
    Navigator *navigator = Navigator::of(this);
    if (!navigator) return;
    auto *page = new ChangeProxyPage;
    // Once the screen is gone, the card shows the choice made there.
    connect(page, &QObject::destroyed, this, [this] { detach(card_->reload()); });
    navigator->push(page);
}

void HomePage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // std::exchange returns the old flag, so this block runs only on the first show. Later shows,
    // such as returning from the node screen, neither subscribe again nor open a second stream.
    if (!std::exchange(started_, true)) {
        detach(loadConfig());
        subEvent();
        detach(listenTraffic());
    }
}

void HomePage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // For a width of 400: diameter = min(260, 320) = 260; button side = int(260 × 1.35) = 351;
    // ripple margin = (351 − 260) / 2 = 45; spacer = 60 − 45 = 15.
    const int diameter = ConnectionBtn::diameterFor(width());
    const QSize button = button_->sizeHint();
    // Fixed to its hint so the layout never stretches the square the ripples fill.
    button_->setFixedSize(button);
    card_->setFixedWidth(card_->sizeHint().width());
    // The gap is measured from the disc, not from the ripples around it.
    if (auto *box = qobject_cast<QVBoxLayout *>(layout())) {
        const int spacer = box->indexOf(button_) + 1;
        if (auto *item = box->itemAt(spacer); item && item->spacerItem())
            item->spacerItem()->changeSize(0, qMax(0, cardGap - (button.height() - diameter) / 2));
        // Needed so the resized spacer takes effect in the next layout pass.
        box->invalidate();
    }
}

void HomePage::paintBackdrop(QPainter &painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = ColorUtils::_isDarkMode();
    if (dark) {
        QLinearGradient backdrop(rect().topLeft(), rect().bottomLeft());
        backdrop.setColorAt(0, ColorUtils::bgColor());
        backdrop.setColorAt(1, ColorUtils::surfaceColor());
        painter.fillRect(rect(), backdrop);
        // Two soft glows drifting on slow circles.
        const qreal t = drift_->phase() * 2 * std::numbers::pi;
        const std::pair<QPointF, qreal> glows[] = {
            {QPointF(width() * (0.25 + 0.08 * std::cos(t)), height() * (0.3 + 0.05 * std::sin(t))), width() * 0.45},
            {QPointF(width() * (0.78 + 0.06 * std::sin(t)), height() * (0.62 + 0.06 * std::cos(t))), width() * 0.4},
        };
        for (const auto &[centre, radius] : glows) {
            QRadialGradient glow(centre, radius);
            QColor colour = ColorUtils::priColor();
            colour.setAlphaF(0.10);
            glow.setColorAt(0, colour);
            colour.setAlphaF(0.0);
            glow.setColorAt(1, colour);
            painter.fillRect(rect(), glow);
        }
    } else {
        painter.fillRect(rect(), ColorUtils::bgColor());
    }
    // The world behind the button, as wide as the page, centred over the upper part.
    const QSize art(width(), width() * 260 / 400);
    // Its bottom edge meets the button's centre, but it never starts above the bottom of the rate
    // view.
    const int top = qMax(rates_->geometry().bottom(), button_->geometry().center().y() - art.height());
    painter.setOpacity(dark ? 0.22 : 0.12);
    painter.drawPixmap(QPoint(0, top), Art::image(QStringLiteral("assets/images/home/home_bg.png"), art,
                                                  dark ? QColor(Qt::white) : QColor(Qt::black), devicePixelRatioF()));
}

void HomePage::paintEvent(QPaintEvent *) {
    // The backdrop is drawn once per theme, drift step and layout; the ripples and the rates repaint
    // over a copy of it.
    const QString key = QStringLiteral("%1|%2|%3")
                            .arg(ColorUtils::_isDarkMode())
                            .arg(drift_->step())
                            .arg(button_->geometry().center().y());
    backdrop_.paint(this, key, [this](QPainter &painter) { paintBackdrop(painter); });
}
