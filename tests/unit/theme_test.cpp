/*
 * Checks how ColorUtils decides between dark and light from the registered ThemeManager's mode and
 * the system appearance. It also checks how the chosen mode is stored in preferences and read back
 * after a restart. setSystemDark installs the provider that ColorUtils asks for the system
 * appearance.
 */
#include "app_test_env.h"

#include "component/sp_util.h"
#include "engine/registry.h"
#include "uitls/cache_utils.h"
#include "uitls/color_utils.h"
#include "uitls/theme_manager.h"

namespace {
class ThemeTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        registerPlugins();
    }
    void setSystemDark(bool dark) {
        ColorUtils::setSystemAppearance([dark] { return dark; });
    }
};
} // namespace

TEST_F(ThemeTest, PaletteFollowsTheEffectiveAppearance) {
    struct Case {
        std::optional<ThemeMode> mode; // nullopt: no theme manager registered
        bool systemDark;
        bool expectDark;
    };
    // With no manager, or in system mode, the system appearance decides; dark and light override
    // it whatever the system reports.
    const Case cases[] = {
        {std::nullopt, true, true},          {std::nullopt, false, false},
        {ThemeMode::system, true, true},     {ThemeMode::system, false, false},
        {ThemeMode::dark, false, true},      {ThemeMode::light, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << (c.mode ? int(*c.mode) : -1) << " system dark " << c.systemDark);
        // The registry is cleared for each case, so a manager from the previous case cannot decide
        // this one.
        ServiceRegistry::instance().reset();
        if (c.mode) {
            // Registration loads the stored choice (none here); the mode under test is chosen after.
            ServiceRegistry::instance().put(std::make_unique<ThemeManager>()).themeMode.force(*c.mode);
        }
        setSystemDark(c.systemDark);
        EXPECT_EQ(ColorUtils::_isDarkMode(), c.expectDark);
        // Each appearance maps to one fixed background colour and one fixed shadow colour.
        EXPECT_EQ(ColorUtils::bgColor().rgba(), c.expectDark ? 0xFF232A45u : 0xFFF6F8FAu);
        EXPECT_EQ(ColorUtils::shadowColor().rgba(), c.expectDark ? 0x66000000u : 0x1A000000u);
        if (c.mode) {
            EXPECT_EQ(ThemeManager::to()->isDarkMode(), c.expectDark);
        }
    }
}

TEST_F(ThemeTest, StoredChoiceLoadsAtStartAndSurvivesARestart) {
    runSync(SpUtil::getInstance());
    // Preferences are empty here, and the test expects system even though dark is passed to the
    // constructor.
    auto &theme = ServiceRegistry::instance().put(std::make_unique<ThemeManager>(ThemeMode::dark));
    EXPECT_EQ(theme.themeMode.value(), ThemeMode::system) << "a fresh installation follows the system";

    // runSync waits until the choice has been written, so the stored value can be read at once.
    runSync(theme.setThemeMode(ThemeMode::light));
    EXPECT_EQ(SpUtil::getData<qint64>(PrefKey::themeMode), 1);

    reopenPreferences();
    ServiceRegistry::instance().reset();
    runSync(SpUtil::getInstance());
    int notified = 0;
    auto manager = std::make_unique<ThemeManager>(ThemeMode::dark);
    QObject scope;
    // Subscribing before registration counts the notifications that registration itself sends;
    // loading the stored light must notify exactly once.
    manager->themeMode.subscribe(&scope, [&](ThemeMode) { ++notified; });
    auto &restarted = ServiceRegistry::instance().put(std::move(manager));
    EXPECT_EQ(restarted.themeMode.value(), ThemeMode::light);
    EXPECT_EQ(notified, 1);
}
