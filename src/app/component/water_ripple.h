#pragma once

#include <QWidget>

class QVariantAnimation;

// Endless ripple: four concentric circles spreading from the centre and fading, one 1400 ms loop.
// The loop runs only while the widget is shown, so a hidden ripple costs nothing.
class WaterRipple : public QWidget {
    Q_OBJECT
public:
    explicit WaterRipple(QWidget *parent = nullptr);

    // The loop's position, 0 to 1.
    [[nodiscard]] qreal phase() const { return phase_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QVariantAnimation *loop_;
    qreal phase_ = 0;
};
