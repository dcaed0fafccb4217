/*
 * Drives the user controller against a fake HTTP server whose routes answer the sign-out, device
 * sign-in and user-record calls with JSON envelopes. start() follows the application's order: the
 * preference store first, then the controller registered through the service registry. Tests check
 * the requests made and their order, what lands in the preferences and login cache, events on the
 * global service's bus, and how refusal codes are handled. 1507 forces a sign-out, a 1400 saying
 * "no rows" wipes the store and signs in a new device, and any other 1400 empties the record.
 * Virtual-clock tests step timed work by hand.
 */
#include "service_test_env.h"

#include "component/sp_util.h"
#include "engine/registry.h"
#include "model/events.h"
#include "engine/clock.h"
#include "scripted_core.h"
#include "service/global_service.h"
#include "service/user_controller.h"
#include "uitls/cache_utils.h"

#include <QRegularExpression>

namespace {
// is_login_uid is false here so the first test can show that a device sign-in overrides it. The
// token and uuid values both contain a marker word that the log test searches for.
const Json loginRecord = {{"id", "7"}, {"username", "u"}, {"account", "acc"}, {"token", "tok-SECRET-1"},
                          {"is_login_uid", false}, {"uuid", "proxy-uuid-SECRET"}, {"create_at", "2026-03-01T10:00:00Z"}};
// net_speed 9 is checked after a start from a stored token.
const Json userRecord = {{"id", "7"}, {"username", "u"}, {"net_speed", 9}, {"source", "hk"}, {"uuid", "proxy-uuid-SECRET"}};

class UserControllerTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // Default routes for the three calls a first start makes, all answering code 0; tests
        // re-route as needed.
        route("POST", "/v1/auth/logout/1", envelope({{"code", 0}}));
        route("POST", "/v1/login", envelope({{"code", 0}, {"data", loginRecord}}));
        route("GET", "/v1/auth/user", envelope({{"code", 0}, {"data", userRecord}}));
    }

    // Start-up as the application does it, up to the user controller.
    UserController &start() {
        runSync(SpUtil::getInstance());
        return *runSync(ServiceRegistry::instance().putAsync(std::make_unique<UserController>()));
    }
    // Waits for the sign-in, then has the next user-record fetch answer 1507 (too many devices); the
    // device id signed in with.
    QString signInThenForceOut(UserController &user) {
        // Expects start() to have run; returns the device id used for the first sign-in.
        EXPECT_TRUE(waitUntil([&] { return user.hasUserInfo(); }));
        const QString firstDevice = SpUtil::getData<QString>(PrefKey::deviceId).value_or("");
        // From here the user record answers 1507; clearing the recorded requests makes later call
        // counts start from the forced fetch.
        route("GET", "/v1/auth/user", envelope({{"code", 1507}, {"message", ""}}));
        server.clearRequests();
        runSync(user.getUserInfo(true));
        return firstDevice;
    }
    // The global state service's bus, without its watchers.
    GlobalService &registerBus() { return ServiceRegistry::instance().put(std::make_unique<GlobalService>()); }
};
} // namespace

TEST_F(UserControllerTest, FirstStartSignsInWithANewDeviceAccount) {
    GlobalService &global = registerBus();
    int announced = 0;
    // Counts LoginEvent announcements; each must carry the login_success message.
    global.eventBus.on<LoginEvent>(&global, [&](const LoginEvent &e) {
        EXPECT_EQ(e.message, "login_success");
        ++announced;
    });
    UserController &user = start();
    // The announcement follows the user record once the proxy user id is stored.
    ASSERT_TRUE(waitUntil([&] { return user.hasUserInfo() && announced > 0; }));

    const QString deviceId = SpUtil::getData<QString>(PrefKey::deviceId).value_or("");
    // The stored device id must be a lowercase version-4 UUID: hex groups 8-4-4-4-12, version
    // digit 4 and variant 8, 9, a or b.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$").match(deviceId).hasMatch())
        << deviceId.toStdString();
    // A first start signs out without a token, then signs in, then fetches the record with the new
    // token.
    EXPECT_EQ(paths(), (std::vector<std::string>{"/v1/auth/logout/1", "/v1/login", "/v1/auth/user"}));
    EXPECT_FALSE(calls("/v1/auth/logout/1")[0].has("authorization"));
    // The device id serves as account, account key and device id alike.
    const Json sent = Json::parse(calls("/v1/login")[0].body);
    EXPECT_EQ(sent, (Json{{"account", deviceId.toStdString()}, {"account_key", deviceId.toStdString()},
                          {"account_type", "APPLE_UID"}, {"platform", "MacOS"}, {"device_id", deviceId.toStdString()}}));
    EXPECT_EQ(calls("/v1/auth/user")[0].header("authorization"), "tok-SECRET-1") << "the token as given, no scheme word";

    EXPECT_TRUE(user.isLogin);
    EXPECT_TRUE(user.loginInfo->is_login_uid) << "a device sign-in is a device account whatever the reply says";
    EXPECT_EQ(runSync(CacheUtils::getLoginInfo()).token, "tok-SECRET-1");
    EXPECT_EQ(CacheUtils::getUUID(), "proxy-uuid-SECRET");
    EXPECT_EQ(announced, 1);
}

TEST_F(UserControllerTest, SecondStartUsesTheStoredTokenBeforeGoingOn) {
    runSync(SpUtil::getInstance());
    LoginInfo stored = LoginInfo::fromJson(loginRecord);
    runSync(CacheUtils::cacheLoginInfo(stored));
    UserController &user = start();
    EXPECT_TRUE(user.hasUserInfo()) << "fetched before init completes";
    // With a cached login, the record fetch is the only request: no sign-out or sign-in.
    EXPECT_EQ(paths(), (std::vector<std::string>{"/v1/auth/user"}));
    EXPECT_EQ(user.userInfo.value().net_speed, 9);
}

TEST_F(UserControllerTest, DeviceSignInOutcomes) {
    struct Case {
        const char *name;
        FakeHttpServer::Reply reply;
        bool signedIn;
    };
    // Six sign-in replies: codes 0 and 1503 sign in, while another code, code 0 without data, HTTP
    // 500 or a non-JSON body must not.
    const Case cases[] = {
        {"code 0", envelope({{"code", 0}, {"data", loginRecord}}), true},
        {"code 1503 counts as 0", envelope({{"code", 1503}, {"data", loginRecord}}), true},
        {"another code", envelope({{"code", 1}, {"data", loginRecord}}), false},
        {"success without a record", envelope({{"code", 0}}), false},
        {"server error", envelope({{"code", 0}}, 500), false},
        {"not JSON", {200, "oops", "text/plain", {}}, false},
    };
    runSync(SpUtil::getInstance());
    std::vector<std::unique_ptr<UserController>> starts; // each run's controller lives to the end
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the store each round makes every controller start as a first run, with no
        // cached login or device id.
        runSync(SpUtil::clear());
        route("POST", "/v1/login", c.reply);
        UserController &user = *starts.emplace_back(std::make_unique<UserController>());
        runSync(user.init());
        // Failing cases wait only 300 ms, since nothing should change; the result is checked below
        // whether or not the wait succeeded.
        waitUntil([&] { return user.isLogin && user.hasUserInfo(); }, c.signedIn ? 5000 : 300);
        EXPECT_EQ(user.isLogin, c.signedIn);
        EXPECT_EQ(runSync(CacheUtils::getLoginInfo()).token.isEmpty(), !c.signedIn) << "nothing stored on failure";
    }
}

TEST_F(UserControllerTest, UserRecordRefusals) {
    UserController &user = start();
    ASSERT_TRUE(waitUntil([&] { return user.hasUserInfo(); }));
    const QString firstDevice = SpUtil::getData<QString>(PrefKey::deviceId).value();

    // Any other 1400 empties the record and keeps the sign-in.
    route("GET", "/v1/auth/user", envelope({{"code", 1400}, {"message", "forbidden"}}));
    runSync(user.getUserInfo(true));
    EXPECT_FALSE(user.hasUserInfo());
    EXPECT_TRUE(user.isLogin);

    // A transport failure keeps what is held.
    route("GET", "/v1/auth/user", envelope({{"code", 0}, {"data", userRecord}}));
    // Refill the record first, so the 503 below has something to keep.
    runSync(user.getUserInfo());
    route("GET", "/v1/auth/user", envelope({}, 503));
    // On HTTP 503 the forced fetch still returns the held record, whose id is set.
    EXPECT_TRUE(runSync(user.getUserInfo(true)).id.has_value());

    // "no rows": wipe, sign in with a new device, fetch again.
    runSync(SpUtil::setData(PrefKey::themeMode, 2));
    int fetches = 0;
    // The first fetch says no rows and later ones succeed, so the controller signs in once with a
    // fresh device and then fetches again.
    route("GET", "/v1/auth/user", [&](const FakeHttpServer::Request &) {
        return ++fetches == 1 ? envelope({{"code", 1400}, {"message", "sql: no rows in result set"}})
                              : envelope({{"code", 0}, {"data", userRecord}});
    });
    server.clearRequests();
    runSync(user.getUserInfo(true));
    EXPECT_TRUE(user.hasUserInfo());
    EXPECT_EQ(SpUtil::getData<qint64>(PrefKey::themeMode), std::nullopt) << "the whole store was cleared";
    const QString secondDevice = SpUtil::getData<QString>(PrefKey::deviceId).value_or("");
    EXPECT_FALSE(secondDevice.isEmpty());
    EXPECT_NE(secondDevice, firstDevice);
    EXPECT_EQ(calls("/v1/login").size(), 1u);
}

TEST_F(UserControllerTest, EndlessNoRowsIsBounded) {
    UserController &user = start();
    ASSERT_TRUE(waitUntil([&] { return user.hasUserInfo(); }));
    // Every fetch answers no rows, so each recovery sign-in meets another refusal; the controller
    // must stop after at most maxNoRowsSignIns sign-ins and end without a record.
    route("GET", "/v1/auth/user", envelope({{"code", 1400}, {"message", "no rows"}}));
    server.clearRequests();
    runSync(user.getUserInfo(true));
    waitUntil([] { return false; }, 500); // sign-ins started alongside finish too
    EXPECT_GE(calls("/v1/login").size(), 1u);
    EXPECT_LE(calls("/v1/login").size(), size_t(UserController::maxNoRowsSignIns));
    EXPECT_FALSE(user.hasUserInfo());
}

TEST_F(UserControllerTest, ForcedSignOutHappensOncePerRun) {
    GlobalService &global = registerBus();
    QStringList tips;
    global.eventBus.on<TipsInfoEvent>(&global, [&](const TipsInfoEvent &e) { tips.append(e.message); });
    UserController &user = start();
    const QString firstDevice = signInThenForceOut(user);
    ASSERT_TRUE(waitUntil([&] { return !tips.isEmpty(); }));
    // Exactly one tip, the forced-out notice, is shown.
    EXPECT_EQ(tips, QStringList{"您好，登录设备超出指定数量，该设备已被强制下线"});
    // 200 ms later a new device signs in.
    ASSERT_TRUE(waitUntil([&] { return calls("/v1/login").size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return user.isLogin; }));
    EXPECT_NE(SpUtil::getData<QString>(PrefKey::deviceId).value_or(""), firstDevice);

    // A second forced fetch against the route that still answers 1507; the forced sign-out must
    // not repeat in this run.
    runSync(user.getUserInfo(true));
    waitUntil([] { return false; }, 400);
    EXPECT_EQ(tips.size(), 1) << "a second 1507 changes nothing";
    EXPECT_TRUE(user.isLogin);
    EXPECT_EQ(calls("/v1/auth/logout/1").size(), 2u) << "the forced one and the one before the new sign-in";
    EXPECT_EQ(calls("/v1/login").size(), 1u);
}

TEST_F(UserControllerTest, LogsCarryNoTokenOrProxyUserId) {
    // Captures stderr across a start and a forced fetch; since the token and proxy uuid test
    // values share a marker word, finding it in the log means one of them was written out.
    CapturedStderr capture;
    UserController &user = start();
    ASSERT_TRUE(waitUntil([&] { return user.hasUserInfo(); }));
    runSync(user.getUserInfo(true));
    const std::string logged = capture.finish();
    EXPECT_NE(logged.find("loginByUID success"), std::string::npos) << "debug logging is on";
    EXPECT_EQ(logged.find("SECRET"), std::string::npos) << logged;
}

TEST_F(UserControllerTest, ForcedSignOutStopsTheCoreThenSignsInAgain) {
    VirtualClock &clock = useVirtualClock();
    GlobalService &global = registerBus();
    // The scripted core's stop waits on the virtual clock, so the test can hold the forced
    // sign-out between stopping the core and signing in again.
    auto core = std::make_unique<ScriptedCore>(global);
    ScriptedCore &slowCore = *core;
    global.coreService = std::move(core);
    UserController &user = start();
    const QString firstDevice = signInThenForceOut(user);
    ASSERT_TRUE(waitUntil([&] { return !user.isLogin && calls("/v1/auth/logout/1").size() == 1; }));
    // A good record again, so the sign-in that follows can finish its fetch.
    route("GET", "/v1/auth/user", envelope({{"code", 0}, {"data", userRecord}}));

    clock.advance(std::chrono::milliseconds(200)); // the stop begins and waits on the clock
    EXPECT_EQ(slowCore.stops, 0);
    EXPECT_TRUE(calls("/v1/login").empty()) << "no sign-in before the core stopped";
    // The extra second lets the stop finish; only after that does a new device sign in.
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(slowCore.stops, 1);
    ASSERT_TRUE(waitUntil([&] { return user.isLogin && calls("/v1/login").size() == 1; }));
    EXPECT_NE(SpUtil::getData<QString>(PrefKey::deviceId).value_or(""), firstDevice);
}

TEST_F(UserControllerTest, PeriodicRefreshAnnouncesTheFetchedRecord) {
    VirtualClock &clock = useVirtualClock();
    GlobalService &global = registerBus();
    int announced = 0;
    global.eventBus.on<UpdateUserInfoEvent>(&global, [&](const UpdateUserInfoEvent &) { ++announced; });
    UserController &user = start();
    ASSERT_TRUE(waitUntil([&] { return user.hasUserInfo() && announced == 1; }));

    // The reply comes late, so the refresh is suspended in its fetch long after its timer fired.
    FakeHttpServer::Reply slow = envelope({{"code", 0}, {"data", userRecord}});
    slow.delay = std::chrono::milliseconds(300);
    route("GET", "/v1/auth/user", slow);
    server.clearRequests();
    // One period on the virtual clock fires the refresh; the 300 ms reply delay is real time,
    // covered by waitUntil.
    clock.advance(std::chrono::seconds(UserController::refreshPeriodSeconds));
    ASSERT_TRUE(waitUntil([&] { return announced == 2; }));
    // A single fetch shows the timer did not start another while the slow one was pending.
    EXPECT_EQ(calls("/v1/auth/user").size(), 1u);
    clock.advance(std::chrono::seconds(UserController::refreshPeriodSeconds));
    ASSERT_TRUE(waitUntil([&] { return announced == 3; })) << "and again every period";
}
