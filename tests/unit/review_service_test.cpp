// When the store-rating prompt is asked for, and the store link the account page opens.
#include "app_test_env.h"
#include "fake_review.h"

#include "component/sp_util.h"
#include "engine/clock.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/desktop_plugins.h"
#include "engine/plugins/plugins.h"
#include "service/review_service.h"
#include "settings.h"
#include "uitls/cache_utils.h"
#include "uitls/rate_utils.h"

#include <QUrl>


namespace {
// One hour in milliseconds, the unit of the stored request time and of the virtual clock.
constexpr qint64 hourMs = 60LL * 60 * 1000;
constexpr qint64 dayMs = 24 * hourMs;

class ReviewServiceTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // Registers the usual plug-ins, then adds the fake review plug-in, so checks reach the
        // fake.
        registerPlugins();
        PluginRegistry::instance().registrarForPlugin("ReviewPlugin").add<ReviewPlugin>(review);
        // The virtual clock makes nowMs fixed, so stored times can be compared exactly.
        clock = &useVirtualClock();
        runSync(SpUtil::getInstance());
    }

    // Reads a stored count or time, taking 0 when the key is absent.
    static qint64 stored(const char *key) { return *SpUtil::getData<qint64>(key, 0); }
    static void store(const char *key, qint64 value) { runSync(SpUtil::setData(key, QVariant::fromValue(value))); }

    // Runs one check and answers what it wrote to the console.
    std::string check() {
        // Captures standard output around one check with the after-connection trigger, so the test
        // can compare the exact line the service printed.
        testing::internal::CaptureStdout();
        runSync(service.checkAndRequestReview(ReviewTrigger::afterSuccessfulConnection));
        return testing::internal::GetCapturedStdout();
    }

    // Shared with the plug-in registry, so the test can set whether the prompt is available or
    // fails and count the requests it received.
    std::shared_ptr<FakeReview> review = std::make_shared<FakeReview>();
    VirtualClock *clock = nullptr;
    ReviewService service;
};
} // namespace

TEST_F(ReviewServiceTest, RulesDecideWhetherThePromptIsRequested) {
    const struct {
        const char *name;
        qint64 launches, reviews, rejections;
        std::optional<qint64> lastAgoMs;
        bool rated, available, requested;
        const char *console;
    } cases[] = {
        {"first start", 1, 0, 0, {}, false, true, false, "应用启动次数不足: 1，至少需要 2 次"},
        {"second start", 2, 0, 0, {}, false, true, true, "已请求应用内评分"},
        {"asked 6 days 23 hours ago", 5, 1, 0, 7 * dayMs - hourMs, false, true, false, "距离上次请求时间过短"},
        {"asked 7 days ago", 5, 1, 0, 7 * dayMs, false, true, true, "已请求应用内评分"},
        {"two prompts so far", 5, 2, 0, 400 * dayMs, false, true, true, "已请求应用内评分"},
        {"three prompts ever", 5, 3, 0, 400 * dayMs, false, true, false, "已达到年度请求次数限制"},
        {"one failure", 5, 0, 1, {}, false, true, true, "已请求应用内评分"},
        {"two failures", 5, 0, 2, {}, false, true, false, "用户连续拒绝次数过多，暂停请求"},
        {"already rated, before any counter", 0, 9, 9, 0, true, true, false, "用户已评分，跳过请求"},
        {"no prompt on this machine", 5, 0, 0, {}, false, false, false, "当前设备不支持应用内评分"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty preferences, so no earlier case's counters carry over.
        runSync(SpUtil::clear());
        store(PrefKey::appLaunchCount, c.launches);
        store(PrefKey::reviewCount, c.reviews);
        store(PrefKey::consecutiveRejections, c.rejections);
        // The last request time is set only when the case gives one; absent means no earlier
        // request.
        if (c.lastAgoMs) store(PrefKey::lastReviewRequestTime, clock->nowMs() - *c.lastAgoMs);
        runSync(SpUtil::setData(PrefKey::hasRated, c.rated));
        review->available = c.available;
        const int before = review->requests;

        const std::string console = check();
        // The console output must be exactly the one line and its newline.
        EXPECT_EQ(console, std::string(c.console) + "\n");
        EXPECT_EQ(review->requests - before, c.requested ? 1 : 0);
        // Only a made request adds one to the stored request count.
        EXPECT_EQ(stored(PrefKey::reviewCount), c.reviews + (c.requested ? 1 : 0));
        if (c.requested) {
            // A made request stores the virtual clock's current time.
            EXPECT_EQ(stored(PrefKey::lastReviewRequestTime), clock->nowMs());
        }
        EXPECT_EQ(stored(PrefKey::appLaunchCount), c.launches) << "a check counts no start";
    }
}

TEST_F(ReviewServiceTest, FailedRequestsCountAndTheSecondStopsPromptsForGood) {
    // Two launches meet the launch rule, so the fake's failure decides what happens.
    store(PrefKey::appLaunchCount, 2);
    review->fails = true;
    // A failure prints the plug-in's error message.
    EXPECT_EQ(check(), "请求评分失败: store unreachable\n");
    EXPECT_EQ(stored(PrefKey::consecutiveRejections), 1);
    EXPECT_EQ(stored(PrefKey::reviewCount), 0);
    // Neither the request count nor the request time changes after a failure.
    EXPECT_FALSE(SpUtil::getData<qint64>(PrefKey::lastReviewRequestTime)) << "a failure is no request";

    // With no request time stored, a second check right away makes another attempt.
    EXPECT_EQ(check(), "请求评分失败: store unreachable\n") << "no day gap after a failure";
    review->fails = false;
    // Even a year later, two failures in a row keep blocking, so only the two failed attempts
    // reached the fake.
    clock->advance(std::chrono::milliseconds(365 * dayMs));
    EXPECT_EQ(check(), "用户连续拒绝次数过多，暂停请求\n");
    EXPECT_EQ(review->requests, 2);
}

TEST_F(ReviewServiceTest, EachLaunchCountsOnceAndTheSecondAllowsThePrompt) {
    // Each recorded launch adds one to the stored count, and the second one lets the check pass
    // the launch rule.
    runSync(service.recordAppLaunch());
    EXPECT_EQ(stored(PrefKey::appLaunchCount), 1);
    EXPECT_EQ(check(), "应用启动次数不足: 1，至少需要 2 次\n");
    runSync(service.recordAppLaunch());
    EXPECT_EQ(check(), "已请求应用内评分\n");
    EXPECT_EQ(review->requests, 1);
}

TEST_F(ReviewServiceTest, LinuxHasNoPromptAndNoStoreToOpen) {
    reopenPreferences(); // the desktop plug-ins alone
    // A plug-in that reports the prompt unavailable, so the check stops there and counts nothing.
    PluginRegistry::instance().registrarForPlugin("ReviewPlugin").add<ReviewPlugin>(std::make_shared<UnavailableReviewPlugin>());
    store(PrefKey::appLaunchCount, 5);
    EXPECT_EQ(check(), "当前设备不支持应用内评分\n");
    EXPECT_EQ(stored(PrefKey::reviewCount), 0);

    Settings settings = Settings::fromEnvironment();
    // The store link is built from the store id.
    settings.storeId = "123456";
    Settings::override(settings);
    EXPECT_EQ(RateUtils::reviewUrl().toString(), "itms-apps://apps.apple.com/app/id123456?action=write-review");
    // The desktop launcher refuses the store link's scheme while accepting an https link.
    EXPECT_FALSE(DesktopUrlLauncherPlugin().canOpenUrl(RateUtils::reviewUrl()));
    EXPECT_TRUE(DesktopUrlLauncherPlugin().canOpenUrl(QUrl("https://example.com/")));
    // Restores settings from the environment so the changed store id does not reach later tests.
    Settings::override(Settings::fromEnvironment());
}

namespace {
// Records the links it is asked to open; opens only those it says it can.
class StoreLauncher final : public UrlLauncherPlugin {
public:
    bool canOpen = true;
    QList<QUrl> opened;
    // Records each link it receives and reports success, so an opened link here means the caller
    // asked canOpenUrl first.
    bool openUrl(const QUrl &url) override {
        opened.append(url);
        return true;
    }
    [[nodiscard]] bool canOpenUrl(const QUrl &) const override { return canOpen; }
};
} // namespace

TEST_F(ReviewServiceTest, RatingLinkOpensOnlyWhereSomethingOpensIt) {
    auto launcher = std::make_shared<StoreLauncher>();
    PluginRegistry::instance().registrarForPlugin("UrlLauncherPlugin").add<UrlLauncherPlugin>(launcher);
    // With nothing able to open the link, jump must open nothing.
    launcher->canOpen = false;
    runSync(RateUtils::jump());
    EXPECT_TRUE(launcher->opened.isEmpty());
    launcher->canOpen = true;
    // Once the link can be opened, jump opens it exactly once, and it is the store review link.
    runSync(RateUtils::jump());
    ASSERT_EQ(launcher->opened.size(), 1);
    EXPECT_EQ(launcher->opened[0], RateUtils::reviewUrl());
}
