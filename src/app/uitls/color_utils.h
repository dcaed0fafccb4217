#pragma once

#include <QColor>

#include <functional>

// The shared palette: each colour for the effective appearance, so screens never test the mode.
class ColorUtils {
public:
    static QColor bgColor();
    static QColor fontColor();
    static QColor secondaryFontColor();
    static QColor priColor();
    static QColor surfaceColor();
    static QColor dividerColor();
    static QColor borderColor();
    static QColor hintColor();
    static QColor warningColor();
    static QColor shadowColor();

    // Dark when the theme manager says so; without one, the operating system's appearance decides.
    static bool _isDarkMode();
    // Picks the value for the effective appearance.
    static QColor pick(QRgb dark, QRgb light) { return QColor::fromRgba(_isDarkMode() ? dark : light); }

    // The operating system's appearance; replaceable so tests can switch it.
    static bool systemIsDark();
    static void setSystemAppearance(std::function<bool()> isDark);
};
