/*
 * Resolves each palette colour through _isDarkMode, which follows the theme manager's explicit
 * mode and otherwise falls back to a replaceable system-appearance function. Colours are
 * recomputed on every call, so a change of mode shows on the next lookup.
 */
#include "color_utils.h"

#include "uitls/theme_manager.h"

#include <QGuiApplication>
#include <QPalette>

namespace {
// The function lives in a function-local static, so a replacement set through setSystemAppearance
// lasts for the process and every later systemIsDark call sees it.
std::function<bool()> &systemAppearance() {
    // Without a colour-scheme query, a dark window colour means a dark appearance.
    static std::function<bool()> fn = [] {
        // With no application object the default answers light; otherwise a window lightness below
        // 128 on the 0–255 scale counts as dark.
        return QGuiApplication::instance() && QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    };
    return fn;
}
} // namespace

bool ColorUtils::systemIsDark() { return systemAppearance()(); }
void ColorUtils::setSystemAppearance(std::function<bool()> isDark) { systemAppearance() = std::move(isDark); }

bool ColorUtils::_isDarkMode() {
    const ThemeManager *theme = ThemeManager::to();
    // Only an explicit light or dark mode overrides; system mode, or no theme manager, defers to
    // systemIsDark.
    if (theme && theme->themeMode.value() != ThemeMode::system) return theme->themeMode.value() == ThemeMode::dark;
    return systemIsDark();
}

QColor ColorUtils::bgColor() { return pick(0xFF232A45, 0xFFF6F8FA); }
QColor ColorUtils::fontColor() { return pick(0xFFE0E6ED, 0xFF303D49); }
QColor ColorUtils::secondaryFontColor() { return pick(0xFFB0B8C1, 0xFF6B7280); }
QColor ColorUtils::priColor() { return pick(0xFF00D4FF, 0xFF4384C5); }
QColor ColorUtils::surfaceColor() { return pick(0xFF1A1F2E, 0xFFFFFFFF); }
QColor ColorUtils::dividerColor() { return pick(0xFF2A3441, 0xFFE5E5E5); }
QColor ColorUtils::borderColor() { return pick(0xFF374151, 0xFFD1D5DB); }
QColor ColorUtils::hintColor() { return pick(0xFF6B7280, 0xFFC3D9F5); }
QColor ColorUtils::warningColor() { return pick(0xFFFF6B35, 0xFFFF6E40); }
QColor ColorUtils::shadowColor() { return pick(0x66000000, 0x1A000000); }
