/*
 * Keeps the user's appearance choice in an observable that other code can find through the service
 * registry. onStart loads the stored choice in the background, and setThemeMode saves a new choice
 * before publishing it.
 */
#include "theme_manager.h"

#include "component/sp_util.h"
#include "engine/async.h"
#include "engine/registry.h"
#include "uitls/cache_utils.h"
#include "uitls/color_utils.h"

ThemeManager *ThemeManager::to() { return ServiceRegistry::instance().find<ThemeManager>(); }

bool ThemeManager::isDarkMode() const {
    const ThemeMode mode = themeMode.value();
    return mode == ThemeMode::dark || (mode == ThemeMode::system && ColorUtils::systemIsDark());
}

QCoro::Task<> ThemeManager::setThemeMode(ThemeMode mode) {
    co_await SpUtil::setData(PrefKey::themeMode, static_cast<qint64>(mode));
    themeMode.force(mode);
}

QCoro::Task<> ThemeManager::_loadThemeMode() {
    co_await SpUtil::getInstance();
    const qint64 stored = SpUtil::getData<qint64>(PrefKey::themeMode, qint64(0)).value();
    // Stored 1 maps to light and 2 to dark; 0, a missing key and any other number all give system.
    const ThemeMode mode = stored == 1 ? ThemeMode::light : stored == 2 ? ThemeMode::dark : ThemeMode::system;
    themeMode.force(mode);
}

void ThemeManager::onStart() { detach(_loadThemeMode()); }
