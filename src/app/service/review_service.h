#pragma once

#include <qcoro/qcorotask.h>

// The moment that asks for a review.
enum class ReviewTrigger { afterSuccessfulConnection };

// Asks for a store rating through the platform's own prompt, rarely and only of returning users. Its
// counters live in the preference store.
class ReviewService {
public:
    static constexpr int minLaunchCount = 2;
    static constexpr int maxReviewRequests = 3;
    static constexpr int maxRejections = 2;
    static constexpr int minDaysBetweenRequests = 7;

    static ReviewService *to();

    // Counts one start of the main window.
    QCoro::Task<> recordAppLaunch();
    // Requests the prompt when the platform offers one and the rules allow it.
    QCoro::Task<> checkAndRequestReview(ReviewTrigger trigger);

    // Each rule that fails writes its console line.
    QCoro::Task<bool> _shouldRequestReview();
    [[nodiscard]] static bool _isOptimalTiming(ReviewTrigger trigger);
    QCoro::Task<> _requestReviewWithFeedback();
    QCoro::Task<> _handleRejection();
};
