/*
 * Caches one widget's painting in a pixmap and redraws it only when the key, the size or the pixel
 * ratio changes.
 */
#include "cached_picture.h"

#include <QPainter>
#include <QWidget>

void CachedPicture::paint(QWidget *widget, const QString &key, const std::function<void(QPainter &)> &draw) {
    const qreal dpr = widget->devicePixelRatioF();
    // Key "a" on a 200x100 widget at ratio 2 gives "a|200x100|2".
    const QString full = QStringLiteral("%1|%2x%3|%4").arg(key).arg(widget->width()).arg(widget->height()).arg(dpr);
    if (full != key_) {
        picture_ = QPixmap(widget->size() * dpr);
        picture_.setDevicePixelRatio(dpr);
        picture_.fill(Qt::transparent);
        QPainter painter(&picture_);
        draw(painter);
        key_ = full;
    }
    QPainter(widget).drawPixmap(0, 0, picture_);
}
