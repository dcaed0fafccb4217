#pragma once

#include <QPointer>

#include <functional>

class QObject;
class QVariantAnimation;
class QWidget;

// The animation drivers the main page owns and hands to its notices: a loop that runs from 0 to 1 and
// repeats, and a pulse that scales a notice's icon. They tick only while a notice that follows them is
// visible, so an idle window costs no CPU.
class NoticeAnimations {
public:
    // Loop of 8 s; pulse 1.0 → 1.1 → 1.0, ease in-out, 3 s each way.
    static NoticeAnimations welcome(QObject *owner);
    // Loop of 2 s; pulse 0.8 → 1.2, ease in-out, driven by the loop.
    static NoticeAnimations forceOffline(QObject *owner);

    // 0 to 1 through one cycle; 0 once the owner is gone.
    [[nodiscard]] qreal loopValue() const;
    // The icon's scale; 1 once the owner is gone.
    [[nodiscard]] qreal pulseScale() const;
    // The loop, for tests that check it rests; null once the owner is gone.
    [[nodiscard]] QVariantAnimation *loop() const;

    // Calls `onFrame` on every frame until `viewer` is destroyed; the animations run while `viewer` is
    // visible.
    void follow(QWidget *viewer, const std::function<void()> &onFrame) const;

private:
    class Driver;
    QPointer<Driver> driver_;
};
