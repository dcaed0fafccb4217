#pragma once

#include "engine/observable.h"

#include <qcoro/qcorotask.h>

enum class ThemeMode { system = 0, light = 1, dark = 2 };

// The user's appearance choice, kept across runs; screens subscribe to `themeMode` and rebuild.
class ThemeManager {
public:
    explicit ThemeManager(ThemeMode initial = ThemeMode::dark) : themeMode(initial) {}

    Observable<ThemeMode> themeMode;

    static ThemeManager *to();
    [[nodiscard]] bool isDarkMode() const;
    QCoro::Task<> setThemeMode(ThemeMode mode);
    QCoro::Task<> _loadThemeMode();

    // Registration hook: loads the stored choice without holding up start-up.
    void onStart();
};
