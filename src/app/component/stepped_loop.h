#pragma once

#include <QVariantAnimation>

class QWidget;

// An endless loop through `steps` equal steps that repaints its widget once per step and runs only while
// the widget is shown and the loop is wanted. Slow drifts and short loops need far fewer frames than the
// animation timer's sixty a second, and a hidden screen costs nothing.
class SteppedLoop : public QVariantAnimation {
    Q_OBJECT
public:
    SteppedLoop(QWidget *widget, int durationMs, int steps);

    // The current step, 0 to steps - 1, and the same as a fraction of the loop.
    [[nodiscard]] int step() const;
    [[nodiscard]] qreal phase() const { return qreal(step()) / steps_; }

    // Whether the loop should run at all (say, only in the dark theme); true at first.
    void setWanted(bool wanted);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    QWidget *widget_;
    int steps_;
    bool wanted_ = true;
};
