/*
 * Renders SVG artwork and country flags to pixmaps at a requested size and device pixel ratio,
 * caching each result in QPixmapCache under a key built from its inputs. image() maps an asset
 * path to the .svg of the same name in Qt resources, draws it centred with its aspect ratio kept,
 * and can recolour it. flag() reads an SVG from the assets/flags folder beside the executable.
 * When no such drawing exists, it draws a badge in the theme's primary colour instead.
 */
#include "art.h"

#include "uitls/color_utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <algorithm>

namespace {
QString resourcePath(const QString &path) {
    const QFileInfo named(path);
    // Example: images/logo.png becomes :/images/logo.svg; completeBaseName keeps everything before
    // the last dot, so a.b.png gives a.b.svg.
    return QStringLiteral(":/") + named.path() + '/' + named.completeBaseName() + QStringLiteral(".svg");
}

QPixmap render(QSvgRenderer &renderer, QSize size, qreal pixelRatio) {
    // Sized in device pixels and tagged with the ratio at the end, so it paints at `size` in
    // logical pixels.
    QPixmap pixmap(size * pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Keep the drawing's proportions, centred in the box.
    QSizeF drawn = renderer.defaultSize();
    // Example: a 100x50 drawing in a 40x40 box scales to 40x20, and the origin below places it at
    // x 0, y 10.
    drawn.scale(QSizeF(pixmap.size()), Qt::KeepAspectRatio);
    const QPointF origin((pixmap.width() - drawn.width()) / 2, (pixmap.height() - drawn.height()) / 2);
    renderer.render(&painter, QRectF(origin, drawn));
    painter.end();
    pixmap.setDevicePixelRatio(pixelRatio);
    return pixmap;
}

QPixmap badge(const QString &code, QSize size, qreal pixelRatio) {
    QPixmap pixmap(size * pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(QPointF(0, 0), QSizeF(pixmap.size()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ColorUtils::priColor());
    // The corner radius is 18% and the text 45% of the box height, with the text never smaller
    // than 6 pixels.
    painter.drawRoundedRect(box, box.height() * 0.18, box.height() * 0.18);
    QFont font;
    font.setBold(true);
    font.setPixelSize(qMax(6, int(box.height() * 0.45)));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, code.toUpper());
    painter.end();
    pixmap.setDevicePixelRatio(pixelRatio);
    return pixmap;
}
} // namespace

namespace Art {

QPixmap image(const QString &path, QSize size, std::optional<QColor> tint, qreal pixelRatio) {
    // Screens repaint often; each drawing is rendered once per size, tint and pixel ratio.
    const QString key = QStringLiteral("art|%1|%2x%3|%4|%5")
                            .arg(path)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(tint ? tint->name(QColor::HexArgb) : QString())
                            .arg(pixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    QSvgRenderer renderer(resourcePath(path));
    if (!renderer.isValid()) {
        qWarning("no drawing for %s", qPrintable(path));
        // A missing or invalid drawing returns a null pixmap that is not cached, so each call
        // tries the file again and warns again.
        return {};
    }
    QPixmap pixmap = render(renderer, size, pixelRatio);
    if (tint) {
        QPainter painter(&pixmap);
        // SourceIn keeps the drawing's alpha and replaces its colour with the tint, so the shape
        // and its antialiased edges stay.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(pixmap.size())), *tint);
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QString flagsFolder() { return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/flags")); }

QPixmap flag(const QString &countryCode, QSize size, qreal pixelRatio) {
    const QString code = countryCode.trimmed().toLower();
    // Only a plain code names a file: nothing from a catalogue reaches the file system otherwise.
    const bool plain = !code.isEmpty() && code.size() <= 6 &&
                       std::all_of(code.begin(), code.end(), [](QChar c) { return (c >= 'a' && c <= 'z') || c == '-'; });
    // The key holds the raw code and the theme colour, so a theme change renders new badges
    // instead of reusing ones in the old colour.
    const QString key = QStringLiteral("flag|%1|%2x%3|%4|%5")
                            .arg(countryCode)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(pixelRatio)
                            .arg(ColorUtils::priColor().name()); // the badge takes the theme's colour
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    if (plain) {
        QSvgRenderer renderer(QDir(flagsFolder()).filePath(code + QStringLiteral(".svg")));
        if (renderer.isValid()) pixmap = render(renderer, size, pixelRatio);
    }
    // Used for codes that are not plain, for missing files and for invalid SVGs. The badge shows
    // the first three characters of the untrimmed code, uppercased, and is cached like a flag.
    if (pixmap.isNull()) pixmap = badge(countryCode.left(3), size, pixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace Art
