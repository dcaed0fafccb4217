/*
 * Drives the main page inside a shown window against scripted HTTP routes, a scripted core and a
 * virtual clock, and checks navigation, maintenance and welcome notices, and the launch count and
 * rating request. SetUp registers the global, user and proxy-node services and routes the user,
 * version and flags endpoints before any test runs. open() builds the window, navigator and page,
 * then waits until start-up has fetched the flags once more than before. Timers the page schedules
 * sit on the virtual clock, so each test moves time with clock->advance and then spins the Qt
 * event loop to let the results through.
 */
#include "service_test_env.h"
#include "local_endpoints.h"

#include "catalogue_cipher.h"
#include "fake_review.h"
#include "scripted_core.h"

#include "component/sp_util.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/registry.h"
#include "model/events.h"
#include "pages/dialog/notice_dialog.h"
#include "pages/main_page_pc.h"
#include "service/global_service.h"
#include "service/proxy_node_controller.h"
#include "service/review_service.h"
#include "service/user_controller.h"
#include "settings.h"
#include "uitls/cache_utils.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {
// User record served by the auth endpoint; the rating test waits for its id to arrive before it
// moves time.
const Json userRecord = {{"id", "7"}, {"username", "u"}, {"net_speed", 5}, {"source", "HK"}, {"uuid", "proxy-uuid"}};

// Wraps flag entries in the success shape the config endpoint answers with: code 0 and the entries
// under data.
Json flags(const Json &entries) { return {{"code", 0}, {"data", entries}}; }

// The main page in a window, over a signed-in account, with the services it talks to.
class MainPageTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // Opens the preference store first; until it is open, reads give nothing or the default.
        runSync(SpUtil::getInstance());
        auto &registry = ServiceRegistry::instance();
        global = &registry.put(std::make_unique<GlobalService>());
        // The core is set after the GlobalService is registered, because ScriptedCore is built
        // with the service it belongs to.
        global->coreService = std::make_unique<ScriptedCore>(*global);
        user = &registry.put(std::make_unique<UserController>());
        user->isLogin = true;
        registry.put(std::make_unique<ProxyNodeController>());
        route("GET", "/v1/auth/user", envelope({{"code", 0}, {"data", userRecord}}));
        route("GET", "/v1/version/MacOS", envelope({{"code", 0}, {"data", {{"version", "1.0.3"}}}}));
        // The welcome gate says hide unless a test says otherwise.
        route("GET", "/v2/config", envelope(flags(Json::array())));
        // From here on, timers on the engine clock fire only when a test calls clock->advance.
        clock = &useVirtualClock();
    }
    void TearDown() override {
        // The navigator is a child of the window, so resetting the window first tears down the
        // page while the registered services still exist.
        window.reset();
        ServiceTest::TearDown();
    }

    MainPagePC &open() {
        window = std::make_unique<QWidget>();
        window->resize(472, 734);
        // The layout is parented to the window, so the window owns it and the navigator added to
        // it.
        auto *layout = new QVBoxLayout(window.get());
        navigator = new Navigator(window.get());
        layout->addWidget(navigator);
        auto *page = new MainPagePC;
        navigator->setRoot(page);
        window->show();
        // Start-up sets its timers once the flags arrive; give the reply a moment to be read.
        EXPECT_TRUE(waitUntil([&] { return calls("/v2/config").size() > configFetches; }));
        configFetches = calls("/v2/config").size();
        // A predicate that never holds just spins the event loop for 300 ms of real time, so the
        // reply can be parsed and the timers created.
        waitUntil([] { return false; }, 300);
        return *page;
    }
    // Lets the notices' opening animation end.
    void settle() {
        // Spins the loop for 30 ms so pending shows are processed, then moves virtual time by the
        // notice's opening length.
        waitUntil([] { return false; }, 30);
        clock->advance(std::chrono::milliseconds(NoticeDialog::openMs));
    }
    // Matches dialogs under the window by object name and keeps only visible ones, so a notice
    // that was closed but not yet deleted is not counted.
    [[nodiscard]] QList<QDialog *> notices(const char *name) const {
        QList<QDialog *> found;
        for (QDialog *dialog : window->findChildren<QDialog *>(QString::fromLatin1(name)))
            if (dialog->isVisible()) found.append(dialog);
        return found;
    }

    GlobalService *global = nullptr;
    UserController *user = nullptr;
    VirtualClock *clock = nullptr;
    std::unique_ptr<QWidget> window;
    Navigator *navigator = nullptr;
    // Number of /v2/config requests seen at the end of the last open().
    std::size_t configFetches = 0;
};
} // namespace

TEST_F(MainPageTest, MovingToAnotherPageClosesWhatIsAboveOnlyThen) {
    MainPagePC &page = open();
    auto *above = new QWidget;
    navigator->push(above);
    // force with the index already shown leaves the pushed widget in place.
    global->pageIndex.force(0);
    EXPECT_EQ(navigator->depth(), 2) << "the page already shown closes nothing";
    // Forcing a different index pops the stack back to the root.
    global->pageIndex.force(1);
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(page.currentIndex(), 1);
    // A widget is pushed again so the next step can show that set with the unchanged index 1
    // closes nothing.
    navigator->push(new QWidget);
    global->pageIndex.set(1);
    EXPECT_EQ(navigator->depth(), 2);
}

TEST_F(MainPageTest, MaintenanceNoticeForEachNonBlankMessageUnchanged) {
    MainPagePC &page = open();
    // Only the last entry counts. Blank, empty and missing values and a flag with another name are
    // skipped, and the kept message keeps its surrounding spaces.
    route("GET", "/v2/config",
          envelope(flags(Json::array({{{"name", "show_server_msg"}, {"val", "   "}},
                                      {{"name", "show_server_msg"}, {"val", ""}},
                                      {{"name", "show_server_msg"}},
                                      {{"name", "other"}, {"val", "x"}},
                                      {{"name", "show_server_msg"}, {"val", "  今晚维护  "}}}))));
    bool done = false;
    // Counts timers before the call, so the wait below can see the one timer checkHasServer adds.
    const std::size_t timers = clock->pending();
    // detach runs the coroutine without blocking, so the test can look at the page during its 500
    // ms wait before the call finishes.
    detach([](MainPagePC *target, bool *finished) -> QCoro::Task<> {
        co_await target->checkHasServer();
        *finished = true;
    }, &page, &done);
    ASSERT_TRUE(waitUntil([&] { return clock->pending() > timers; })) << "waits 500 ms on the engine clock";
    EXPECT_TRUE(notices("MaintenanceDialog").isEmpty()) << "not before 500 ms";
    // Releases the 500 ms wait; the coroutine then finishes and sets done.
    clock->advance(500ms);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    settle();
    const QList<QDialog *> shown = notices("MaintenanceDialog");
    ASSERT_EQ(shown.size(), 1);
    QStringList texts;
    for (QLabel *label : shown.first()->findChildren<QLabel *>()) texts.append(label->text());
    EXPECT_TRUE(texts.contains("  今晚维护  ")) << texts.join('|').toStdString();

    // Code 1 is a failed reply. The first notice is still open, so a count of one means no second
    // notice was opened.
    route("GET", "/v2/config", envelope({{"code", 1}}));
    runSync(page.checkHasServer());
    EXPECT_EQ(notices("MaintenanceDialog").size(), 1) << "a failed fetch opens nothing";
}

TEST_F(MainPageTest, WelcomeAtStartOnlyUntilSeenButAlwaysOnRequest) {
    // The service asks this (older) version to show the other clients.
    route("GET", "/v2/config", envelope(flags(Json::array({{{"name", "show_client_version_macos"}, {"val", "9.9.9"}}}))));
    open();
    // One second of virtual time releases the start-up welcome timer.
    clock->advance(1s);
    settle();
    ASSERT_EQ(notices("WelcomeNotificationDialog").size(), 1) << "a first start shows it after a second";
    for (QDialog *dialog : notices("WelcomeNotificationDialog")) dialog->close();

    // Marks the welcome as seen; the fresh window below then repeats start-up with that preference
    // set.
    runSync(SpUtil::setData(PrefKey::welcomeDialogShown, true));
    window.reset();
    open();
    // Two seconds, well past the one-second delay, so the silence is not just an early check.
    clock->advance(2s);
    settle();
    EXPECT_TRUE(notices("WelcomeNotificationDialog").isEmpty()) << "seen: the start-up check stays quiet";

    global->eventBus.fire(TipsInfoEvent{QStringLiteral("welcome")});
    settle();
    EXPECT_EQ(notices("WelcomeNotificationDialog").size(), 1) << "the other-clients entry always shows it";

    // This event text opens the force-offline notice instead of the welcome.
    global->eventBus.fire(TipsInfoEvent{QStringLiteral("您好，登录设备超出指定数量，该设备已被强制下线")});
    settle();
    EXPECT_EQ(notices("ForceOfflineNotificationDialog").size(), 1);
}

TEST_F(MainPageTest, EachStartCountsALaunchAndAsksForARatingThreeSecondsAfterTheUserRecord) {
    auto review = std::make_shared<FakeReview>();
    // The fake review plugin counts each rating request in requests.
    PluginRegistry::instance().registrarForPlugin("ReviewPlugin").add<ReviewPlugin>(review);
    ServiceRegistry::instance().put(std::make_unique<ReviewService>());
    // Starts the launch count at 1, so one start-up should leave 2.
    runSync(SpUtil::setData(PrefKey::appLaunchCount, QVariant::fromValue(qint64(1))));
    open();
    ASSERT_TRUE(waitUntil([] { return *SpUtil::getData<qint64>(PrefKey::appLaunchCount, 0) == 2; }));
    // Virtual time stands still until the test moves it, so the wait starts when the record arrives.
    ASSERT_TRUE(waitUntil([&] { return user->userInfo.value().id.has_value(); }));
    // A real-time pause so timers started when the record arrives are registered before time
    // moves.
    waitUntil([] { return false; }, 50);
    // 2900 ms falls just short of the three-second delay; the 100 ms below crosses it.
    clock->advance(2900ms);
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(review->requests, 0) << "not before three seconds";
    clock->advance(100ms);
    EXPECT_TRUE(waitUntil([&] { return review->requests == 1; }));
}
