/*
 * Gives each AppTest a fresh home folder, pointed to by HOME and the XDG variables. Before each
 * test it clears the service and plugin registries, closes the preference store, resets the
 * credential backend, and fixes appearance and locale. TearDown clears the registries again and
 * puts back a real clock if useVirtualClock installed a virtual one. reopenPreferences closes the
 * store and registers the plugins again, so the next open rereads the file. waitUntil polls a
 * condition while running the Qt event loop.
 */
#include "app_test_env.h"

#include "component/credential_store.h"
#include "component/sp_util.h"
#include "engine/clock.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/desktop_plugins.h"
#include "engine/registry.h"
#include "translation/my_translations.h"
#include "uitls/color_utils.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

void AppTest::SetUp() {
    home_ = std::make_unique<QTemporaryDir>();
    // A fatal failure here means the test body is not run.
    ASSERT_TRUE(home_->isValid());
    qputenv("HOME", home_->path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home_->path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home_->path() + "/data").toUtf8());
    // Desktop proxy settings a started core changes land in this test's own folder.
    qputenv("GSETTINGS_BACKEND", "keyfile");
    ServiceRegistry::instance().reset();
    PluginRegistry::instance().reset();
    SpUtil::close();
    CredentialStore::instance().resetBackend();
    // The appearance callback always answers false, so results do not depend on the host's
    // setting.
    ColorUtils::setSystemAppearance([] { return false; });
    MyTranslations::setCurrentLocale(QLocale("en_US"));
}

void AppTest::TearDown() {
    ServiceRegistry::instance().reset();
    PluginRegistry::instance().reset();
    SpUtil::close();
    if (virtualClock_) Clock::install(std::make_unique<RealClock>());
    // Handles events still queued so they do not spill into the next test.
    QCoreApplication::processEvents();
}

void AppTest::registerPlugins() {
    auto &plugins = PluginRegistry::instance();
    plugins.registrarForPlugin("PathProviderPlugin").add<PathProviderPlugin>(std::make_shared<StandardPathProviderPlugin>());
    plugins.registrarForPlugin("PreferencesPlugin").add<PreferencesPlugin>(std::make_shared<FilePreferencesPlugin>());
    plugins.registrarForPlugin("SystemProxyPlugin").add<SystemProxyPlugin>(std::make_shared<DesktopSystemProxyPlugin>());
}

void AppTest::reopenPreferences() {
    SpUtil::close();
    // The registry is emptied before the plugins are registered again.
    PluginRegistry::instance().reset();
    registerPlugins();
}

VirtualClock &AppTest::useVirtualClock() {
    auto clock = std::make_unique<VirtualClock>();
    // The reference is taken before ownership moves into Clock::install.
    VirtualClock &ref = *clock;
    Clock::install(std::move(clock));
    virtualClock_ = true;
    return ref;
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        // Each round handles events for at most 20 ms before checking done again, against a
        // real-time deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

