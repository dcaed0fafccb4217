#include "water_ripple.h"

#include <QPainter>
#include <QVariantAnimation>

namespace {
constexpr int loopMs = 1400;
constexpr int circles = 4;
constexpr QRgb rippleColour = 0xFF4384C5;
// Frames per loop: 15 a second still reads as a smooth swell and keeps a connected window cheap.
constexpr int frames = loopMs / 66;
} // namespace

WaterRipple::WaterRipple(QWidget *parent) : QWidget(parent), loop_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("WaterRipple"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    loop_->setStartValue(0);
    loop_->setEndValue(frames);
    loop_->setDuration(loopMs);
    loop_->setLoopCount(-1);
    connect(loop_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        phase_ = value.toReal() / frames; // whole frames: the value changes 15 times a second
        update();
    });
}

void WaterRipple::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    const qreal half = qMin(width(), height()) / 2.0;
    for (int i = 0; i < circles; ++i) {
        const qreal reach = (i + phase_) / circles;
        QColor colour = QColor::fromRgba(rippleColour);
        colour.setAlphaF(qBound(0.0, 1.0 - reach, 1.0));
        painter.setBrush(colour);
        painter.drawEllipse(centre, reach * half, reach * half);
    }
}

void WaterRipple::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    loop_->start();
}

void WaterRipple::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    loop_->stop();
}
