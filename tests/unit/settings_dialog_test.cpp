/*
 * Exercises the advanced settings dialog over a fixed 550 by 750 window, under a virtual clock so
 * each one-second advance finishes animations and timers without real waiting. SetUp loads
 * preferences before registering the ThemeManager, so the manager can read a stored choice. It
 * also pins the system appearance to light, so any dark result must come from the chosen mode.
 * open() shows the dialog and advances past its animation, and newestDialog finds what the dialog
 * opens on top of itself. SetUp and TearDown both clear the loading overlay, so a toast left from
 * another test cannot satisfy or spoil a toast check here.
 */
#include "app_test_env.h"

#include "component/sp_util.h"
#include "engine/clock.h"
#include "engine/loading_overlay.h"
#include "engine/registry.h"
#include "pages/view/advanced_settings_dialog.h"
#include "scripted_core.h"
#include "service/global_service.h"
#include "service/proxy_node_controller.h"
#include "translation/my_translations.h"
#include "uitls/cache_utils.h"
#include "uitls/color_utils.h"
#include "uitls/theme_manager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPushButton>

using namespace std::chrono_literals;

namespace {
class SettingsDialogTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        registerPlugins();
        clock = &useVirtualClock();
        runSync(SpUtil::getInstance());
        ColorUtils::setSystemAppearance([] { return false; });
        theme = &ServiceRegistry::instance().put(std::make_unique<ThemeManager>());
        window.resize(550, 750);
        window.show();
        LoadingOverlay::instance().dismiss();
    }
    void TearDown() override {
        LoadingOverlay::instance().dismiss();
        AppTest::TearDown();
    }

    QDialog *open() {
        QDialog *dialog = AdvancedSettingsDialog::show(&window);
        clock->advance(1s); // the opening animation
        return dialog;
    }
    // Theme buttons are found by object name plus the mode's integer value, so the dialog's names
    // and the ThemeMode numbering must agree; a mismatch returns null.
    static QAbstractButton *option(QDialog *dialog, ThemeMode mode) {
        return dialog->findChild<QAbstractButton *>(QStringLiteral("themeOption%1").arg(int(mode)));
    }
    // The dialog that opened last over the window, other than `except`.
    QDialog *newestDialog(const QDialog *except) const {
        // Returns null when no other dialog is visible; among several, the last one findChildren
        // yields is kept.
        QDialog *found = nullptr;
        for (QDialog *dialog : window.findChildren<QDialog *>())
            if (dialog != except && dialog->isVisible()) found = dialog;
        return found;
    }

    VirtualClock *clock = nullptr;
    ThemeManager *theme = nullptr;
    QWidget window;
};
} // namespace

TEST_F(SettingsDialogTest, ThemeOptionsSetTheModeAndHighlightTheCurrentOne) {
    QDialog *dialog = open();
    const ThemeMode modes[] = {ThemeMode::light, ThemeMode::dark, ThemeMode::system};
    // Dark is chosen twice in a row, so clicking the option already checked must leave it checked
    // and the mode unchanged.
    for (ThemeMode chosen : {ThemeMode::dark, ThemeMode::dark, ThemeMode::light, ThemeMode::system, ThemeMode::dark}) {
        SCOPED_TRACE(int(chosen));
        option(dialog, chosen)->click();
        // The mode changes asynchronously, so the test polls for it before reading the buttons.
        ASSERT_TRUE(waitUntil([&] { return theme->themeMode.value() == chosen; }));
        for (ThemeMode mode : modes) EXPECT_EQ(option(dialog, mode)->isChecked(), mode == chosen) << int(mode);
        EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
    }
    EXPECT_TRUE(ColorUtils::_isDarkMode()) << "dark at once, though the system is light";
    EXPECT_EQ(SpUtil::getData<qint64>(PrefKey::themeMode), int(ThemeMode::dark));

    // After a restart the stored choice is the one highlighted.
    reopenPreferences();
    // Resetting the registry and reloading preferences imitates a restart; the new manager is
    // built with system, yet the stored dark must win, and it arrives asynchronously.
    ServiceRegistry::instance().reset();
    runSync(SpUtil::getInstance());
    theme = &ServiceRegistry::instance().put(std::make_unique<ThemeManager>(ThemeMode::system));
    ASSERT_TRUE(waitUntil([&] { return theme->themeMode.value() == ThemeMode::dark; }));
    QDialog *again = open();
    // The reopened dialog must check the stored mode, not the one the manager was built with.
    EXPECT_TRUE(option(again, ThemeMode::dark)->isChecked());
    EXPECT_FALSE(option(again, ThemeMode::system)->isChecked());
}

TEST_F(SettingsDialogTest, NetworkResetAsksFirstThenDisconnectsAndForgetsTheConfiguration) {
    auto &global = ServiceRegistry::instance().put(std::make_unique<GlobalService>());
    auto fake = std::make_unique<ScriptedCore>(global);
    // The reference to the scripted core is taken before ownership moves into the global service,
    // so its counters can still be read afterwards.
    ScriptedCore &core = *fake;
    global.coreService = std::move(fake);
    ProxyNode node;
    node.source = QStringLiteral("JP");
    auto &nodes = ServiceRegistry::instance().put(std::make_unique<ProxyNodeController>(QList<ProxyNode>{node}));
    // A configuration is stored first so that its removal by the reset can be checked.
    runSync(CacheUtils::setCurrentConfig("{\"outbounds\":[]}"));
    core.setSystemProxy(); // connected

    QDialog *dialog = open();
    auto *reset = dialog->findChild<QPushButton *>("resetNetworkButton");
    reset->click();
    clock->advance(1s);
    QDialog *confirm = newestDialog(dialog);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->objectName(), "ConfirmReset");
    // Cancelling must leave everything as it was: no toast and still connected.
    confirm->findChild<QPushButton *>("cancelButton")->click();
    clock->advance(1s);
    EXPECT_EQ(LoadingOverlay::instance().currentToast(), QString()) << "cancel shows nothing";
    EXPECT_TRUE(global.isConnected.value());

    reset->click();
    clock->advance(1s);
    newestDialog(dialog)->findChild<QPushButton *>("confirmButton")->click();
    clock->advance(1s); // the confirmation closes and the reset begins
    // The reset runs asynchronously after the confirmation closes; once the core has been asked to
    // clear the proxy, one more second lets its stop complete.
    ASSERT_TRUE(waitUntil([&] { return core.clears > 0; }));
    clock->advance(1s); // the core's stop
    ASSERT_TRUE(waitUntil([&] { return !LoadingOverlay::instance().currentToast().isEmpty(); }));
    // The toast is compared with tr's result for the same key, so the check holds in whichever
    // locale the environment shows.
    EXPECT_EQ(LoadingOverlay::instance().currentToast(), tr("网络设置已重置"));
    EXPECT_FALSE(global.isConnected.value());
    EXPECT_EQ(core.stops, 1);
    // Clears are bounded only from below, so the reset may clear the proxy more than once.
    EXPECT_GE(core.clears, 1) << "the desktop proxy is restored through the core service";
    EXPECT_FALSE(CacheUtils::getCurrentConfig().has_value());
    EXPECT_TRUE(nodes.nodes().isEmpty());
    EXPECT_TRUE(dialog->isVisible());
}
