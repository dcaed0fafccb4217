/*
 * Decides whether to show the platform's in-app rating prompt, using counters kept in the
 * preference store, and shows it through the review plug-in. recordAppLaunch bumps the launch
 * count. checkAndRequestReview needs an available plug-in and no stored rating; it then applies
 * the limits of _shouldRequestReview and, when they pass, calls _requestReviewWithFeedback. A
 * request that returns normally stores its time and bumps the request count, while a failed one
 * bumps the consecutive rejection count. The entry points first await SpUtil::getInstance before
 * any counter is read.
 */
#include "review_service.h"

#include "component/sp_util.h"
#include "engine/clock.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/plugins.h"
#include "engine/registry.h"
#include "uitls/cache_utils.h"
#include "uitls/log.h"

#include <exception>
#include <stdexcept>

namespace {
// Milliseconds in one day, used to turn the time since the last request into whole days.
constexpr qint64 dayMs = 24LL * 60 * 60 * 1000;

// A stored counter, or 0 when the key was never written.
qint64 counter(const char *key) { return *SpUtil::getData<qint64>(QString::fromLatin1(key), 0); }

// Reads the counter and stores it plus one, so a count of 2 becomes 3.
QCoro::Task<> increment(const char *key) {
    co_await SpUtil::setData(QString::fromLatin1(key), QVariant::fromValue(counter(key) + 1));
}
} // namespace

ReviewService *ReviewService::to() { return ServiceRegistry::instance().find<ReviewService>(); }

QCoro::Task<> ReviewService::recordAppLaunch() {
    co_await SpUtil::getInstance();
    co_await increment(PrefKey::appLaunchCount);
}

QCoro::Task<> ReviewService::checkAndRequestReview(ReviewTrigger trigger) {
    co_await SpUtil::getInstance();
    ReviewPlugin *review = PluginRegistry::instance().find<ReviewPlugin>();
    bool available = false;
    // Without a registered plug-in, available stays false and the prompt is treated as
    // unsupported.
    if (review) available = co_await review->isAvailable();
    if (!available) {
        Log::console(QStringLiteral("当前设备不支持应用内评分"));
        co_return;
    }
    // A missing hasRated entry reads as false.
    if (*SpUtil::getData<bool>(QString::fromLatin1(PrefKey::hasRated), false)) {
        Log::console(QStringLiteral("用户已评分，跳过请求"));
        co_return;
    }
    // _isOptimalTiming answers true for every trigger, so only the stored limits decide.
    const bool allowed = co_await _shouldRequestReview();
    if (allowed && _isOptimalTiming(trigger)) co_await _requestReviewWithFeedback();
}

QCoro::Task<bool> ReviewService::_shouldRequestReview() {
    co_await SpUtil::getInstance();
    // The first failing limit returns false. The limits are at least minLaunchCount (2) launches,
    // fewer than maxReviewRequests (3) recorded requests, and fewer than maxRejections (2)
    // consecutive failures.
    if (const qint64 launches = counter(PrefKey::appLaunchCount); launches < minLaunchCount) {
        Log::console(QStringLiteral("应用启动次数不足: %1，至少需要 %2 次").arg(launches).arg(minLaunchCount));
        co_return false;
    }
    if (counter(PrefKey::reviewCount) >= maxReviewRequests) {
        Log::console(QStringLiteral("已达到年度请求次数限制"));
        co_return false;
    }
    if (counter(PrefKey::consecutiveRejections) >= maxRejections) {
        Log::console(QStringLiteral("用户连续拒绝次数过多，暂停请求"));
        co_return false;
    }
    // With no stored request time the spacing rule is skipped, so a first request depends only on
    // the counters.
    if (const auto last = SpUtil::getData<qint64>(QString::fromLatin1(PrefKey::lastReviewRequestTime))) {
        // Whole days, truncated: six days and 23 hours still count as six.
        if ((Clock::instance().nowMs() - *last) / dayMs < minDaysBetweenRequests) {
            Log::console(QStringLiteral("距离上次请求时间过短"));
            co_return false;
        }
    }
    co_return true;
}

bool ReviewService::_isOptimalTiming(ReviewTrigger) { return true; }

QCoro::Task<> ReviewService::_requestReviewWithFeedback() {
    // The error is caught into a message so the rejection can be awaited after the catch block,
    // since co_await may not appear inside a handler.
    QString failure;
    try {
        ReviewPlugin *review = PluginRegistry::instance().find<ReviewPlugin>();
        if (!review) throw std::runtime_error("no review plug-in is registered");
        co_await review->requestReview();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // A missing plug-in or a throwing prompt counts as one rejection; the request time and request
    // count stay as they were.
    if (!failure.isEmpty()) {
        Log::console(QStringLiteral("请求评分失败: ") + failure);
        co_await _handleRejection();
        co_return;
    }
    // Only a prompt that returned without throwing is timed and counted towards maxReviewRequests;
    // consecutiveRejections is not touched here.
    co_await SpUtil::setData(QString::fromLatin1(PrefKey::lastReviewRequestTime), QVariant::fromValue(qint64(Clock::instance().nowMs())));
    co_await increment(PrefKey::reviewCount);
    Log::console(QStringLiteral("已请求应用内评分"));
}

QCoro::Task<> ReviewService::_handleRejection() {
    co_await SpUtil::getInstance();
    co_await increment(PrefKey::consecutiveRejections);
}
