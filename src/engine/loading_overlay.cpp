/*
 * Draws the overlay: a child widget of the host paints the shade, panel, shadow, spinner or error
 * icon and text entirely from the owning LoadingOverlay's fields. The owner's show and dismiss
 * methods change those fields and then call refresh, which makes the layer re-sync its geometry,
 * mask and visibility. A generation counter ties each notice's hide timer to the notice it was
 * started for. A ticker object is the context of the spinner's repeating clock callback, so
 * deleting the ticker stops the animation. All timing goes through Clock, so a virtual clock can
 * drive it.
 */
#include "loading_overlay.h"

#include "clock.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

using namespace std::chrono_literals;

namespace {

// Twelve frames at kFramePeriod make one turn: 12 × 80 ms = 960 ms.
constexpr int kDots = 12;
constexpr auto kFramePeriod = 80ms; // about one turn a second
constexpr int kShadow = 8;          // room around a panel for its shadow
constexpr int kEdgeMargin = 24;     // between a notice and the host's edge
constexpr int kMaxTextWidth = 360;
constexpr int kIconSize = 30;
constexpr int kGap = 12;

struct Palette {
    QColor panel;
    QColor text;
    QColor shade; // over the host when input is blocked
};

Palette paletteFor(const LoadingStyle &style) {
    if (style.dark) return {QColor(28, 28, 30, 225), QColor(255, 255, 255), QColor(0, 0, 0, 70)};
    return {QColor(255, 255, 255, 245), QColor(34, 34, 38), QColor(0, 0, 0, 40)};
}

void drawShadow(QPainter &p, const QRectF &panel, qreal radius) {
    p.setPen(Qt::NoPen);
    // Layers are painted from the widest (i = 8, grown 6 px, alpha 6) to the tightest (i = 1,
    // alpha 20), and they overlap, so the shadow darkens toward the panel; the +2 shifts it
    // downward.
    for (int i = kShadow; i > 0; --i) {
        p.setBrush(QColor(0, 0, 0, 6 + (kShadow - i) * 2));
        const qreal grow = i * 0.75;
        p.drawRoundedRect(panel.adjusted(-grow, -grow + 2, grow, grow + 2), radius + grow, radius + grow);
    }
}

// Dots on a ring; the one at `frame` is solid and the ones behind it fade out.
void drawSpinner(QPainter &p, const QRectF &box, int frame, const QColor &color) {
    const qreal size = std::min(box.width(), box.height());
    const qreal dot = size * 0.085;
    // The ring radius leaves room for a dot's own radius, so the outer edge of each dot touches
    // the box edge at most.
    const qreal ring = size / 2 - dot;
    for (int i = 0; i < kDots; ++i) {
        // The number of steps this dot trails the current frame, wrapped into 0..11 even when
        // frame − i is negative. Example: frame 2, dot 5 gives −3, then 9, so alpha is 1 − 0.85 ×
        // 9 / 12 ≈ 0.36.
        const int behind = ((frame - i) % kDots + kDots) % kDots;
        QColor c = color;
        c.setAlphaF(float(1.0 - 0.85 * behind / kDots));
        p.setBrush(c);
        // Starting at −π/2 puts dot 0 at the top; because y grows downward, increasing indexes run
        // clockwise.
        const qreal angle = 2 * std::numbers::pi * i / kDots - std::numbers::pi / 2;
        const QPointF centre = box.center() + QPointF(std::cos(angle), std::sin(angle)) * ring;
        p.drawEllipse(centre, dot, dot);
    }
}

void drawErrorIcon(QPainter &p, const QRectF &box, const QColor &color) {
    QPen pen(color, 2.2, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF circle = box.adjusted(1.5, 1.5, -1.5, -1.5);
    p.drawEllipse(circle);
    // Each diagonal spans ±0.2 of the circle's width on both axes, so the cross sits well inside
    // the ring.
    const qreal arm = circle.width() * 0.2;
    const QPointF c = circle.center();
    p.drawLine(c + QPointF(-arm, -arm), c + QPointF(arm, arm));
    p.drawLine(c + QPointF(arm, -arm), c + QPointF(-arm, arm));
}

} // namespace

// The widget laid over the host. Everything it shows is drawn from the owner's state.
class LoadingOverlay::Layer final : public QWidget {
public:
    Layer(LoadingOverlay &owner, QWidget *host) : QWidget(host), owner_(owner) {
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        QFont f = font();
        f.setPixelSize(14);
        f.setWeight(QFont::Medium);
        setFont(f);
        // The filter on the host lets the layer follow resizes and stay above children that are
        // added later.
        host->installEventFilter(this);
        sync();
    }

    void sync() {
        // With interaction allowed, the mask limits the layer to the panel plus its shadow (2 px
        // extra below, matching the shadow's offset), so clicks elsewhere reach the host. Without
        // a mask, the whole host area is covered and input is swallowed.
        setGeometry(parentWidget()->rect());
        if (owner_.style_.userInteraction)
            setMask(QRegion(panelRect().adjusted(-kShadow, -kShadow, kShadow, kShadow + 2)));
        else
            clearMask();
        // Visibility always follows the owner's state, and the layer is raised only while shown.
        setVisible(owner_.isShowing());
        if (!isHidden()) raise();
        update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == parentWidget()) {
            if (event->type() == QEvent::Resize) sync();
            // A widget added to the host later would otherwise cover the overlay.
            if (event->type() == QEvent::ChildAdded && !isHidden()) raise();
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override {
        const LoadingStyle &style = owner_.style_;
        const Palette colors = paletteFor(style);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The shade is painted only when input is blocked, matching the unmasked layer.
        if (!style.userInteraction) p.fillRect(rect(), colors.shade);

        const QRect panel = panelRect();
        if (panel.isEmpty()) return;
        drawShadow(p, panel, style.cornerRadius);
        p.setBrush(colors.panel);
        p.drawRoundedRect(QRectF(panel), style.cornerRadius, style.cornerRadius);

        const QRect inner = panel.marginsRemoved(padding());
        QRect textBox = inner;
        p.setPen(Qt::NoPen);
        // The spinner or icon sits at the top of the inner area and the text starts kGap below it.
        if (owner_.loading_) {
            const int size = style.indicatorSize;
            drawSpinner(p, QRectF(inner.center().x() - size / 2.0, inner.top(), size, size), owner_.frame_,
                        colors.text);
            textBox.setTop(inner.top() + size + kGap);
        } else if (owner_.notice_ == Notice::Error) {
            drawErrorIcon(p, QRectF(inner.center().x() - kIconSize / 2.0, inner.top(), kIconSize, kIconSize),
                          colors.text);
            textBox.setTop(inner.top() + kIconSize + kGap);
        }
        const QString text = shownText();
        if (!text.isEmpty()) {
            p.setPen(colors.text);
            p.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
        }
    }

    void mousePressEvent(QMouseEvent *event) override {
        event->accept();
        // The press is accepted before any dismiss, so it never reaches the host whichever way the
        // style is set.
        if (owner_.style_.dismissOnTap) owner_.dismiss();
    }
    // Swallowed so nothing reaches the host underneath.
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }

private:
    [[nodiscard]] QString shownText() const {
        return owner_.loading_ ? owner_.loadingText_ : owner_.noticeText_;
    }

    [[nodiscard]] QMargins padding() const {
        if (owner_.loading_) {
            // Padding grows with the indicator: the default 45 gives 45 × 2 / 5 = 18, and small
            // spinners keep at least 16.
            const int pad = std::max(16, owner_.style_.indicatorSize * 2 / 5);
            return {pad, pad, pad, pad};
        }
        if (owner_.notice_ == Notice::Error) return {22, 18, 22, 16};
        return {18, 11, 18, 11};
    }

    [[nodiscard]] QSize textSize(const QString &text) const {
        if (text.isEmpty()) return {};
        // Example: an 800 px host gives 800 − 48 − 40 = 712, clamped to 360; a 150 px host gives
        // 62, raised to 80.
        const int widthLimit = std::clamp(width() - 2 * kEdgeMargin - 40, 80, kMaxTextWidth);
        // The 10 000 px height leaves wrapping bounded only by the width limit.
        return fontMetrics()
            .boundingRect(QRect(0, 0, widthLimit, 10'000), Qt::AlignHCenter | Qt::TextWordWrap, text)
            .size();
    }

    // Where the showing panel sits in layer coordinates; empty when nothing shows.
    [[nodiscard]] QRect panelRect() const {
        const LoadingStyle &style = owner_.style_;
        const QSize text = textSize(shownText());
        QSize content;
        if (owner_.loading_) {
            const int size = style.indicatorSize;
            content = text.isEmpty() ? QSize(size, size)
                                     : QSize(std::max(size, text.width()), size + kGap + text.height());
        } else if (owner_.notice_ == Notice::Error) {
            // An error panel is at least 96 px wide even with short text.
            content = QSize(std::max({kIconSize, text.width(), 96}), kIconSize + kGap + text.height());
        } else if (owner_.notice_ == Notice::Toast) {
            content = text;
        } else {
            // An empty rect means nothing shows; paintEvent then stops after the shade.
            return {};
        }
        const QMargins pad = padding();
        QSize size = content.grownBy(pad);
        // Example: a spinner alone is 45 + 2 × 18 = 81 px each way; a short text that makes it
        // tall but narrow is widened to square.
        if (owner_.loading_) size = size.expandedTo(QSize(size.height(), size.height())); // never narrower than tall

        QRect panel(QPoint(), size);
        panel.moveCenter(rect().center());
        if (owner_.notice_ == Notice::Toast) {
            // The toast's distance from the edge scales with the host: 600 px tall gives max(24,
            // 50) = 50.
            const int edge = std::max(kEdgeMargin, height() / 12);
            if (owner_.toastPosition_ == LoadingStyle::Position::Top) panel.moveTop(edge);
            // QRect's bottom is inclusive, hence height() − 1.
            if (owner_.toastPosition_ == LoadingStyle::Position::Bottom) panel.moveBottom(height() - 1 - edge);
        }
        return panel;
    }

    LoadingOverlay &owner_;
};

LoadingOverlay::LoadingOverlay(QObject *parent) : QObject(parent) {}

// The layer is the host's child, not this object's, so it must be deleted here; the QPointer is
// null if the host already destroyed it.
LoadingOverlay::~LoadingOverlay() { delete layer_.data(); }

LoadingOverlay &LoadingOverlay::instance() {
    // Never destroyed: its layer may belong to a window that outlives static destruction order.
    static auto *overlay = new LoadingOverlay;
    return *overlay;
}

void LoadingOverlay::attach(QWidget *host) {
    // Returns early when the same host already has a layer, or when detaching with nothing
    // attached; a same host whose layer was lost gets a new one.
    if (host == host_ && (layer_ || !host)) return;
    delete layer_.data();
    host_ = host;
    // The new layer syncs in its constructor, so whatever is current shows at once.
    if (host) layer_ = new Layer(*this, host);
}

QWidget *LoadingOverlay::layer() const { return layer_.data(); }

void LoadingOverlay::configure(const LoadingStyle &style) {
    style_ = style;
    refresh();
}

void LoadingOverlay::showLoading(const QString &text) {
    // Bumping the generation makes any pending notice timer do nothing when it fires.
    ++generation_;
    notice_ = Notice::None;
    noticeText_.clear();
    loading_ = true;
    loadingText_ = text;
    // Does nothing when the spinner already turns, so repeated calls keep one animation and its
    // frame.
    startSpinner();
    refresh();
}

void LoadingOverlay::showToast(const QString &text, std::optional<LoadingStyle::Position> position) {
    if (text.isEmpty()) return;
    // Stored per toast because the layer reads the position while drawing.
    toastPosition_ = position.value_or(style_.toastPosition);
    showNotice(Notice::Toast, text);
}

void LoadingOverlay::showError(const QString &text) { showNotice(Notice::Error, text); }

void LoadingOverlay::dismiss() {
    ++generation_;
    loading_ = false;
    notice_ = Notice::None;
    // Deleting the ticker ends the clock's repeat; frame_ keeps its last value.
    stopSpinner();
    refresh();
}

void LoadingOverlay::showNotice(Notice kind, const QString &text) {
    if (text.isEmpty()) return;
    // The timer captures this generation. Example: toast A (generation 1) at 0 ms, toast B
    // (generation 2) at 1500 ms; A's timer at 2000 ms sees 1 ≠ 2 and returns, and B hides at 3500
    // ms.
    const quint64 generation = ++generation_;
    loading_ = false;
    stopSpinner();
    notice_ = kind;
    noticeText_ = text;
    // Passing this as context skips the callback if the overlay is destroyed first.
    Clock::instance().singleShot(std::chrono::milliseconds(style_.displayTimeMs), this, [this, generation] {
        if (generation != generation_) return; // something newer is showing
        notice_ = Notice::None;
        refresh();
    });
    refresh();
}

void LoadingOverlay::startSpinner() {
    if (ticker_) return;
    // A child of this overlay, and the only context of the repeat, so deleting it stops ticking.
    ticker_ = new QObject(this);
    Clock::instance().every(kFramePeriod, ticker_, [this] {
        // The frame wraps through 0..11, one dot per tick.
        frame_ = (frame_ + 1) % kDots;
        if (layer_) layer_->update();
    });
}

// Safe on an already-null ticker; the QPointer turns null after deletion, so a later startSpinner
// makes a new one.
void LoadingOverlay::stopSpinner() { delete ticker_.data(); }

void LoadingOverlay::refresh() {
    // State changes while detached are kept and shown on the next attach.
    if (layer_) layer_->sync();
}
