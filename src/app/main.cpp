/*
 * Runs the application's start-up as coroutines on the event loop: restore any system proxy a
 * previous run left, show the window, register the services in order, then set the quit handler,
 * follow the system locale, and mount the root screen and tray. Quitting goes through beforeQuit,
 * which stops the core and then clears the system proxy. The window manager is looked up in the
 * plug-in registry each time it is needed.
 */
#include "main.h"

#include "component/sp_util.h"
#include "engine/async.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/plugins.h"
#include "engine/registry.h"
#include "engine/window_manager.h"
#include "main_pc.h"
#include "service/core_service.h"
#include "service/global_service.h"
#include "service/proxy_node_controller.h"
#include "service/review_service.h"
#include "service/user_controller.h"
#include "tray_controller.h"
#include "uitls/geo_detector.h"
#include "uitls/log.h"
#include "translation/my_translations.h"
#include "uitls/theme_manager.h"

#include <QSize>

#include <stdexcept>

namespace {
WindowManager &windowManager() {
    auto *manager = PluginRegistry::instance().find<WindowManager>();
    if (!manager) throw std::logic_error("no window manager registered");
    return *manager;
}
} // namespace

QCoro::Task<> beforeQuit() {
    auto *global = ServiceRegistry::instance().find<GlobalService>();
    // Nothing to stop when the global service or its core service does not exist yet, as when
    // quitting before start-up registered them.
    if (!global || !global->coreService) co_return;
    try {
        co_await global->coreService->stop();
    } catch (const std::exception &e) {
        log().error(QStringLiteral("stop on quit: ") + e.what());
    }
    co_await global->coreService->clearSystemProxy();
}

namespace {
// A run that died while connected left the desktop pointing at its proxy; nothing may go out through
// that dead proxy, so this comes first.
void restoreLeftOverSystemProxy() {
    auto *plugin = PluginRegistry::instance().find<SystemProxyPlugin>();
    if (!plugin) return;
    if (const std::optional<QString> error = plugin->restoreLeftOver())
        log().error("restoring the system proxy left by the last run failed: " + *error);
}
} // namespace

QCoro::Task<> setWindow() {
    WindowManager &manager = windowManager();
    WindowOptions options;
    options.size = QSize(550, 750);
    options.center = true;
    options.titleBarHidden = true;
    options.transparentBackground = false; // the root paints every pixel itself
    options.skipTaskbar = false;
    co_await manager.waitUntilReadyToShow(options);
    manager.show();
    manager.setResizable(false);
    manager.focus();
}

QCoro::Task<> initAppService() {
    auto &registry = ServiceRegistry::instance();
    // Each service is put in turn; the asynchronous ones are awaited before the next one is made.
    co_await SpUtil::getInstance();
    registry.put(std::make_unique<ThemeManager>(ThemeMode::dark));
    co_await registry.putAsync(std::make_unique<UserController>());
    co_await registry.putAsync(std::make_unique<GlobalService>());
    registry.put(std::make_unique<ProxyNodeController>());
    registry.put(std::make_unique<ReviewService>());
}

QCoro::Task<> runApp() {
    restoreLeftOverSystemProxy();
    co_await setWindow();
    co_await initAppService();
    // Geo detection runs detached; start-up goes on without waiting for it.
    detach(GeoDetector::detect(true));
    // Set only after the services are registered; beforeQuit itself returns early when
    // GlobalService is absent.
    windowManager().setQuitHandler(beforeQuit);
    MyTranslations::followSystemLocale();
    mountRoot(windowManager());
    TrayController::getInstance().init();
}

void ostrelAppMain() {
    detach(runApp());
}
