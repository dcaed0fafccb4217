/*
 * Drives the tray controller against a recording tray plugin, a window manager over a plain widget
 * and a scripted core service, with the engine clock made virtual. SetUp registers every fake
 * before the controller's init at its end. Tests then flip the global connection flag or trigger
 * menu actions by row. They check that the controller's menu model, the QMenu handed to the tray
 * and the icon path all agree. Rows follow expectedMenu: 0 is the status label, 2 the Start
 * checkbox, 4 Open and 5 Quit.
 */
#include "app_test_env.h"

#include "engine/clock.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/plugins.h"
#include "engine/registry.h"
#include "engine/window_manager.h"
#include "main.h"
#include "scripted_core.h"
#include "service/global_service.h"
#include "tray_controller.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {
using Kind = TrayMenuItem::Kind;

// A tray that keeps what it is given and lets the test send icon events.
class RecordingTray final : public TrayPlugin {
public:
    [[nodiscard]] bool isAvailable() const override { return true; }
    void setIcon(const QString &imagePath) override { icon = imagePath; }
    void setToolTip(const QString &text) override { toolTip = text; }
    // Takes ownership of the menu it is given; a new menu deletes the one held before, so a
    // pointer to an earlier menu must not be kept.
    void setContextMenu(QMenu *next) override { menu.reset(next); }
    [[nodiscard]] QMenu *contextMenu() const override { return menu.get(); }
    // Only counts; no menu opens, so tests check popUps instead.
    void popUpContextMenu() override { ++popUps; }
    // Keeps the controller's event callback so a test can call send with names like "click" as if
    // the icon were used; the object argument is ignored.
    void onEvent(QObject *, std::function<void(const QString &)> fn) override { send = std::move(fn); }

    QString icon;
    QString toolTip;
    std::unique_ptr<QMenu> menu;
    int popUps = 0;
    std::function<void(const QString &)> send;
};

// What the tray's real menu shows, read back from its actions.
QList<TrayMenuItem> shown(const QMenu &menu) {
    QList<TrayMenuItem> items;
    // Separators carry no text or state; checkable actions map to Checkbox and others to Label,
    // each with its enabled and checked state, so the result compares equal to the controller's
    // own model.
    for (const QAction *action : menu.actions()) {
        if (action->isSeparator()) items.append({Kind::Separator, {}, false, false});
        else
            items.append({action->isCheckable() ? Kind::Checkbox : Kind::Label, action->text(), action->isEnabled(),
                          action->isChecked()});
    }
    return items;
}

// The rows are: disabled status label, separator, Start checkbox (checked when connected),
// separator, Open, Quit. The row numbers the tests click come from this order.
QList<TrayMenuItem> expectedMenu(bool connected) {
    return {
        {Kind::Label, connected ? "Starting" : "Stopped", false, false},
        {Kind::Separator, {}, false, false},
        {Kind::Checkbox, "Start", true, connected},
        {Kind::Separator, {}, false, false},
        {Kind::Label, "Open", true, false},
        {Kind::Label, "Quit", true, false},
    };
}

class TrayControllerTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        registerPlugins();
        // The registrar receives the shared pointer; the test keeps only a raw pointer for
        // inspection.
        auto recording = std::make_shared<RecordingTray>();
        tray = recording.get();
        // window is a QPointer, so it reads null once the widget is destroyed elsewhere, as the
        // quit test checks.
        window = new QWidget;
        auto &plugins = PluginRegistry::instance();
        plugins.registrarForPlugin("TrayPlugin").add<TrayPlugin>(recording);
        plugins.registrarForPlugin("WindowManagerPlugin").add<WindowManager>(std::make_shared<WindowManager>(window.data()));
        global = &ServiceRegistry::instance().put(std::make_unique<GlobalService>());
        auto scripted = std::make_unique<ScriptedCore>(*global);
        core = scripted.get();
        global->coreService = std::move(scripted);
        // With a virtual clock, work that waits on the engine clock moves on only when a test
        // advances it.
        clock = &useVirtualClock();
        TrayController::getInstance().init();
    }
    void TearDown() override {
        AppTest::TearDown();
        // If the quit test already destroyed the window, data() is null and the delete does
        // nothing.
        delete window.data();
    }

    // Clicks a row of the tray's menu and lets the work it starts finish, moving the engine clock on.
    void click(int row, const std::function<bool()> &done) {
        ASSERT_TRUE(tray->menu);
        tray->menu->actions().at(row)->trigger();
        // Up to 100 rounds: each waits up to 20 ms of real time for done, and only if that fails
        // advances the clock by 100 ms, so at most 10 s of engine time passes before the final
        // assert.
        for (int step = 0; step < 100 && !done(); ++step)
            if (!waitUntil(done, 20)) clock->advance(100ms);
        ASSERT_TRUE(done());
    }
    void expectMenu(bool connected) {
        // The model, the real menu and the icon are checked against one expectation, so updating
        // one without the others fails.
        EXPECT_EQ(TrayController::getInstance().menu(), expectedMenu(connected));
        ASSERT_TRUE(tray->menu);
        EXPECT_EQ(shown(*tray->menu), expectedMenu(connected));
        EXPECT_EQ(tray->icon, TrayController::iconPath(connected));
    }

    RecordingTray *tray = nullptr;
    QPointer<QWidget> window;
    GlobalService *global = nullptr;
    ScriptedCore *core = nullptr;
    VirtualClock *clock = nullptr;
};
} // namespace

TEST_F(TrayControllerTest, MenuAndIconFollowTheConnectionFlag) {
    EXPECT_EQ(tray->toolTip, "Pellion");
    expectMenu(false);
    global->isConnected.set(true); // connected from the home screen
    expectMenu(true);
    global->isConnected.set(false);
    expectMenu(false);
    // The icons must differ, or the icon checks in expectMenu would pass whatever the flag.
    EXPECT_NE(TrayController::iconPath(true), TrayController::iconPath(false));
}

TEST_F(TrayControllerTest, StartConnectsThenDisconnectsThroughTheCoreService) {
    // The first click on the Start box connects; the second, on the now-checked box, disconnects,
    // and starts staying 1 shows no reconnect.
    click(2, [&] { return core->starts == 1; });
    expectMenu(true);
    EXPECT_EQ(global->connectionStatus.value(), "Started");

    click(2, [&] { return core->stops == 1; });
    expectMenu(false);
    EXPECT_EQ(core->starts, 1);
    EXPECT_EQ(global->connectionStatus.value(), "Stopped");
}

TEST_F(TrayControllerTest, AFailedConnectLeavesTheBoxUncheckedWithoutAMessage) {
    // Both ways a start can fail: returning false and throwing. Each round waits for one more
    // start call than before and expects the box left unchecked.
    const std::function<bool()> failures[] = {
        [] { return false; },
        []() -> bool { throw std::runtime_error("library not initialised"); },
    };
    for (const auto &failure : failures) {
        core->onStart = failure;
        const int before = core->starts;
        click(2, [&] { return core->starts == before + 1; });
        expectMenu(false);
        EXPECT_FALSE(global->isConnected.value());
    }
}

TEST_F(TrayControllerTest, AStartClickWhileTheLastOneIsStillAtWorkIsIgnored) {
    click(2, [&] { return core->starts == 1; });
    // The disconnect waits on the engine clock; a second click meanwhile must not start anything.
    tray->menu->actions().at(2)->trigger();
    // clears reaching 1 shows the disconnect is under way, but its stop still waits on the clock,
    // which is not advanced until below.
    ASSERT_TRUE(waitUntil([&] { return core->clears == 1; }));
    // This click lands while the disconnect is in progress; processEvents runs anything it queued.
    tray->menu->actions().at(2)->trigger();
    QCoreApplication::processEvents();
    expectMenu(false);
    // One second lets the waiting stop finish; starts and stops both at 1 show the middle click
    // started nothing.
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return core->stops == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(core->starts, 1);
    EXPECT_EQ(core->stops, 1);
    expectMenu(false);
}

TEST_F(TrayControllerTest, IconClicksAndOpenShowTheWindowAndTheMenu) {
    window->hide();
    // Right-click only pops the menu, double-click does nothing, and a plain click both shows the
    // window and pops the menu, taking popUps from 1 to 2.
    tray->send("right-click");
    EXPECT_EQ(tray->popUps, 1);
    EXPECT_FALSE(window->isVisible());
    tray->send("double-click");
    EXPECT_EQ(tray->popUps, 1);
    tray->send("click");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(tray->popUps, 2);

    window->hide();
    // Row 4 is Open; done once the hidden window is visible again.
    click(4, [&] { return window->isVisible(); });
}

TEST_F(TrayControllerTest, QuitWhileConnectedClearsTheSystemProxyBeforeTheWindowCloses) {
    // Records how far the disconnect had gone when the window got its close request.
    struct CloseProbe : QObject {
        ScriptedCore *core = nullptr;
        int clearsAtClose = -1;
        bool connectedAtClose = true;
        GlobalService *global = nullptr;
        // Returns false so Close still reaches the window; clearsAtClose stays -1 until Close
        // arrives, which is what the Quit click waits on.
        bool eventFilter(QObject *, QEvent *event) override {
            if (event->type() == QEvent::Close) {
                clearsAtClose = core->clears;
                connectedAtClose = global->isConnected.value();
            }
            return false;
        }
    } probe;
    probe.core = core;
    probe.global = global;
    window->show();
    window->installEventFilter(&probe);
    // beforeQuit becomes the window manager's quit handler, so Quit runs the application's own
    // shutdown path.
    PluginRegistry::instance().find<WindowManager>()->setQuitHandler(beforeQuit);
    // Connect first so Quit has a disconnect to do.
    click(2, [&] { return global->isConnected.value(); });

    click(5, [&] { return probe.clearsAtClose >= 0; });
    // Runs pending deleteLater calls, so a window scheduled for deletion is destroyed and the
    // QPointer reads null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()); // destroyed, which ends the application
    EXPECT_EQ(core->stops, 1);
    // At least one proxy clear and a cleared flag at close show the disconnect finished before the
    // window closed.
    EXPECT_GE(probe.clearsAtClose, 1);
    EXPECT_FALSE(probe.connectedAtClose);
}
