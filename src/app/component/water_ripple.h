#pragma once

#include <QList>
#include <QPixmap>
#include <QWidget>

class SteppedLoop;

// Endless ripple: four concentric circles spreading from the centre and fading, one 1400 ms loop.
// The loop runs only while the widget is shown, so a hidden ripple costs nothing.
class WaterRipple : public QWidget {
    Q_OBJECT
public:
    explicit WaterRipple(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void drawFrames();

    SteppedLoop *loop_;
    // Each frame drawn once per size: copying a picture is far cheaper than filling antialiased
    // circles, which the raster engine spreads over worker threads and wakes them for every fill.
    QList<QPixmap> frames_;
};
