/*
 * Tests GlobalService and its helpers against routes on a fake server. It covers the version check
 * that sets hasNewVersion, the version gate ServerConfig reads from the server config,
 * VersionCom's strict three-number parsing, and how connectivity changes fire LoginEvent and a
 * device sign-in. The fixture waits for the preference singleton. Each version case routes a
 * reply, sets the flag's starting value and reads the flag afterwards, so an unchanged flag shows
 * that the reply was ignored.
 */
#include "service_test_env.h"

#include "component/sp_util.h"
#include "engine/clock.h"
#include "engine/registry.h"
#include "model/events.h"
#include "service/global_service.h"
#include "service/server_config.h"
#include "service/user_controller.h"
#include "uitls/cache_utils.h"
#include "uitls/version_com.h"

namespace {
class GlobalServiceTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        runSync(SpUtil::getInstance());
    }
    GlobalService global;
};

// Wraps a list of name/val entries in the code/data body that the config endpoint answers with.
Json flags(const Json &list) { return {{"code", 0}, {"data", list}}; }
} // namespace

TEST_F(GlobalServiceTest, VersionCheckComparesNumbers) {
    struct Case {
        const char *name;
        Json reply;
        bool before;
        bool after;
    };
    // The client's own version is 1.0.3. So 1.0.10 counts as newer because 10 > 3 as numbers, even
    // though "1.0.10" sorts before "1.0.3" as text.
    const Case cases[] = {
        {"newer by number, not by text", {{"code", 0}, {"data", {{"version", "1.0.10"}}}}, false, true},
        {"same version", {{"code", 0}, {"data", {{"version", "1.0.3"}}}}, true, false},
        {"older", {{"code", 0}, {"data", {{"version", "0.9.9"}}}}, true, false},
        {"empty latest leaves the flag", {{"code", 0}, {"data", {{"version", ""}}}}, true, true},
        {"service error leaves the flag", {{"code", 3}}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        route("GET", "/v1/version/MacOS", envelope(c.reply));
        global.hasNewVersion = c.before;
        runSync(global.checkVersion());
        EXPECT_EQ(global.hasNewVersion, c.after);
    }
    EXPECT_EQ(SpUtil::getData<QString>(PrefKey::version), "1.0.3") << "the own version is stored for the headers";

    route("GET", "/v1/version/MacOS", envelope({{"code", 0}, {"data", {{"version", "1.0"}}}}));
    global.hasNewVersion = true;
    // A latest version with only two parts makes checkVersion throw VersionFormatError, and the
    // flag keeps its earlier value.
    EXPECT_THROW(runSync(global.checkVersion()), VersionFormatError);
    EXPECT_TRUE(global.hasNewVersion);
}

TEST_F(GlobalServiceTest, VersionGateAnswersFalseOnlyForOlderClients) {
    struct Case {
        const char *name;
        FakeHttpServer::Reply reply;
        bool hide;
    };
    // Only entries named with the _macos suffix count, and an entry with an empty val is skipped
    // in favour of the next one. The answer is false only when the gate is above 1.0.3, and a
    // failed request answers true.
    const Case cases[] = {
        {"gate above own version", envelope(flags({{{"name", "show_client_version_macos"}, {"val", "1.0.4"}}})), false},
        {"gate equal", envelope(flags({{{"name", "show_client_version_macos"}, {"val", "1.0.3"}}})), true},
        {"gate lower", envelope(flags({{{"name", "show_client_version_macos"}, {"val", "0.1.0"}}})), true},
        {"other flags only", envelope(flags({{{"name", "show_client_version"}, {"val", "9.9.9"}}})), true},
        {"empty gate skipped", envelope(flags({{{"name", "show_client_version_macos"}, {"val", ""}},
                                               {{"name", "show_client_version_macos"}, {"val", "2.0.0"}}})), false},
        {"request failed", envelope({}, 500), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        route("GET", "/v2/config", c.reply);
        EXPECT_EQ(runSync(ServerConfig::hasIsHideSoloViewFromServerConfig()), c.hide);
    }
}

TEST_F(GlobalServiceTest, VersionTextsMustBeThreeIntegers) {
    // Each text breaks the rule differently: too few parts, a suffix, empty, an empty part,
    // letters, and too many parts.
    for (const char *bad : {"1.0", "1.0.3-beta", "", "1..3", "a.b.c", "1.0.3.4"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(VersionCom::parse(bad), VersionFormatError);
    }
    EXPECT_LT(VersionCom::parse("1.0.3").compareTo(VersionCom::parse("1.0.10")), 0);
    EXPECT_GT(VersionCom::parse("2.0.0").compareTo(VersionCom::parse("1.9.9")), 0);
    EXPECT_EQ(VersionCom::parse("1.2.3").toString(), "1.2.3");
}

TEST_F(GlobalServiceTest, ConnectivityChangesAnnounceAndSignIn) {
    VirtualClock &clock = useVirtualClock();
    route("POST", "/v1/auth/logout/1", envelope({{"code", 0}}));
    route("POST", "/v1/login", envelope({{"code", 5}}));
    UserController user; // not signed in
    int events = 0;
    global.eventBus.on<LoginEvent>(&global, [&](const LoginEvent &) { ++events; });

    // One change listing two networks gives two LoginEvents. Both are held back until exactly 2000
    // ms of virtual time have passed.
    global.onConnectivity({"wifi", "vpn"});
    clock.advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(events, 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(events, 2);
    ASSERT_TRUE(waitUntil([&] { return calls("/v1/login").size() == 1; })) << "a device sign-in is tried";

    // A change to "none" fires no further LoginEvent within 5 s, yet a second sign-in request is
    // still made.
    global.onConnectivity({"none"});
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(events, 2);
    EXPECT_TRUE(waitUntil([&] { return calls("/v1/login").size() == 2; })) << "tried again even with no network";
}
