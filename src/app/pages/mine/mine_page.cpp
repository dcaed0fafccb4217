#include "mine_page.h"

#include "engine/registry.h"
#include "service/user_controller.h"
#include "uitls/color_utils.h"
#include "uitls/theme_manager.h"

#include <QLabel>
#include <QVBoxLayout>

MinePage::MinePage(QWidget *parent) : QWidget(parent), name_(new QLabel(this)) {
    setObjectName(QStringLiteral("MinePage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 40, 24, 24);
    name_->setObjectName(QStringLiteral("userName"));
    name_->setAlignment(Qt::AlignHCenter);
    name_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(name_);
    layout->addStretch();
    if (UserController *user = UserController::to()) user->userInfo.subscribe(this, [this](const UserInfo &) { showUser(); });
    if (auto *theme = ThemeManager::to()) theme->themeMode.subscribe(this, [this](ThemeMode) { showUser(); });
    showUser();
}

void MinePage::showUser() {
    const UserController *user = UserController::to();
    name_->setText(user ? user->userInfo.value().username.value_or(QString()) : QString());
    name_->setStyleSheet(QStringLiteral("color: %1; font-size: 20px; font-weight: 600;").arg(ColorUtils::fontColor().name()));
}
