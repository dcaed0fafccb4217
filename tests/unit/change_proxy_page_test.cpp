/*
 * Tests the region-choosing proxy screen, and the delay badge and connection-error rules it shows.
 * The fixture runs on a virtual clock and keeps a ScriptedCore inside the registered global state,
 * with a signed-in user. FakeHttpServer answers both the catalogue mirror and the core's
 * controller. Geolocation settings point at an unused local port, and a location and a current
 * node "HK-auto" are stored beforehand. open registers a ProxyNodeController over the given cached
 * nodes, creates the page, and waits until it stops loading. Tests then drive items by region
 * code.
 */
#include "service_test_env.h"
#include "local_endpoints.h"

#include "catalogue_cipher.h"
#include "scripted_core.h"
#include "component/sp_util.h"
#include "engine/clock.h"
#include "engine/loading_overlay.h"
#include "engine/navigator.h"
#include "engine/registry.h"
#include "pages/home/change_proxy_page.h"
#include "pages/home/view/change_proxy_item.h"
#include "service/clash_api_servier.h"
#include "service/connection_errors.h"
#include "service/core_service.h"
#include "service/global_service.h"
#include "service/proxy_node_controller.h"
#include "service/user_controller.h"
#include "translation/my_translations.h"
#include "uitls/cache_utils.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {
// Builds a node whose definition is a direct outbound tagged with its title. An absent source
// models a node without a region.
ProxyNode node(std::optional<QString> source, const QString &title) {
    ProxyNode n;
    n.source = std::move(source);
    n.title = title;
    n.c_json = Json{{"tag", title.toStdString()}, {"type", "direct"}};
    return n;
}

// The screen over a signed-in account on a virtual clock; the catalogue cache holds `cachedNodes`, the
// mirror and the core's controller are the fake server.
class ChangeProxyPageTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // The virtual clock is installed before anything waits, so the two-second wait in a switch
        // passes only when a test calls advance.
        clock = &useVirtualClock();
        runSync(SpUtil::getInstance());
        overrideSetting(&Settings::mirrorUrl, QString::fromStdString(server.baseUrl() + "/mirror"));
        // freePort is used here for a port nothing is serving, so geolocation requests find no
        // server. The location stored two lines below is the one in place for these tests.
        const QString nowhere = QStringLiteral("http://127.0.0.1:%1/json").arg(freePort());
        for (auto setting : {&Settings::geoIpapi, &Settings::geoIpinfo, &Settings::geoIpapico, &Settings::geoTrace})
            overrideSetting(setting, nowhere);
        runSync(SpUtil::setData(PrefKey::cachedGeoInfo, jsonText(Json{{"ip", "203.0.113.1"}, {"countryCode", "US"}, {"isp", ""}})));
        // "HK-auto" is the node tests expect checked before a switch, and still stored after a
        // refused or failed one.
        runSync(CacheUtils::setCurrentProxyNode("HK-auto"));
        // Controller calls made by the core's client, such as delay tests, go to the same fake
        // server. TearDown resets the address to empty.
        ClashApiService::setBaseUrlForTesting(QString::fromStdString(server.baseUrl()));
        registerServices();
        LoadingOverlay::instance().dismiss();
    }
    void TearDown() override {
        // The page is destroyed first, before the overlay is cleared and the controller address
        // reset beneath it.
        page.reset();
        LoadingOverlay::instance().dismiss();
        ClashApiService::setBaseUrlForTesting({});
        ServiceTest::TearDown();
    }

    // The global state with a fake core, and a signed-in account with a user record.
    void registerServices() {
        auto &registry = ServiceRegistry::instance();
        // The global state is registered first because ScriptedCore holds a reference to it. core
        // keeps a raw pointer while ownership moves into coreService.
        global = &registry.put(std::make_unique<GlobalService>());
        auto fake = std::make_unique<ScriptedCore>(*global);
        core = fake.get();
        global->coreService = std::move(fake);
        user = &registry.put(std::make_unique<UserController>());
        user->isLogin = true;
        UserInfo record;
        record.id = QStringLiteral("user-1");
        // A signed-in user with a record id, which tests that switch nodes rely on. WithoutSignIn
        // clears isLogin afterwards.
        user->userInfo.set(record);
    }

    ChangeProxyPage &open(QList<ProxyNode> cachedNodes) {
        ServiceRegistry::instance().put(std::make_unique<ProxyNodeController>(std::move(cachedNodes)));
        page = std::make_unique<ChangeProxyPage>();
        page->resize(472, 734);
        // EXPECT rather than ASSERT, so open still returns the page if loading never ends, and
        // later checks report what they see.
        EXPECT_TRUE(waitUntil([&] { return !page->isLoading(); }));
        return *page;
    }

    // "code title" of each entry, in list order.
    QStringList entries() const {
        QStringList list;
        // Key, a space, then title. A node without a source gives an empty key, so its entry
        // starts with a space, as in " 无来源".
        for (const ChangeProxyItem *item : page->items()) list.append(item->key() + ' ' + item->title());
        return list;
    }
    ChangeProxyItem *item(const QString &key) const {
        for (ChangeProxyItem *item : page->items())
            if (item->key() == key) return item;
        return nullptr;
    }
    static QString toast() { return LoadingOverlay::instance().currentToast(); }
    // An absent preference reads as an empty string, so tests can compare without checking for
    // presence.
    static QString stored(const char *key) { return SpUtil::getData<QString>(key).value_or(QString()); }

    VirtualClock *clock = nullptr;
    GlobalService *global = nullptr;
    ScriptedCore *core = nullptr;
    UserController *user = nullptr;
    std::unique_ptr<ChangeProxyPage> page;
};
} // namespace

// Traced from the rows. 0 means loading, with no bars. 1 to 1000 show as whole milliseconds; above
// that, seconds with one decimal (1199 gives "1.2s"), and above 3000 the text "-1". Tone is green
// below 200, orange to 499, red to 1199, then secondary. Bars are 5 below 300, 4 below 600, 3
// below 1000, 2 below 1500, then 1.
TEST(DelayRules, BadgeColourAndBarsFollowTheDelay) {
    using Tone = DelayLook::Tone;
    const struct {
        int delay;
        DelayLook look;
    } cases[] = {
        {0, {"loading...", Tone::Secondary, 0}}, {1, {"1ms", Tone::Green, 5}},        {25, {"25ms", Tone::Green, 5}},
        {199, {"199ms", Tone::Green, 5}},        {200, {"200ms", Tone::Orange, 5}},   {299, {"299ms", Tone::Orange, 5}},
        {300, {"300ms", Tone::Orange, 4}},       {499, {"499ms", Tone::Orange, 4}},   {500, {"500ms", Tone::Red, 4}},
        {599, {"599ms", Tone::Red, 4}},          {600, {"600ms", Tone::Red, 3}},      {999, {"999ms", Tone::Red, 3}},
        {1000, {"1000ms", Tone::Red, 2}},        {1001, {"1.0s", Tone::Red, 2}},      {1199, {"1.2s", Tone::Red, 2}},
        {1200, {"1.2s", Tone::Secondary, 2}},    {1499, {"1.5s", Tone::Secondary, 2}}, {1500, {"1.5s", Tone::Secondary, 1}},
        {3000, {"3.0s", Tone::Secondary, 1}},    {3001, {"-1", Tone::Secondary, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.delay);
        const DelayLook look = delayLook(c.delay);
        EXPECT_EQ(look.text, c.look.text);
        EXPECT_EQ(look.tone, c.look.tone);
        EXPECT_EQ(look.signalLevel, c.look.signalLevel);
    }
}

// Rows holding two kinds show the precedence. "timeout reading config" gives the timeout notice,
// and "permission refused: cannot read config" gives the permission notice, so both kinds win over
// config. Text that matches nothing, including the empty string, gets the generic start failure.
TEST(ConnectionErrors, FirstMatchingKindPicksTheNotice) {
    const struct {
        const char *error;
        const char *notice;
    } cases[] = {
        {"Connection timed out", "连接超时，请检查网络后重试"},
        {"core: start timeout while binding", "连接超时，请检查网络后重试"},
        {"time out waiting for the controller", "连接超时，请检查网络后重试"},
        {"Permission denied", "请在系统设置中允许VPN权限"},
        {"没有权限", "请在系统设置中允许VPN权限"},
        {"permission refused: cannot read config", "请在系统设置中允许VPN权限"},
        {"timeout reading config", "连接超时，请检查网络后重试"},
        {"invalid config: inbound without port", "VPN配置错误，请重新设置"},
        {"配置文件损坏", "VPN配置错误，请重新设置"},
        {"library not initialised", "启动VPN失败"},
        {"", "启动VPN失败"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        // The expected notice also goes through tr, so the comparison holds whatever translation
        // is loaded.
        EXPECT_EQ(connectionErrorNotice(std::runtime_error(c.error)), tr(QString::fromUtf8(c.notice)));
    }
}

// Traced from the first case. The CN nodes are dropped; the two HK nodes make one entry titled up
// to the hyphen. HK, TW, SG, JP, VN, KR and AU come first in that fixed sequence. The rest follow
// by code, where the empty code sorts before BR, DE and US. A catalogue of only mainland nodes and
// an empty one both give no entries.
TEST_F(ChangeProxyPageTest, RegionsDropMainlandAndFollowTheRegionSequenceThenCodes) {
    const struct {
        const char *name;
        QList<ProxyNode> nodes;
        QStringList entries;
    } cases[] = {
        {"mixed catalogue",
         {node("US", "美国-01"), node("CN", "中国-01"), node("JP", "日本-01"), node("HK", "香港-02"), node(std::nullopt, "无来源-1"),
          node("DE", "德国-01"), node("AU", "澳洲-01"), node("HK", "香港-01"), node("KR", "韩国-01"), node("BR", "巴西-01"),
          node("VN", "越南-01"), node("SG", "新加坡-01"), node("TW", "台湾-01")},
         {"HK 香港", "TW 台湾", "SG 新加坡", "JP 日本", "VN 越南", "KR 韩国", "AU 澳洲", " 无来源", "BR 巴西", "DE 德国", "US 美国"}},
        {"only mainland nodes", {node("CN", "中国-01"), node("CN", "中国-02")}, {}},
        {"no nodes", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds the page and the registry, so one case's controller and page cannot
        // carry into the next. The page goes before the registry it was built over.
        page.reset();
        ServiceRegistry::instance().reset();
        registerServices();
        open(c.nodes);
        EXPECT_EQ(entries(), c.entries);
    }
}

TEST_F(ChangeProxyPageTest, DelaysComeFromTheMapElseArePlaceholdersAndFollowIt) {
    // Delay keys are "<code>-auto". Only JP has a measured value when the page opens.
    global->nodeDelays.set({{"JP-auto", 25}});
    open({node("HK", "香港-01"), node("JP", "日本-01"), node("SG", "新加坡-01")});
    EXPECT_EQ(item("JP")->delay(), 25);
    for (const char *key : {"HK", "SG"}) {
        // Regions without a measured delay show a generated value from 20 to 60 instead of
        // nothing.
        EXPECT_GE(item(key)->delay(), 20) << key;
        EXPECT_LE(item(key)->delay(), 60) << key;
    }
    EXPECT_EQ(page->currentNode(), "HK-auto");
    EXPECT_TRUE(item("HK")->isChecked());
    EXPECT_FALSE(item("JP")->isChecked());

    // Replacing the map after open updates the open items. SG at 0 shows 0, the loading state of
    // delayLook.
    global->nodeDelays.set({{"JP-auto", 130}, {"SG-auto", 0}});
    EXPECT_EQ(item("JP")->delay(), 130) << "a new delay test shows without reopening";
    EXPECT_EQ(item("SG")->delay(), 0);
    // The accessible description is the badge text from delayLook: 130 gives "130ms".
    EXPECT_EQ(item("JP")->accessibleDescription(), "130ms");
}

TEST_F(ChangeProxyPageTest, BarRefreshesWithANoticeAndGoesBack) {
    Navigator navigator;
    // The navigator needs a root, so after the push its depth is 2 and the back button returns it
    // to 1.
    navigator.setRoot(new QWidget);
    ServiceRegistry::instance().put(std::make_unique<ProxyNodeController>(QList<ProxyNode>{node("JP", "日本-01")}));
    auto *screen = new ChangeProxyPage;
    navigator.push(screen);
    navigator.resize(472, 734);
    navigator.show();
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));

    auto *refresh = screen->findChild<QAbstractButton *>("refreshButton");
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->toolTip(), tr("刷新"));
    QTest::mouseClick(refresh, Qt::LeftButton);
    // The toast appears on the click itself. The next line checks that no request reached the
    // server.
    EXPECT_EQ(toast(), tr("节点刷新完成")) << "shown at once, even though nothing was fetched";
    EXPECT_TRUE(server.requests().empty());

    auto *back = screen->findChild<QAbstractButton *>("backButton");
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->accessibleName().isEmpty());
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(navigator.depth(), 1);
}

TEST_F(ChangeProxyPageTest, WithoutSignInEveryWayOfPressingAsksForIt) {
    user->isLogin = false;
    open({node("JP", "日本-01")}).show();
    ChangeProxyItem *japan = item("JP");
    QSignalSpy pressed(japan, &QAbstractButton::clicked);
    QTest::mouseClick(japan, Qt::LeftButton);
    QTest::keyClick(japan, Qt::Key_Return);
    QTest::keyClick(japan, Qt::Key_Space);
    // Assistive technology sees one choice of a group, checked while current, and presses it too.
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(japan);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->role(), QAccessible::RadioButton);
    EXPECT_FALSE(reader->state().checked);
    reader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // A click, Return, Space and the accessibility press each emit clicked. The wait for all four
    // comes before checking that none of them selected or stored anything.
    EXPECT_TRUE(waitUntil([&] { return pressed.count() == 4; }));

    EXPECT_EQ(toast(), tr("请先登录"));
    EXPECT_FALSE(LoadingOverlay::instance().isLoadingShown());
    EXPECT_TRUE(core->selections.isEmpty());
    EXPECT_EQ(stored(PrefKey::selectProxyNodeName), "HK-auto");
}

TEST_F(ChangeProxyPageTest, ConnectedSwitchSelectsStoresMovesTheMarkerAndTestsDelays) {
    // Connected and Started, so the switch selects through the running core instead of starting
    // it, as core->starts == 0 below confirms.
    global->isConnected.set(true);
    global->connectionStatus.set("Started");
    // The fake controller replies 880 for JP. The client stores tenths, so the item should come to
    // show 88.
    server.on("GET", "/group/select/delay", FakeHttpServer::Reply{200, R"({"JP-auto":880})"});
    open({node("HK", "香港-01"), node("JP", "日本-01")}).show();

    QTest::mouseClick(item("JP"), Qt::LeftButton);
    // The toast marks the end of the switch, so the waits below do not race it.
    ASSERT_TRUE(waitUntil([&] { return !toast().isEmpty(); }));

    EXPECT_EQ(toast(), tr("切换成功"));
    EXPECT_FALSE(LoadingOverlay::instance().isLoadingShown());
    EXPECT_EQ(core->selections, QStringList{"select:JP-auto"});
    EXPECT_EQ(core->starts, 0);
    EXPECT_EQ(stored(PrefKey::selectProxyNodeName), "JP-auto");
    // The display value is the region name and the node tag joined by a comma.
    EXPECT_EQ(stored(PrefKey::selectProxyShowName), "日本,JP-auto");
    EXPECT_TRUE(item("JP")->isChecked());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(item("JP"))->state().checked);
    EXPECT_FALSE(item("HK")->isChecked());
    EXPECT_TRUE(waitUntil([&] { return item("JP")->delay() == 88; })) << "a delay test runs after the switch";
}

TEST_F(ChangeProxyPageTest, DisconnectedSwitchConnectsWaitsTwoSecondsAndFinishesAfterTheScreenCloses) {
    // Disconnected, so the switch first builds a configuration from the mirror catalogue and
    // starts the core.
    server.on("GET", "/mirror", catalogue_cipher::mirrorOfDirectNodes({{"JP", "日本-01"}}));
    open({node("HK", "香港-01"), node("JP", "日本-01")});

    // The returned task is kept so the switch can still be finished after the page is gone.
    auto switching = page->changeProxy("日本", "JP-auto");
    ASSERT_TRUE(waitUntil([&] { return core->starts == 1; }));
    EXPECT_TRUE(LoadingOverlay::instance().isLoadingShown());
    // After 1999 ms nothing has been selected. The single millisecond after the page is reset
    // completes the two-second wait.
    clock->advance(1999ms);
    EXPECT_TRUE(core->selections.isEmpty()) << "selected before the 2 s wait ended";

    page.reset(); // the user leaves while the switch waits
    clock->advance(1ms);
    // runSync drives the rest of the switch. Selecting, storing and the toast all happen even
    // though the page no longer exists.
    runSync(std::move(switching));
    EXPECT_EQ(core->selections, QStringList{"select:JP-auto"});
    EXPECT_EQ(stored(PrefKey::selectProxyNodeName), "JP-auto");
    EXPECT_EQ(toast(), tr("切换成功"));
    // "Started" comes from ScriptedCore::setSystemProxy, which its start calls when the start
    // succeeds.
    EXPECT_EQ(global->connectionStatus.value(), "Started");
}

TEST_F(ChangeProxyPageTest, FailedConnectFirstReportsAndHidesTheIndicator) {
    const auto refuse = [] { return false; };
    const auto throwConfig = []() -> bool { throw std::runtime_error("invalid config: inbound without port"); };
    const struct {
        const char *name;
        FakeHttpServer::Reply mirror;
        std::function<bool()> start;
        const char *notice;
        int starts;
    } cases[] = {
        {"empty catalogue", {500, "{}"}, {}, "连接失败，请重试", 0},
        {"core refuses", catalogue_cipher::mirrorOfDirectNodes({{"JP", "日本-01"}}), refuse, "连接失败，请重试", 1},
        {"core start throws a config error", catalogue_cipher::mirrorOfDirectNodes({{"JP", "日本-01"}}), throwConfig, "VPN配置错误，请重新设置", 1},
        {"configuration build throws", {200, catalogue_cipher::envelope(R"([{"source":"JP"}])").dump()}, {}, "启动VPN失败", 0},
    };
    // One page serves every case. Each case sets its own mirror reply, zeroes the start count and
    // dismisses the overlay. A case without a start function keeps the previous one. Those cases
    // expect no start at all, so the kept function is never called.
    open({node("JP", "日本-01")});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.on("GET", "/mirror", c.mirror);
        core->starts = 0;
        if (c.start) core->onStart = c.start;
        LoadingOverlay::instance().dismiss();

        runSync(page->changeProxy("日本", "JP-auto"));

        // The first and last rows never reach the core (starts 0). A 500 mirror gives the connect
        // failure, while a catalogue entry without title or definition makes the build throw the
        // generic start failure.
        EXPECT_EQ(toast(), tr(QString::fromUtf8(c.notice)));
        EXPECT_FALSE(LoadingOverlay::instance().isLoadingShown());
        EXPECT_EQ(core->starts, c.starts);
        EXPECT_TRUE(core->selections.isEmpty());
        // Every failure leaves the status Stopped and the stored and shown node at "HK-auto".
        EXPECT_EQ(global->connectionStatus.value(), "Stopped");
        EXPECT_EQ(stored(PrefKey::selectProxyNodeName), "HK-auto");
        EXPECT_EQ(page->currentNode(), "HK-auto");
    }
}

TEST_F(ChangeProxyPageTest, AnimationsRunOnlyWhileTheScreenShows) {
    open({node("JP", "日本-01")});
    // The animations are found by object name.
    auto *backdrop = page->findChild<QVariantAnimation *>("backdrop");
    auto *fadeIn = page->findChild<QVariantAnimation *>("fadeIn");
    ASSERT_TRUE(backdrop && fadeIn);
    EXPECT_EQ(backdrop->state(), QAbstractAnimation::Stopped) << "nothing runs before the screen shows";

    page->show();
    EXPECT_EQ(backdrop->state(), QAbstractAnimation::Running);
    EXPECT_EQ(fadeIn->state(), QAbstractAnimation::Running);
    page->hide();
    // EXPECT_NE rather than a check for Stopped, so hiding may either pause or stop the
    // animations.
    EXPECT_NE(backdrop->state(), QAbstractAnimation::Running);
    EXPECT_NE(fadeIn->state(), QAbstractAnimation::Running);
}
