#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QString>

// Text sizes of the screens, in one place. Sizes are logical pixels, so a size reads the same on every
// platform's DPI.
namespace TextStyle {
inline constexpr int caption = 11;
inline constexpr int small = 12;
inline constexpr int body = 14;
inline constexpr int label = 15;
inline constexpr int title = 17;
inline constexpr int headline = 20;

// The system font (Noto CJK fills in for Chinese) at `pixelSize`.
inline QFont font(int pixelSize, bool bold = false) {
    QFont f;
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// `f` stepped down a pixel at a time until `text` fits in `room`, never below `minPixelSize`: long
// translations stay readable before anything has to be elided.
inline QFont fitted(QFont f, const QString &text, qreal room, int minPixelSize) {
    while (f.pixelSize() > minPixelSize && QFontMetricsF(f).horizontalAdvance(text) > room) f.setPixelSize(f.pixelSize() - 1);
    return f;
}
} // namespace TextStyle
