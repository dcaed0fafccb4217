#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <optional>

// The product's artwork: SVG drawings from the application's resources and country flags, rendered
// sharp at the screen's pixel ratio.
namespace Art {
// `path` as the screens name it ("assets/images/home/homebar.png"); the drawing is the .svg of that name.
// With `tint`, every painted pixel takes that colour and keeps its opacity.
QPixmap image(const QString &path, QSize size, std::optional<QColor> tint = std::nullopt, qreal pixelRatio = 1.0);
// The national flag of an ISO country code, 4:3, fitted into `size`; a drawn badge with the code when
// no flag exists for it.
QPixmap flag(const QString &countryCode, QSize size, qreal pixelRatio = 1.0);
// Where the flag drawings live: assets/flags beside the executable.
QString flagsFolder();
} // namespace Art
