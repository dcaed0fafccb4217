/*
 * Paints two notice decorations that redraw on every tick of a NoticeAnimations set. NoticeWaves
 * clips to the card's rounded shape and draws two sine lines whose phase comes from the loop
 * value, drifting in opposite senses. NoticeIcon draws a two-ring badge with the asset's pixmap,
 * scaled about its centre by the pulse when animations were given. Both register with follow() in
 * their constructors, so their animations run only while they are visible.
 */
#include "notice_decorations.h"

#include "uitls/art.h"
#include "uitls/color_utils.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace {
constexpr int iconSize = 28;

QColor faded(QColor colour, qreal alpha) {
    colour.setAlphaF(alpha);
    return colour;
}
} // namespace

NoticeWaves::NoticeWaves(const NoticeAnimations &animations, QColor colour, int middle, QWidget *parent)
    : QWidget(parent), animations_(animations), colour_(colour), middle_(middle) {
    // Clicks pass through to the card content drawn over the waves.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    animations_.follow(this, [this] { update(); });
}

void NoticeWaves::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // Uses the same 20 px radius the card paints with, so the lines end at its rounded corners.
    card.addRoundedRect(QRectF(rect()), 20, 20);
    painter.setClipPath(card);
    // Converts the 0-to-1 loop into radians, so one full loop shifts each line by exactly one
    // wavelength.
    const qreal phase = animations_.loopValue() * 2 * std::numbers::pi;
    // Each line: offset from the middle, amplitude, wavelength as a share of the width, drift sense.
    const struct {
        qreal offset, amplitude, wavelength, sense, alpha;
    } lines[] = {{-4, 10, 0.8, 1, 0.28}, {6, 14, 1.15, -1, 0.18}};
    for (const auto &line : lines) {
        QPainterPath path;
        const qreal waveLength = width() * line.wavelength;
        // Points are sampled every 4 px. A 420 px card gives 106 points ending on the right edge.
        // A width that is not a multiple of 4 stops up to 3 px short of that edge.
        for (int x = 0; x <= width(); x += 4) {
            // For example, with the first line's wavelength of 0.8 × 420 = 336 px, x = 84 falls a
            // quarter wave in, where the sine term reaches its peak of 10 px when the phase is 0.
            const qreal y = middle_ + line.offset + line.amplitude * std::sin(2 * std::numbers::pi * x / waveLength + line.sense * phase);
            if (x == 0) path.moveTo(x, y);
            else path.lineTo(x, y);
        }
        painter.setPen(QPen(faded(colour_, line.alpha), 2));
        painter.drawPath(path);
    }
}

NoticeIcon::NoticeIcon(const QString &asset, QColor accent, std::optional<NoticeAnimations> animations, QWidget *parent)
    : QWidget(parent), asset_(asset), accent_(accent), animations_(std::move(animations)) {
    // The 88 px side leaves room for the halo at its largest pulse.
    setFixedSize(side, side);
    if (animations_) animations_->follow(this, [this] { update(); });
}

void NoticeIcon::paintEvent(QPaintEvent *) {
    // The pixmap is rendered lazily on the first paint and again whenever the widget moves to a
    // screen with a different pixel ratio.
    if (icon_.isNull() || icon_.devicePixelRatio() != devicePixelRatioF())
        icon_ = Art::image(asset_, QSize(iconSize, iconSize), ColorUtils::surfaceColor(), devicePixelRatioF());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The pulse scales the whole badge; at most 1.2 it still fits the widget.
    const qreal scale = animations_ ? animations_->pulseScale() : 1.0;
    painter.translate(width() / 2.0, height() / 2.0);
    // The painter is translated to the centre before scaling, so the badge grows about its centre
    // rather than about the top-left corner.
    painter.scale(scale, scale);
    painter.setPen(Qt::NoPen);
    painter.setBrush(faded(accent_, 0.18));
    // At the largest pulse the halo reaches 34 × 1.2 = 40.8 px, inside the widget's 44 px
    // half-side.
    painter.drawEllipse(QPointF(0, 0), 34, 34);
    painter.setBrush(accent_);
    painter.drawEllipse(QPointF(0, 0), 26, 26);
    // The 28 px icon is centred on the origin, which lies at the badge's centre.
    painter.drawPixmap(QPointF(-iconSize / 2.0, -iconSize / 2.0), icon_);
}
