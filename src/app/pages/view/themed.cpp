#include "themed.h"

#include "uitls/theme_manager.h"

void followTheme(QObject *context, std::function<void()> apply) {
    apply();
    if (ThemeManager *theme = ThemeManager::to()) theme->themeMode.subscribe(context, [apply](ThemeMode) { apply(); });
}
