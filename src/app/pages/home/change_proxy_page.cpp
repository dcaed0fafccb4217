/*
 * Shows the proxy regions as a list of items and switches the outbound when one is clicked.
 * loadData fetches the nodes and the stored current node, drops CN, sorts by region and keeps one
 * Region per source key. rebuild then adds items only for regions not yet shown and refreshes
 * every item's current mark and delay; it runs again after a load, after a successful switch and
 * after a delay change once loaded. changeProxy checks login, starts the core first when it is not
 * connected, selects the region's "-auto" group and stores the choice. The page paints a slowly
 * drifting two-glow backdrop, shows a busy ring until loaded and fades the list in once.
 */
#include "change_proxy_page.h"

#include "component/stepped_loop.h"
#include "component/toast.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/loading_overlay.h"
#include "engine/registry.h"
#include "model/proxy_node.h"
#include "pages/home/view/change_proxy_item.h"
#include "pages/login/open_sign_in.h"
#include "pages/view/top_bar.h"
#include "service/clash_api_servier.h"
#include "service/connection_errors.h"
#include "service/core_service.h"
#include "service/global_service.h"
#include "service/proxy_node_controller.h"
#include "service/user_controller.h"
#include "translation/my_translations.h"
#include "uitls/cache_utils.h"
#include "uitls/color_utils.h"
#include "uitls/log.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPointer>
#include <QRadialGradient>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace std::chrono_literals;

namespace {
// Listed in the order these regions sort, ahead of all other codes.
const QStringList regionSequence{"HK", "TW", "SG", "JP", "VN", "KR", "AU"};

// Known regions first, in the sequence's order; the others after them by code.
bool regionBefore(const ProxyNode &a, const ProxyNode &b) {
    // A node without a source counts as the empty code, which is not in the sequence, so it ranks
    // with the unknown codes.
    const QString sa = a.source.value_or(QString());
    const QString sb = b.source.value_or(QString());
    const auto rank = [](const QString &source) {
        const qsizetype at = regionSequence.indexOf(source);
        // Unknown codes share one rank, the sequence's size, which puts them after every known
        // code.
        return at < 0 ? regionSequence.size() : at;
    };
    if (rank(sa) != rank(sb)) return rank(sa) < rank(sb);
    // Two different known codes never tie, so equal ranks fall through to here. Known codes
    // compare equal, while unknown ones sort by code. For example, "JP" (3) comes before "US" (7),
    // and between "US" and "DE" "DE" comes first.
    return rank(sa) == regionSequence.size() && sa < sb;
}

// For example, "HK" becomes "HK-auto", the group selected when that region is chosen.
QString groupTag(const QString &key) { return key + QStringLiteral("-auto"); }

// Resumes `animation` when its widget shows and pauses it when hidden, so a hidden screen costs no CPU;
// an endless one also starts from rest.
void runWhileShown(QVariantAnimation *animation, bool shown) {
    if (!shown) {
        if (animation->state() == QAbstractAnimation::Running) animation->pause();
    } else if (animation->state() == QAbstractAnimation::Paused) {
        animation->resume();
    } else if (animation->state() == QAbstractAnimation::Stopped && animation->loopCount() < 0) {
        animation->start();
    }
}

// The busy ring shown while the list loads.
class ProgressRing final : public QWidget {
public:
    explicit ProgressRing(QWidget *parent) : QWidget(parent), spin_(new QVariantAnimation(this)) {
        setObjectName(QStringLiteral("ProgressRing"));
        spin_->setStartValue(0.0);
        spin_->setEndValue(360.0);
        spin_->setDuration(1000);
        spin_->setLoopCount(-1);
        connect(spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    void showEvent(QShowEvent *) override { runWhileShown(spin_, true); }
    void hideEvent(QHideEvent *) override { runWhileShown(spin_, false); }
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(width() / 2.0 - 16, height() / 2.0 - 16, 32, 32);
        painter.setPen(QPen(ColorUtils::priColor(), 3.5, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arcs in sixteenths of a degree, with positive angles counter-clockwise, so
        // the negated start moves the arc clockwise. For example, a value of 90 gives -1440.
        const int start = int(-spin_->currentValue().toReal() * 16);
        // A three-quarter arc, 270° × 16.
        painter.drawArc(box, start, 270 * 16);
    }

private:
    QVariantAnimation *spin_;
};
} // namespace

ChangeProxyPage::ChangeProxyPage(QWidget *parent)
    : QWidget(parent), random_(QRandomGenerator::securelySeeded()), ring_(new ProgressRing(this)),
      list_(new QScrollArea(this)), column_(nullptr), backdrop_(new SteppedLoop(this, 30000, 300)),
      fadeIn_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("ChangeProxyPage"));
    MyTranslations::keepTranslated(this, [this] { setAccessibleName(::tr(QStringLiteral("选择节点"))); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildTopBar2(this, QStringLiteral("选择节点"), [this] {
        detach(loadData());
        showToast(::tr(QStringLiteral("节点刷新完成")));
    }));
    layout->addWidget(ring_, 1);

    auto *content = new QWidget;
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(16, 8, 16, 16);
    column_->setSpacing(10);
    // A trailing stretch. rebuild inserts items before it, so the list stays packed at the top.
    column_->addStretch();
    list_->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on; the backdrop shows through
    list_->setWidgetResizable(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setFocusPolicy(Qt::NoFocus); // Tab goes from region to region, never to the nameless pane
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QScrollBar:vertical { background: transparent; width: 6px; margin: 4px 0; }"
                                        "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                                        "QScrollBar::add-line, QScrollBar::sub-line, QScrollBar::add-page, QScrollBar::sub-page"
                                        " { background: none; height: 0; }")
                             .arg(ColorUtils::borderColor().name()));
    // Hidden until the first load; rebuild swaps the list and the ring.
    list_->hide();
    layout->addWidget(list_, 1);

    // The list fades in once, when the screen first shows.
    auto *opacity = new QGraphicsOpacityEffect(list_);
    // The list starts fully transparent and becomes visible only through fadeIn_.
    opacity->setOpacity(0);
    list_->setGraphicsEffect(opacity);
    fadeIn_->setObjectName(QStringLiteral("fadeIn"));
    fadeIn_->setStartValue(0.0);
    fadeIn_->setEndValue(1.0);
    fadeIn_->setDuration(1500);
    connect(fadeIn_, &QVariantAnimation::valueChanged, opacity, [opacity](const QVariant &v) { opacity->setOpacity(v.toReal()); });
    // setGraphicsEffect deletes the installed effect, so once faded the list paints without the
    // offscreen opacity pass.
    connect(fadeIn_, &QVariantAnimation::finished, this, [this] { list_->setGraphicsEffect(nullptr); });

    // The backdrop drifts through one cycle in 30 s, redrawn 10 times a second: enough for so slow a drift.
    backdrop_->setObjectName(QStringLiteral("backdrop"));

    // Delays apply only after a load; earlier updates are ignored, because rebuild would draw
    // nothing useful.
    if (auto *global = ServiceRegistry::instance().find<GlobalService>())
        global->nodeDelays.subscribe(this, [this](const QMap<QString, int> &) {
            if (loaded_) rebuild();
        });
    detach(loadData());
}

ChangeProxyPage::~ChangeProxyPage() = default;

QCoro::Task<> ChangeProxyPage::loadData() {
    // The page may be deleted while either await is pending, so it is checked after each one.
    const QPointer<ChangeProxyPage> self(this);
    QList<ProxyNode> nodes = co_await ServiceRegistry::instance().get<ProxyNodeController>().fetchProxyInfo();
    if (!self) co_return;
    const QString current = co_await CacheUtils::getCurrentProxyNode();
    if (!self) co_return;

    currentNode_ = current;
    // Nodes whose source is "CN" are dropped and never listed.
    nodes.removeIf([](const ProxyNode &node) { return node.source == QStringLiteral("CN"); });
    // A stable sort keeps the fetch order within each region, so the first node of a region
    // supplies its title.
    std::stable_sort(nodes.begin(), nodes.end(), regionBefore);
    for (const ProxyNode &node : nodes) {
        const QString key = node.source.value_or(QString());
        // regions_ only ever grows. A reload appends new keys and keeps existing regions and their
        // items.
        if (std::ranges::none_of(regions_, [&](const Region &r) { return r.key == key; }))
            regions_.push_back({key, node.title.value_or(QString())});
    }
    loaded_ = true;
    rebuild();
}

// The parameters are taken by value so they live in the coroutine frame across every await.
QCoro::Task<> ChangeProxyPage::changeProxy(QString name, QString tag) {
    const QPointer<ChangeProxyPage> self(this);
    log().debug(QStringLiteral("changeProxy: ") + tag);
    const UserController *user = UserController::to();
    // A missing controller is treated the same as being logged out.
    if (!user || !user->isLogin) {
        showToast(::tr(QStringLiteral("请先登录")));
        openSignIn(this);
        co_return;
    }
    LoadingOverlay &overlay = LoadingOverlay::instance();
    overlay.showLoading();
    if (isOperationInProgress()) co_return; // the running sequence hides the indicator when it ends

    GlobalService &global = ServiceRegistry::instance().get<GlobalService>();
    try {
        // When not connected, the core is started first, and the switch is abandoned with a toast
        // if no nodes come back or the start fails.
        if (!global.isConnected.value()) {
            const QList<ProxyNode> nodes = co_await ServiceRegistry::instance().get<ProxyNodeController>().fetchProxyByQueryType();
            bool started = false; // co_await kept out of || and && (GCC 12)
            if (!nodes.isEmpty()) started = co_await global.coreService->start();
            if (!started) {
                showToast(::tr(QStringLiteral("连接失败，请重试")));
                co_return;
            }
            co_await sleepFor(2s);
        }
        // The answer does not matter: the choice is stored anyway and applied again after the next connect.
        co_await global.coreService->selectOutbound(QStringLiteral("select"), tag);
    } catch (const std::exception &e) {
        log().error(QStringLiteral("changeProxy: ") + e.what());
        overlay.dismiss();
        showToast(connectionErrorNotice(e));
        co_return;
    }
    // Reached only when no exception occurred. The stored name pairs the shown title with the tag,
    // joined by a comma.
    co_await CacheUtils::setCurrentProxyNode(tag);
    co_await CacheUtils::setCurrentProxyShowName(name + ',' + tag);
    overlay.dismiss();
    // The cache writes happen even if the page is gone; only the page's own state is skipped.
    if (self) {
        self->currentNode_ = tag;
        self->rebuild();
    }
    detach(ClashApiService::urlTest());
    showToast(::tr(QStringLiteral("切换成功")));
}

bool ChangeProxyPage::isOperationInProgress() const {
    const auto *global = ServiceRegistry::instance().find<GlobalService>();
    if (!global) return false;
    const QString &status = global->connectionStatus.value();
    // Only these two status strings count as a sequence in progress.
    return status == QStringLiteral("Starting") || status == QStringLiteral("Stopping");
}

void ChangeProxyPage::rebuild() {
    ring_->setVisible(!loaded_);
    list_->setVisible(loaded_);
    // items_ stays index-aligned with regions_, so only regions past the last item get a new one.
    for (std::size_t i = items_.size(); i < regions_.size(); ++i) {
        const Region &region = regions_[i];
        // Only the title's part before the first '-' is shown. For example, "Hong Kong-01" becomes
        // "Hong Kong".
        auto *item = new ChangeProxyItem(region.key, region.title.section('-', 0, 0), list_->widget());
        column_->insertWidget(column_->count() - 1, item);
        connect(item, &QAbstractButton::clicked, this,
                [this, item] { detach(changeProxy(item->title(), groupTag(item->key()))); });
        items_.push_back(item);
    }
    for (ChangeProxyItem *item : items_) {
        item->setCurrentNode(currentNode_);
        // Each item's delay is looked up under its group tag, the same tag changeProxy selects.
        item->setDelay(delayFor(groupTag(item->key())));
    }
}

int ChangeProxyPage::delayFor(const QString &tag) {
    if (const auto *global = ServiceRegistry::instance().find<GlobalService>()) {
        const QMap<QString, int> &delays = global->nodeDelays.value();
        if (const auto found = delays.constFind(tag); found != delays.cend()) return *found;
    }
    // When no measured delay exists, bounded(41) yields 0 to 40, so the placeholder is 20 to 60
    // ms.
    return 20 + int(random_.bounded(41));
}

void ChangeProxyPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A stopped animation at time 0 has never played. After finishing, its current time is the
    // full duration, so the fade never replays.
    if (fadeIn_->state() == QAbstractAnimation::Paused) fadeIn_->resume();
    else if (fadeIn_->state() == QAbstractAnimation::Stopped && fadeIn_->currentTime() == 0) fadeIn_->start();
}

void ChangeProxyPage::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    if (fadeIn_->state() == QAbstractAnimation::Running) fadeIn_->pause();
}

void ChangeProxyPage::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), ColorUtils::bgColor());
    // Two soft glows of the primary colour drifting slowly.
    const qreal t = backdrop_->phase() * 2 * std::numbers::pi;
    // The first glow circles about (0.18w, 0.22h) by up to ±0.10w and ±0.06h; the second circles
    // about (0.85w, 0.78h).
    const QPointF centres[] = {
        {width() * (0.18 + 0.10 * std::sin(t)), height() * (0.22 + 0.06 * std::cos(t))},
        {width() * (0.85 + 0.08 * std::cos(t)), height() * (0.78 + 0.07 * std::sin(t))},
    };
    for (const QPointF &centre : centres) {
        QRadialGradient glow(centre, width() * 0.6);
        QColor inner = ColorUtils::priColor();
        // The glow is slightly stronger in dark mode, 0.14 instead of 0.10.
        inner.setAlphaF(ColorUtils::_isDarkMode() ? 0.14 : 0.10);
        QColor outer = inner;
        // The outer stop is the same colour fully transparent, so each glow fades into the
        // background without a hue shift.
        outer.setAlphaF(0);
        glow.setColorAt(0, inner);
        glow.setColorAt(1, outer);
        // Each fill covers the whole page, so the two glows blend where they overlap.
        painter.fillRect(rect(), glow);
    }
}
