#pragma once

#include <QPixmap>
#include <QString>

#include <functional>

class QPainter;
class QWidget;

// A widget's drawing kept between paints: drawn again only when its key (whatever the look depends on)
// or the widget's size changes, otherwise copied.
class CachedPicture {
public:
    // Paints `widget` from the picture, first drawing it with `draw` when `key` changed.
    void paint(QWidget *widget, const QString &key, const std::function<void(QPainter &)> &draw);

private:
    QPixmap picture_;
    QString key_;
};
