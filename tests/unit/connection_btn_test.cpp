/*
 * Tests the home page connection button by pressing it against a scripted core and a fake HTTP
 * server that serves the user record, the node catalogue and the delay endpoint. The first fixture
 * registers a GlobalService that owns the scripted core, a signed-in UserController and a
 * ProxyNodeController. It points the catalogue at the server's /mirror and switches to a virtual
 * clock, so the waits inside a press can be stepped forward. press() drives handlerConnect to its
 * end. The second fixture runs a real press against the real core and reads the desktop proxy
 * through gsettings before and after.
 */
#include "service_test_env.h"
#include "local_endpoints.h"

#include "catalogue_cipher.h"
#include "scripted_core.h"
#include "component/sp_util.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/loading_overlay.h"
#include "engine/registry.h"
#include "pages/home/view/connection_btn.h"
#include "service/clash_api_servier.h"
#include "service/global_service.h"
#include "service/proxy_node_controller.h"
#include "service/user_controller.h"
#include "settings.h"
#include "translation/my_translations.h"
#include "uitls/cache_utils.h"

#include <QProcess>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// User record served by /v1/auth/user in both fixtures; it marks the user as signed in when the
// press refreshes the account.
const Json userRecord = {{"id", "7"}, {"username", "u"}, {"net_speed", 5}, {"source", "HK"}, {"uuid", "proxy-uuid"}};

// The catalogue comes from the fake server's /mirror; the location is stored, so no provider is asked.
void useLocalCatalogue(const FakeHttpServer &server) {
    Settings settings = Settings::get();
    settings.mirrorUrl = QString::fromStdString(server.baseUrl() + "/mirror");
    // All four geolocation providers share one loopback address on a port from freePort(), so none
    // of them reaches a real provider.
    const QString nowhere = QStringLiteral("http://127.0.0.1:%1/json").arg(freePort());
    settings.geoIpapi = settings.geoIpinfo = settings.geoIpapico = settings.geoTrace = nowhere;
    Settings::override(settings);
    // The location is written through SpUtil, so SpUtil must already be set up; both callers run
    // SpUtil::getInstance() before calling this.
    runSync(SpUtil::setData(PrefKey::cachedGeoInfo, jsonText(Json{{"ip", "203.0.113.1"}, {"countryCode", "US"}, {"isp", ""}})));
}

class ConnectionTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        MyTranslations::setCurrentLocale(std::nullopt); // notices show their keys
        runSync(SpUtil::getInstance());
        auto &registry = ServiceRegistry::instance();
        global = &registry.put(std::make_unique<GlobalService>());
        // The scripted core is built against the global service and then handed to it as its
        // coreService. The raw pointer is taken before the move, because the unique_ptr is empty
        // afterwards. Tests use that pointer to script starts and to read counts.
        auto scripted = std::make_unique<ScriptedCore>(*global);
        core = scripted.get();
        global->coreService = std::move(scripted);
        user = &registry.put(std::make_unique<UserController>());
        user->isLogin = true;
        user->authorization = QStringLiteral("tok");
        registry.put(std::make_unique<ProxyNodeController>());
        useLocalCatalogue(server);
        route("GET", "/v1/auth/user", envelope({{"code", 0}, {"data", userRecord}}));
        // The default catalogue has HK and JP, so a stored JP region is found in the
        // region-selection test.
        server.on("GET", "/mirror", catalogue_cipher::mirrorOfDirectNodes({{"HK", "香港-01"}, {"JP", "日本-01"}}));
        ClashApiService::setBaseUrlForTesting(QString::fromStdString(server.baseUrl()));
        // A request to this delay endpoint is how the tests see that a node selection was
        // accepted.
        server.on("GET", "/group/select/delay", FakeHttpServer::Reply{200, R"({"HK-auto":120})", "application/json", {}});
        clock = &useVirtualClock();
        // Starts each test with no toast or loading indicator left over from earlier code.
        LoadingOverlay::instance().dismiss();
    }
    void TearDown() override {
        LoadingOverlay::instance().dismiss();
        // Restores the Clash API base URL and the locale so later tests in the process see
        // defaults.
        ClashApiService::setBaseUrlForTesting({});
        MyTranslations::setCurrentLocale({});
        ServiceTest::TearDown();
    }

    // Runs a press to its end, moving the engine clock on while it waits.
    void press(ConnectionBtn &button) {
        // Set only after handlerConnect has returned, so the loop below can tell a finished press
        // from one still waiting on a timer.
        bool done = false;
        detach([](ConnectionBtn *target, bool *finished) -> QCoro::Task<> {
            co_await target->handlerConnect();
            *finished = true;
        }, &button, &done);
        // Each step waits up to 20 ms of real time for the press to finish. If it has not, the
        // virtual clock moves 100 ms, so 300 steps allow up to 30 s of engine time before the
        // assertion below fails the test.
        for (int step = 0; step < 300 && !done; ++step)
            if (!waitUntil([&] { return done; }, 20)) clock->advance(100ms);
        ASSERT_TRUE(done);
    }
    // Empty when no toast is shown, which is what the "started" case expects.
    static QString shownNotice() { return LoadingOverlay::instance().currentToast(); }

    // Non-owning pointers: the registry owns the global service and the user controller, and the
    // global service owns the scripted core.
    GlobalService *global = nullptr;
    ScriptedCore *core = nullptr;
    UserController *user = nullptr;
    VirtualClock *clock = nullptr;
};
} // namespace

TEST_F(ConnectionTest, ConnectOutcomes) {
    // Builds a start callback that throws with the given text. The notice shown depends on that
    // text, for example "bad config value" gives the configuration notice.
    const auto throwing = [](const char *text) { return [text]() -> bool { throw std::runtime_error(text); }; };
    const auto starting = [] { return true; };
    const std::vector<std::pair<std::string, std::string>> hongKong{{"HK", "香港-01"}};
    struct Case {
        const char *name;
        bool signedIn;
        std::vector<std::pair<std::string, std::string>> nodes;
        std::function<bool()> start;
        bool reportsStarted;
        const char *status;
        const char *notice;
        // Expected number of calls to the core's start.
        int starts;
    };
    // Each case gives the outcome of one press from Stopped. Without sign-in or with an empty
    // catalogue the core is never started (0). Once the core is reached it is started exactly
    // once, whatever it then does. "permission denied in config" contains both "permission" and
    // "config" and expects the permission notice, so the permission check is made first.
    const Case cases[] = {
        {"not signed in", false, hongKong, starting, true, "Stopped", "请先登录", 0},
        {"empty catalogue", true, {}, starting, true, "Stopped", "连接超时，请检查网络后重试", 0},
        {"start refused", true, hongKong, [] { return false; }, true, "Stopped", "连接失败，请重试", 1},
        {"never started", true, hongKong, starting, false, "Stopped", "连接超时，请重试", 1},
        {"config error", true, hongKong, throwing("bad config value"), true, "Stopped", "VPN配置错误，请重新设置", 1},
        {"permission first", true, hongKong, throwing("permission denied in config"), true, "Stopped", "请在系统设置中允许VPN权限", 1},
        {"other error", true, hongKong, throwing("boom"), true, "Stopped", "启动VPN失败", 1},
        {"started", true, hongKong, starting, true, "Started", "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh button for each case. The status is forced back to Stopped and the overlay
        // dismissed, so no case sees the previous one's state.
        ConnectionBtn button;
        global->connectionStatus.force(QStringLiteral("Stopped"));
        LoadingOverlay::instance().dismiss();
        user->isLogin = c.signedIn;
        core->onStart = c.start;
        core->reportsStarted = c.reportsStarted;
        core->starts = 0;
        // The catalogue is served again for each case, so the empty-catalogue case affects only
        // itself.
        server.on("GET", "/mirror", catalogue_cipher::mirrorOfDirectNodes(c.nodes));
        press(button);
        EXPECT_EQ(global->connectionStatus.value(), c.status);
        EXPECT_EQ(shownNotice(), c.notice);
        EXPECT_EQ(core->starts, c.starts);
        EXPECT_FALSE(LoadingOverlay::instance().isLoadingShown()) << "the indicator never stays up";
    }
}

// The stored region is selected 5 s after the connection starts. 4900 ms gives no selection, and
// 100 ms more gives select:JP-auto.
TEST_F(ConnectionTest, StoredRegionIsSelectedFiveSecondsLaterOrGivesWayToOneTheCatalogueHas) {
    ConnectionBtn button;
    runSync(CacheUtils::setCurrentProxyNode(QStringLiteral("JP-auto")));
    // The stored show name takes the form "region name,node tag".
    runSync(CacheUtils::setCurrentProxyShowName(QStringLiteral("日本,JP-auto")));
    press(button);
    ASSERT_EQ(global->connectionStatus.value(), "Started");
    clock->advance(4900ms);
    EXPECT_TRUE(core->selections.isEmpty()) << "not before 5 s";
    clock->advance(100ms);
    ASSERT_TRUE(waitUntil([&] { return !core->selections.isEmpty(); }));
    EXPECT_EQ(core->selections, QStringList{"select:JP-auto"});
    ASSERT_TRUE(waitUntil([&] { return !server.requests("/group/select/delay").empty(); })) << "accepted: a delay test runs";

    // A stored region the catalogue lacks gives way to its first region, which already serves.
    runSync(CacheUtils::setCurrentProxyNode(QStringLiteral("SG-auto")));
    // The catalogue now has only HK, and the core refuses selections, so the stored SG-auto has
    // nothing to match.
    server.on("GET", "/mirror", catalogue_cipher::mirrorOfDirectNodes({{"HK", "香港-01"}}));
    core->selections.clear();
    core->acceptsSelection = false;
    server.clearRequests();
    press(button); // disconnect
    press(button); // connect again
    // Advances to the delayed selection of the reconnect.
    clock->advance(5s);
    ASSERT_TRUE(waitUntil([&] { return !core->selections.isEmpty(); }));
    EXPECT_EQ(core->selections, QStringList{"select:HK-auto"});
    // The fallback is written back to the cache as HK-auto with the show name 香港,HK-auto.
    EXPECT_EQ(runSync(CacheUtils::getCurrentProxyNode()), "HK-auto");
    EXPECT_EQ(runSync(CacheUtils::getCurrentProxyShowName()), "香港,HK-auto");
    EXPECT_TRUE(shownNotice().startsWith("所选地区暂不可用")) << shownNotice().toStdString();
    // Waits 100 ms of real time on a condition that is never true, giving any late delay request
    // time to arrive before the check below.
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(server.requests("/group/select/delay").empty()) << "refused: no delay test";
}

TEST_F(ConnectionTest, DisconnectStopsClearsAndKeepsTheStatusStopped) {
    ConnectionBtn button;
    press(button);
    ASSERT_EQ(global->connectionStatus.value(), "Started");
    core->clears = 0;
    QStringList seen;
    // The subscription is made after the connection, so only the statuses of the disconnect are
    // recorded.
    global->connectionStatus.subscribe(&button, [&](const QString &status) { seen.append(status); });
    press(button);
    EXPECT_EQ(seen.first(), "Stopping");
    EXPECT_EQ(global->connectionStatus.value(), "Stopped");
    EXPECT_EQ(core->clears, 2) << "stop clears, and the sequence clears once more";
    EXPECT_FALSE(LoadingOverlay::instance().isLoadingShown());
}

TEST_F(ConnectionTest, PressWhileBusyOnlyTellsWhy) {
    ConnectionBtn button;
    // With each busy status forced, a press shows only the matching notice and leaves the status
    // as it was.
    for (const auto &[status, notice] : {std::pair{"Starting", "正在连接中，请稍候..."}, std::pair{"Stopping", "正在断开连接，请稍候..."}}) {
        global->connectionStatus.force(QString::fromLatin1(status));
        press(button);
        EXPECT_EQ(shownNotice(), notice);
        EXPECT_EQ(global->connectionStatus.value(), status);
    }
    // Neither busy press reached the core.
    EXPECT_EQ(core->starts, 0);
}

TEST_F(ConnectionTest, ButtonIsAnAccessiblePushButtonNamedAfterItsAction) {
    ConnectionBtn button;
    button.resize(button.sizeHint());
    button.show();
    // An English locale makes the accessible name the translated action: Connect when Stopped,
    // Disconnect when Started.
    MyTranslations::setCurrentLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    global->connectionStatus.force(QStringLiteral("Stopped"));
    EXPECT_EQ(button.accessibleName(), "Connect");
    EXPECT_EQ(button.accessibleDescription(), "Stopped");
    global->connectionStatus.force(QStringLiteral("Started"));
    EXPECT_EQ(button.accessibleName(), "Disconnect");
    EXPECT_EQ(button.focusPolicy(), Qt::StrongFocus);
    // A press beside the disc (in the ripples' corner) is not a press.
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    // Only the click at the centre counts. The click at (2, 2) falls outside the disc.
    EXPECT_EQ(clicks, 1);
}

// The whole press against the real core: catalogue, configuration, start, status messages, stop.
class RealCoreConnectionTest : public ServiceTest {
protected:
    // Through the gsettings tool on this test's throw-away keyfile, as other programs on the desktop read it.
    static QString gsettings(const QStringList &arguments) {
        QProcess tool;
        tool.start(QStringLiteral("gsettings"), arguments);
        // QProcess::waitForFinished waits 30 s by default. A failure is recorded but the output
        // read so far is still returned.
        EXPECT_TRUE(tool.waitForFinished()) << arguments.join(' ').toStdString();
        // gsettings prints strings in single quotes and numbers bare, which is why the expected
        // values differ in form.
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }
    static QStringList desktopProxy() {
        // Seven values in a fixed order: mode, then host and port for http, https and socks.
        QStringList values{gsettings({"get", "org.gnome.system.proxy", "mode"})};
        for (const char *schema : {"http", "https", "socks"})
            for (const char *key : {"host", "port"})
                values << gsettings({"get", QStringLiteral("org.gnome.system.proxy.") + schema, key});
        return values;
    }
};

TEST_F(RealCoreConnectionTest, PressConnectsThroughTheRealCoreAndPressAgainDisconnects) {
    runSync(SpUtil::getInstance());
    auto &registry = ServiceRegistry::instance();
    // putAsync is awaited so the global service has finished its setup before the button uses it.
    GlobalService &global = *runSync(registry.putAsync(std::make_unique<GlobalService>()));
    auto &user = registry.put(std::make_unique<UserController>());
    user.isLogin = true;
    registry.put(std::make_unique<ProxyNodeController>());
    useLocalCatalogue(server);
    route("GET", "/v1/auth/user", envelope({{"code", 0}, {"data", userRecord}}));
    server.on("GET", "/mirror", catalogue_cipher::mirrorOfDirectNodes({{"HK", "香港-01"}}));

    // A user proxy is set before connecting and recorded. After the disconnect the desktop must
    // show exactly these values again.
    gsettings({"set", "org.gnome.system.proxy", "mode", "manual"});
    gsettings({"set", "org.gnome.system.proxy.http", "host", "proxy.corp"});
    const QStringList userProxy = desktopProxy();

    ConnectionBtn button;
    button.resize(button.sizeHint());
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    // The real core needs real time, so the wait allows up to 10 s.
    ASSERT_TRUE(waitUntil([&] { return global.connectionStatus.value() == "Started"; }, 10000)) << global.connectionStatus.value().toStdString();
    EXPECT_TRUE(global.isConnected.value());
    EXPECT_EQ(button.accessibleDescription(), "Started");
    EXPECT_EQ(desktopProxy(), (QStringList{"'manual'", "'127.0.0.1'", "13566", "'127.0.0.1'", "13566", "'127.0.0.1'", "13566"}));

    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    ASSERT_TRUE(waitUntil([&] { return global.connectionStatus.value() == "Stopped" && !LoadingOverlay::instance().isLoadingShown(); }, 10000));
    EXPECT_FALSE(global.isConnected.value());
    EXPECT_EQ(desktopProxy(), userProxy);
}
