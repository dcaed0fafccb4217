/*
 * Checks start-up: the order in which initAppService puts services into the registry, how
 * setWindow sizes and places the main window whatever state it was left in, and how status
 * messages posted to the core's port become connection state. SetUp registers screen-info and
 * window-manager plugins bound to a fresh top-level widget. TearDown runs the base teardown before
 * destroying that widget.
 */
#include "app_test_env.h"

#include "component/sp_util.h"
#include "core_generated_bindings/native_port.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/desktop_plugins.h"
#include "engine/registry.h"
#include "engine/window_manager.h"
#include "main.h"
#include "service/global_service.h"
#include "service/sing_box_service_pc.h"
#include "service/proxy_node_controller.h"
#include "service/user_controller.h"
#include "uitls/theme_manager.h"

#include <QWidget>

#include <thread>

namespace {
class StartupTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        registerPlugins();
        window = std::make_unique<QWidget>();
        PluginRegistry::instance().registrarForPlugin("ScreenInfoPlugin").add<ScreenInfoPlugin>(std::make_shared<DesktopScreenInfoPlugin>());
        PluginRegistry::instance().registrarForPlugin("WindowManagerPlugin").add<WindowManager>(std::make_shared<WindowManager>(window.get()));
    }
    void TearDown() override {
        AppTest::TearDown();
        window.reset();
    }
    std::unique_ptr<QWidget> window;
};

// Records which services are visible at the moment each one finishes its init.
struct Probe {
    // One four-character snapshot per poll, in the order T, U, G, P: a letter for each of
    // ThemeManager, UserController, GlobalService and ProxyNodeController that is registered, and
    // a dash for each that is not.
    QStringList seen;
    void record() {
        auto &r = ServiceRegistry::instance();
        seen.append(QStringLiteral("%1%2%3%4")
                        .arg(r.find<ThemeManager>() ? "T" : "-")
                        .arg(r.find<UserController>() ? "U" : "-")
                        .arg(r.find<GlobalService>() ? "G" : "-")
                        .arg(r.find<ProxyNodeController>() ? "P" : "-"));
    }
};
} // namespace

TEST_F(StartupTest, ServicesAreRegisteredInSequenceEachAfterItsInit) {
    Probe probe;
    bool done = false;
    // The coroutine lambda captures nothing and takes the flag as a parameter, because parameters
    // are copied into the coroutine frame while captures would live in the lambda temporary that
    // dies at the end of this statement; the task itself stays alive in startup.
    auto startup = [](bool *finished) -> QCoro::Task<> {
        co_await initAppService();
        *finished = true;
    }(&done);
    // Watch what is visible while start-up runs: each service appears only after the ones before it,
    // and the global service only once its init (which creates the core service) has finished.
    bool globalSeenWithoutCore = false;
    ASSERT_TRUE(waitUntil([&] {
        probe.record();
        // Flags any poll at which GlobalService is already registered but its core service is not
        // yet set.
        if (auto *global = ServiceRegistry::instance().find<GlobalService>(); global && !global->coreService)
            globalSeenWithoutCore = true;
        return done;
    }));
    // removeDuplicates keeps the first occurrence of each snapshot in order, so T---, T---, TU--
    // becomes T---, TU--; each remaining snapshot must be one of the prefixes, so registering G
    // before U would give T-G- and fail.
    probe.seen.removeDuplicates();
    const QStringList sequence{"T---", "TU--", "TUG-", "TUGP"};
    for (const QString &snapshot : probe.seen) EXPECT_TRUE(sequence.contains(snapshot)) << snapshot.toStdString();
    EXPECT_EQ(probe.seen.last(), "TUGP");
    EXPECT_FALSE(globalSeenWithoutCore);
    auto &registry = ServiceRegistry::instance();
    // After start-up nothing is loaded yet: no nodes, no login, and the status reads Stopped.
    EXPECT_TRUE(registry.get<ProxyNodeController>().nodes().isEmpty());
    EXPECT_FALSE(registry.get<UserController>().isLogin);
    EXPECT_EQ(registry.get<GlobalService>().connectionStatus.value(), "Stopped");
}

TEST_F(StartupTest, WindowOpensAtFixedSizeCentredWhateverItsLastState) {
    // The window is first given a wrong size and each state, minimized and full screen included,
    // so setWindow must clear the state and restore the fixed size every time.
    for (const Qt::WindowState state : {Qt::WindowNoState, Qt::WindowMaximized, Qt::WindowMinimized, Qt::WindowFullScreen}) {
        SCOPED_TRACE(state);
        window->resize(900, 300);
        window->setWindowState(state);
        runSync(setWindow());
        // Only the three size states are masked, so another flag such as active may remain.
        EXPECT_EQ(window->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen), 0);
        EXPECT_EQ(window->size(), QSize(550, 750));
        EXPECT_EQ(window->minimumSize(), QSize(550, 750)) << "the user cannot resize it";
        EXPECT_EQ(window->maximumSize(), QSize(550, 750));
        EXPECT_TRUE(window->isVisible());
        const QRect area = DesktopScreenInfoPlugin().availableGeometry(window.get());
        // The centre is measured against the same available geometry the plugin reports, with up
        // to four pixels of Manhattan distance allowed for rounding.
        EXPECT_LE((window->geometry().center() - area.center()).manhattanLength(), 4);
    }
}

TEST_F(StartupTest, StatusMessagesDriveTheConnectionState) {
    GlobalService global;
    // listenCoreConnection creates the core service, which is why the pointer is checked before
    // anything subscribes.
    runSync(global.listenCoreConnection());
    ASSERT_NE(global.coreService, nullptr);

    QStringList statusChanges;
    QList<bool> connectedChanges;
    global.connectionStatus.subscribe(&global, [&](const QString &s) { statusChanges.append(s); });
    global.isConnected.subscribe(&global, [&](bool c) { connectedChanges.append(c); });

    // Posted from another thread, as the core does; they must arrive in order on this loop.
    const std::int64_t portId = dynamic_cast<SingBoxServicePc &>(*global.coreService).statusPort();
    ASSERT_NE(portId, 0);
    const char *messages[] = {R"({"status":"Starting"})", R"({"status":"Started"})", R"({"status":"Started"})",
                              R"({"other":1})",            R"({"status":null})",    R"({"status":"Stopping"})",
                              R"({"status":"Stopped"})"};
    // All seven messages are posted and the thread is joined before the loop runs, so the order of
    // delivery on this thread depends on the order of posting alone.
    std::thread poster([&] {
        for (const char *m : messages) ASSERT_TRUE(ReceivePort::post(portId, m));
    });
    poster.join();
    // Waiting for four changes and then processing events once more lets an unexpected fifth
    // change show up in the comparison.
    ASSERT_TRUE(waitUntil([&] { return statusChanges.size() >= 4; }));
    QCoreApplication::processEvents();
    // Seven messages yield four changes: the second Started repeats the current value, and the
    // messages with no status key or a null status are ignored; isConnected turns true once and
    // back to false once.
    EXPECT_EQ(statusChanges, (QStringList{"Starting", "Started", "Stopping", "Stopped"})) << "repeats and empties change nothing";
    EXPECT_EQ(connectedChanges, (QList<bool>{true, false}));
}
