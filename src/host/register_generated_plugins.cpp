/*
 * Registers one shared instance of each desktop plug-in implementation under its interface type
 * and its own registrar name. Only the window manager gets a constructor argument, the host
 * window.
 */
#include "register_generated_plugins.h"

#include "engine/plugin_registry.h"
#include "engine/plugins/desktop_plugins.h"
#include "engine/window_manager.h"

namespace {
// Implementation is built with `args` forwarded to its constructor, then stored under Interface.
// `name` is read as Latin-1.
template <class Interface, class Implementation, class... Args>
void add(PluginRegistry &registry, const char *name, Args &&...args) {
    registry.registrarForPlugin(QString::fromLatin1(name))
        .add<Interface>(std::make_shared<Implementation>(std::forward<Args>(args)...));
}
} // namespace

void RegisterGeneratedPlugins(PluginRegistry &registry, QWidget *window) {
    add<ConnectivityPlugin, NetworkConnectivityPlugin>(registry, "NetworkConnectivityPlugin");
    add<ReviewPlugin, UnavailableReviewPlugin>(registry, "ReviewPlugin");
    add<PackageInfoPlugin, ApplicationPackageInfoPlugin>(registry, "PackageInfoPlugin");
    add<PathProviderPlugin, StandardPathProviderPlugin>(registry, "PathProviderPlugin");
    add<SystemProxyPlugin, DesktopSystemProxyPlugin>(registry, "SystemProxyPlugin");
    add<ScreenInfoPlugin, DesktopScreenInfoPlugin>(registry, "ScreenInfoPlugin");
    add<PreferencesPlugin, FilePreferencesPlugin>(registry, "PreferencesPlugin");
    add<AppleSignInPlugin, UnavailableAppleSignInPlugin>(registry, "AppleSignInPlugin");
    add<TrayPlugin, SystemTrayPlugin>(registry, "TrayPlugin");
    add<UrlLauncherPlugin, DesktopUrlLauncherPlugin>(registry, "UrlLauncherPlugin");
    // Registered last and the only one given the window. Its registrar name differs from its type
    // name.
    add<WindowManager, WindowManager>(registry, "WindowManagerPlugin", window);
}
