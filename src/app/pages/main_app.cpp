#include "main_app.h"

#include "engine/navigator.h"
#include "engine/registry.h"
#include "service/global_service.h"
#include "translation/my_translations.h"
#include "uitls/color_utils.h"
#include "uitls/theme_manager.h"

#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

namespace {
// The first screen until the home page arrives: the product name and the connection status.
QWidget *homeScreen(QLabel *&status) {
    auto *home = new QWidget;
    auto *layout = new QVBoxLayout(home);
    layout->addStretch();
    auto *title = new QLabel(tr("Ostrel"), home);
    title->setObjectName("title");
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPointSize(28);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    status = new QLabel(home);
    status->setObjectName("status");
    status->setAlignment(Qt::AlignCenter);
    layout->addWidget(status);
    layout->addStretch();
    return home;
}
} // namespace

MainApp::MainApp(QWidget *parent) : QWidget(parent), navigator_(new Navigator(this)) {
    window()->setWindowTitle(tr("Ostrel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigator_);
    navigator_->setRoot(homeScreen(status_));
    setAutoFillBackground(true);

    if (auto *theme = ThemeManager::to()) theme->themeMode.subscribe(this, [this](ThemeMode) { applyTheme(); });
    if (auto *global = ServiceRegistry::instance().find<GlobalService>()) {
        status_->setText(global->connectionStatus.value());
        global->connectionStatus.subscribe(this, [this](const QString &status) { status_->setText(status); });
    }
    applyTheme();
}

void MainApp::applyTheme() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ColorUtils::bgColor());
    palette.setColor(QPalette::WindowText, ColorUtils::fontColor());
    palette.setColor(QPalette::Base, ColorUtils::surfaceColor());
    palette.setColor(QPalette::Highlight, ColorUtils::priColor());
    setPalette(palette);
    status_->setStyleSheet(QStringLiteral("color: %1;").arg(ColorUtils::secondaryFontColor().name()));
}
