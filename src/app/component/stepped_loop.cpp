#include "stepped_loop.h"

#include <QEvent>
#include <QWidget>

SteppedLoop::SteppedLoop(QWidget *widget, int durationMs, int steps) : QVariantAnimation(widget), widget_(widget), steps_(steps) {
    setStartValue(0);
    setEndValue(steps);
    setDuration(durationMs);
    setLoopCount(-1);
    // Whole steps: the value, and so the picture, changes `steps` times a loop.
    connect(this, &QVariantAnimation::valueChanged, widget, qOverload<>(&QWidget::update));
    widget->installEventFilter(this);
    follow();
}

int SteppedLoop::step() const { return currentValue().toInt() % steps_; } // the last value looks like the first

void SteppedLoop::setWanted(bool wanted) {
    wanted_ = wanted;
    follow();
}

bool SteppedLoop::eventFilter(QObject *watched, QEvent *event) {
    // A minimised window's widgets stay visible, but they are hidden all the same.
    if (watched == widget_ && event->type() == QEvent::Hide && state() == Running) pause();
    if (watched == widget_ && event->type() == QEvent::Show) follow();
    return QVariantAnimation::eventFilter(watched, event);
}

void SteppedLoop::follow() {
    const bool run = wanted_ && widget_->isVisible();
    if (run && state() == Paused) resume();
    else if (run && state() == Stopped) start();
    else if (!run && state() == Running) pause();
}
