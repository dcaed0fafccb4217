/*
 * Builds shared animation sets for notices. Each factory creates a Driver parented to `owner` that
 * holds a repeating 0-to-1 loop, a pulse that is either that same animation or a second one, and a
 * curve that turns the pulse's value into a scale. follow() connects the animations' valueChanged
 * to a viewer's frame callback and hands the viewer to the Driver, whose event filter tracks which
 * viewers are shown. The animations start or resume while that set is non-empty and pause when it
 * empties. NoticeAnimations holds only a QPointer to its Driver, so copies share one Driver, and
 * every accessor falls back to a rest value once the owner has deleted it.
 */
#include "notice_animations.h"

#include <QEasingCurve>
#include <QEvent>
#include <QSet>
#include <QVariantAnimation>
#include <QWidget>

namespace {
// A loop count of -1 repeats forever, so the animation never stops by itself; pausing is the only
// thing that halts it.
QVariantAnimation *repeating(QObject *parent, int durationMs) {
    auto *animation = new QVariantAnimation(parent);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(durationMs);
    animation->setLoopCount(-1);
    return animation;
}

// Ease in-out as a cubic Bézier (0.42, 0, 0.58, 1).
qreal easeInOut(qreal t) {
    // The curve is built once, on the first call, and is reused for every frame after that.
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(t);
}
} // namespace

// Owns the animations and runs them only while at least one follower is visible.
class NoticeAnimations::Driver final : public QObject {
public:
    // When both durations match, the pulse reuses the loop, so one animation drives both values
    // and no second timer runs.
    Driver(QObject *owner, int loopMs, int pulseMs, std::function<qreal(qreal)> curve)
        : QObject(owner), loop(repeating(this, loopMs)), pulse(pulseMs == loopMs ? loop : repeating(this, pulseMs)),
          curve(std::move(curve)) {}

    void watch(QWidget *viewer) {
        viewer->installEventFilter(this);
        // A destroyed viewer sends no Hide, so it is dropped from the set here. The connection's
        // context is the Driver, so the connection ends if the Driver goes first.
        connect(viewer, &QObject::destroyed, this, [this, viewer] {
            visible_.remove(viewer);
            updateRunning();
        });
        // Show events reach the filter only after it is installed, so a viewer that is already
        // visible is recorded now.
        if (viewer->isVisible()) visible_.insert(viewer);
        updateRunning();
    }

    QVariantAnimation *loop;
    QVariantAnimation *pulse; // the loop itself when the pulse is driven by it
    std::function<qreal(qreal)> curve;

protected:
    // Always returns false, so the viewer still receives its own Show and Hide events.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show) visible_.insert(watched);
        else if (event->type() == QEvent::Hide) visible_.remove(watched);
        else return false;
        updateRunning();
        return false;
    }

private:
    void updateRunning() {
        // When the pulse is the loop, this list holds it twice. The second pass finds it already
        // in its new state and does nothing.
        for (QVariantAnimation *animation : {loop, pulse}) {
            if (visible_.isEmpty()) {
                if (animation->state() == QAbstractAnimation::Running) animation->pause();
            } else if (animation->state() == QAbstractAnimation::Paused) {
                animation->resume();
            } else if (animation->state() == QAbstractAnimation::Stopped) {
                animation->start();
            }
        }
    }

    // The viewers currently shown, keyed as QObject because that is what the event filter
    // receives.
    QSet<QObject *> visible_;
};

NoticeAnimations NoticeAnimations::welcome(QObject *owner) {
    NoticeAnimations animations;
    // One 6 s cycle of the pulse is 3 s forth and 3 s back.
    animations.driver_ = new Driver(owner, 8000, 6000, [](qreal cycle) {
        // Folds the cycle into a triangle. For example, 0.25 and 0.75 both give 0.5, and 0.5 gives
        // the peak of 1. The curve is symmetric, so 0.5 eases to 0.5 and the scale becomes 1.05.
        const qreal forth = cycle < 0.5 ? cycle * 2 : 2 - cycle * 2;
        return 1.0 + 0.1 * easeInOut(forth);
    });
    return animations;
}

NoticeAnimations NoticeAnimations::forceOffline(QObject *owner) {
    NoticeAnimations animations;
    // The scale climbs from 0.8 to 1.2 across each 2 s loop and starts again at 0.8 when the loop
    // repeats.
    animations.driver_ = new Driver(owner, 2000, 2000, [](qreal loop) { return 0.8 + 0.4 * easeInOut(loop); });
    return animations;
}

// Reads 0 once the owner has deleted the Driver, because the QPointer is then null.
qreal NoticeAnimations::loopValue() const { return driver_ ? driver_->loop->currentValue().toReal() : 0.0; }

qreal NoticeAnimations::pulseScale() const {
    // The pulse's raw 0-to-1 value goes through the curve the factory chose.
    return driver_ ? driver_->curve(driver_->pulse->currentValue().toReal()) : 1.0;
}

QVariantAnimation *NoticeAnimations::loop() const { return driver_ ? driver_->loop : nullptr; }

void NoticeAnimations::follow(QWidget *viewer, const std::function<void()> &onFrame) const {
    if (!driver_) return;
    // The viewer is the connection's context, so each connection ends when the viewer is
    // destroyed.
    QObject::connect(driver_->loop, &QVariantAnimation::valueChanged, viewer, onFrame);
    if (driver_->pulse != driver_->loop) QObject::connect(driver_->pulse, &QVariantAnimation::valueChanged, viewer, onFrame);
    driver_->watch(viewer);
}
