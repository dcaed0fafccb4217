/*
 * Drives the tray icon and its menu from GlobalService's connection flag. Each flag change, and
 * each Start click, rebuilds the menu_ model and a fresh QMenu for the tray plugin. Start runs
 * start or stop on the core service in a detached task, with busy_ keeping clicks from
 * overlapping. Open and Quit go to the window manager plugin. Both plugins are looked up on each
 * use and may be absent; the menu model is still built then, but nothing is shown.
 */
#include "tray_controller.h"

#include "engine/async.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/plugins.h"
#include "engine/registry.h"
#include "engine/window_manager.h"
#include "service/core_service.h"
#include "service/global_service.h"
#include "translation/my_translations.h"
#include "uitls/log.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include <stdexcept>

namespace {
TrayPlugin *trayPlugin() { return PluginRegistry::instance().find<TrayPlugin>(); }

WindowManager *windowManager() { return PluginRegistry::instance().find<WindowManager>(); }

void showWindow() {
    if (WindowManager *window = windowManager()) {
        window->show();
        window->focus();
    }
}
} // namespace

TrayController &TrayController::getInstance() {
    auto &registry = ServiceRegistry::instance();
    // Returns the registered instance, or creates one and hands its ownership to the registry.
    if (auto *tray = registry.find<TrayController>()) return *tray;
    return registry.put(std::make_unique<TrayController>());
}

QString TrayController::iconPath(bool connected) {
    return connected ? QStringLiteral(":/assets/images/icon.svg") : QStringLiteral(":/assets/images/icon_stopped.svg");
}

GlobalService &TrayController::global() const { return ServiceRegistry::instance().get<GlobalService>(); }

void TrayController::init() {
    // Each flag change rebuilds the whole menu with the new value.
    global().isConnected.subscribe(this, [this](const bool &connected) { _menuReset(connected); });
    if (TrayPlugin *tray = trayPlugin()) {
        tray->setToolTip(QStringLiteral("Pellion"));
        tray->onEvent(this, [this](const QString &event) { onTrayEvent(event); });
    }
    // Built once now so the tray has a menu before the flag first changes.
    _menuReset(global().isConnected.value());
}

void TrayController::onTrayEvent(const QString &event) {
    TrayPlugin *tray = trayPlugin();
    if (!tray) return;
    if (event == QLatin1String("click")) {
        showWindow();
        // A left click shows the window and also opens the menu.
        tray->popUpContextMenu();
    } else if (event == QLatin1String("right-click")) {
        tray->popUpContextMenu();
    }
}

void TrayController::_menuReset(bool connected) {
    // The status label and the icon read the flag at this moment; only the checkbox uses
    // `connected`.
    const bool flag = global().isConnected.value();
    menu_ = {
        {TrayMenuItem::Kind::Label, flag ? ::tr("Starting") : ::tr("Stopped"), false, false},
        {TrayMenuItem::Kind::Separator, {}, false, false},
        {TrayMenuItem::Kind::Checkbox, ::tr("Start"), true, connected},
        {TrayMenuItem::Kind::Separator, {}, false, false},
        {TrayMenuItem::Kind::Label, ::tr("Open"), true, false},
        {TrayMenuItem::Kind::Label, ::tr("Quit"), true, false},
    };
    TrayPlugin *tray = trayPlugin();
    if (!tray) return;

    auto *menu = new QMenu;
    // Separators get entries too, so indices in `actions` match rows of menu_: 2 is Start, 4 Open,
    // 5 Quit.
    QList<QAction *> actions;
    for (const TrayMenuItem &item : menu_) {
        if (item.kind == TrayMenuItem::Kind::Separator) {
            actions.append(menu->addSeparator());
            continue;
        }
        QAction *action = menu->addAction(item.text);
        action->setEnabled(item.enabled);
        action->setCheckable(item.kind == TrayMenuItem::Kind::Checkbox);
        action->setChecked(item.checked);
        actions.append(action);
    }
    // Queued: the work may rebuild the menu, which deletes the action that is still signalling.
    connect(actions[2], &QAction::triggered, this, [this] { detach(onStartClicked()); }, Qt::QueuedConnection);
    connect(actions[4], &QAction::triggered, this, &TrayController::onOpenClicked, Qt::QueuedConnection);
    connect(actions[5], &QAction::triggered, this, [this] { detach(onQuitClicked()); }, Qt::QueuedConnection);
    tray->setContextMenu(menu);
    tray->setIcon(iconPath(flag));
}

QCoro::Task<> TrayController::onStartClicked() {
    if (busy_) {
        // The previous click is still at work: this one only puts the box back as it was.
        _menuReset(global().isConnected.value());
        co_return;
    }
    // Set before the first await and cleared only after it, so a click during start or stop takes
    // the branch above.
    busy_ = true;
    // Lets the code below tell whether the controller was destroyed while the core call was
    // awaited.
    const QPointer<TrayController> self(this);
    CoreService *core = global().coreService.get();
    // The checkbox as last built decides the action: checked means connected, so this click
    // disconnects.
    const bool checked = menu_.value(2).checked;
    try {
        // A missing core goes through the same catch: it is logged and the menu is rebuilt.
        if (!core) throw std::logic_error("no core service");
        if (checked) co_await core->stop();
        else co_await core->start();
    } catch (const std::exception &e) {
        // The flag stays as it was and the rebuilt menu shows it; the tray shows no message.
        log().error(QStringLiteral("tray %1 failed: %2").arg(checked ? "disconnect" : "connect", QString::fromUtf8(e.what())));
    }
    // After destruction, busy_ and the menu are not touched.
    if (!self) co_return;
    busy_ = false;
    // Rebuilt from the flag even after a failure, which replaces the checkbox state Qt toggled on
    // the click.
    _menuReset(global().isConnected.value());
}

void TrayController::onOpenClicked() { showWindow(); }

QCoro::Task<> TrayController::onQuitClicked() {
    // The window layer runs the application's quit work (disconnect, clear the system proxy) first.
    if (WindowManager *window = windowManager()) co_await window->quit();
}
