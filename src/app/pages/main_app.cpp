/*
 * Builds the window root: a margin-free layout that holds the navigator with the main page as its
 * first screen, and a palette set from the theme colours at construction and again on each
 * theme-mode change.
 */
#include "main_app.h"

#include "engine/navigator.h"
#include "pages/main_page_pc.h"
#include "translation/my_translations.h"
#include "uitls/color_utils.h"
#include "uitls/theme_manager.h"

#include <QPalette>
#include <QVBoxLayout>

MainApp::MainApp(QWidget *parent) : QWidget(parent), navigator_(new Navigator(this)), mainPage_(new MainPagePC) {
    setObjectName(QStringLiteral("MainApp"));
    window()->setWindowTitle(::tr(QStringLiteral("Ostrel")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigator_);
    navigator_->setRoot(mainPage_);
    setAutoFillBackground(true);
    // With no theme manager there is no subscription, but the palette is still applied once below.
    if (auto *theme = ThemeManager::to()) theme->themeMode.subscribe(this, [this](ThemeMode) { applyTheme(); });
    applyTheme();
}

// Only these four roles change; every other role keeps its value from the widget's current
// palette.
void MainApp::applyTheme() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ColorUtils::bgColor());
    palette.setColor(QPalette::WindowText, ColorUtils::fontColor());
    palette.setColor(QPalette::Base, ColorUtils::surfaceColor());
    palette.setColor(QPalette::Highlight, ColorUtils::priColor());
    setPalette(palette);
}
