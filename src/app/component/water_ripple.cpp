#include "water_ripple.h"

#include "stepped_loop.h"

#include <QPainter>

namespace {
constexpr int loopMs = 1400;
constexpr int circles = 4;
constexpr QRgb rippleColour = 0xFF4384C5;
// Frames per loop: 10 a second (a ring moves some 3 px a frame) still reads as a smooth swell, and each
// frame repaints everything under the ripple, so fewer keep a connected window idle.
constexpr int frames = loopMs / 100;

void drawCircles(QPainter &painter, QSizeF size, qreal phase) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre(size.width() / 2, size.height() / 2);
    const qreal half = qMin(size.width(), size.height()) / 2.0;
    for (int i = 0; i < circles; ++i) {
        const qreal reach = (i + phase) / circles;
        QColor colour = QColor::fromRgba(rippleColour);
        colour.setAlphaF(qBound(0.0, 1.0 - reach, 1.0));
        painter.setBrush(colour);
        painter.drawEllipse(centre, reach * half, reach * half);
    }
}
} // namespace

WaterRipple::WaterRipple(QWidget *parent) : QWidget(parent), loop_(new SteppedLoop(this, loopMs, frames)) {
    setObjectName(QStringLiteral("WaterRipple"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WaterRipple::drawFrames() {
    const qreal ratio = devicePixelRatioF();
    frames_.clear();
    frames_.reserve(frames);
    for (int i = 0; i < frames; ++i) {
        QPixmap frame(size() * ratio);
        frame.setDevicePixelRatio(ratio);
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        drawCircles(painter, size(), qreal(i) / frames);
        frames_.append(frame);
    }
}

void WaterRipple::paintEvent(QPaintEvent *) {
    if (frames_.isEmpty() || frames_.front().devicePixelRatio() != devicePixelRatioF()) drawFrames();
    QPainter painter(this);
    painter.drawPixmap(0, 0, frames_.at(loop_->step()));
}

void WaterRipple::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    frames_.clear();
}

void WaterRipple::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    frames_.clear(); // a hidden ripple holds no pictures
}
