/*
 * Tests members through the prober and moves to the one chooseMember prefers, calling switched()
 * only when the index changes. Periodic tests chain: the timer fires, a test runs, and its
 * callback reschedules, so the interval counts from each test's end. Callbacks hold a weak
 * reference to alive_, which stopPeriodicTests replaces to drop them all.
 */
#include "outbound/urltest_group.h"

namespace ostrel::core {

namespace {
constexpr std::chrono::milliseconds kPeriodicTimeout{5000};
}  // namespace

UrlTestGroup::UrlTestGroup(std::string tag, std::chrono::milliseconds tolerance, std::chrono::milliseconds interval,
                           std::optional<ProbeUrl> url, bool interruptExistConnections, asio::io_context& io,
                           DelayProber& prober)
    : Group(std::move(tag), "urltest", interruptExistConnections, io),
      tolerance_(tolerance),
      interval_(interval),
      url_(std::move(url)),
      prober_(prober),
      timer_(io) {}

std::size_t chooseMember(std::size_t current, const std::vector<std::optional<std::uint16_t>>& delays,
                         std::chrono::milliseconds tolerance) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < delays.size(); ++i) {
    // The strict comparison keeps the lowest index among equal delays.
    if (delays[i] && (!best || *delays[i] < *delays[*best])) best = i;
  }
  if (!best) return current;
  // Example: delays {120, 90, none}, current 0, tolerance 50: best is 1 and 120 <= 140, so member
  // 0 stays; with tolerance 20 it moves to 1. A current member out of range or without a delay
  // yields best.
  const bool currentCloseEnough =
      current < delays.size() && delays[current] && *delays[current] <= *delays[*best] + tolerance.count();
  return currentCloseEnough ? current : *best;
}

// current_ starts at 0, so before any test the first member is used.
Outbound* UrlTestGroup::now() const { return current_ < members().size() ? members()[current_] : nullptr; }

void UrlTestGroup::test(const ProbeUrl& url, std::chrono::milliseconds timeout, ProbeCallback callback) {
  prober_.measureAll(members(), url, timeout,
                     [this, alive = std::weak_ptr<bool>(alive_), callback = std::move(callback)](std::vector<ProbeResult> results) {
                       if (alive.expired()) return;
                       choose(results);
                       ProbeResult result;
                       // Left default-constructed when the member now used had no successful
                       // delay.
                       if (current_ < delays_.size() && delays_[current_]) result = {ProbeResult::Status::ok, *delays_[current_]};
                       recordDelay(result.delay);
                       if (callback) callback(result);
                     });
}

void UrlTestGroup::choose(const std::vector<ProbeResult>& results) {
  // Result i counts as member i's delay; failed probes leave the entry empty.
  delays_.assign(results.size(), std::nullopt);
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i].status == ProbeResult::Status::ok) delays_[i] = results[i].delay;
  }
  const std::size_t chosen = chooseMember(current_, delays_, tolerance_);
  if (chosen == current_) return;
  current_ = chosen;
  switched();
}

void UrlTestGroup::startPeriodicTests() {
  if (url_) schedule(std::chrono::steady_clock::duration::zero());
}

void UrlTestGroup::stopPeriodicTests() {
  alive_ = std::make_shared<bool>(true);  // drops the callbacks of tests in flight
  timer_.cancel();
}

void UrlTestGroup::schedule(std::chrono::steady_clock::duration after) {
  timer_.expires_after(after);
  timer_.async_wait([this, alive = std::weak_ptr<bool>(alive_)](std::error_code error) {
    if (error || alive.expired()) return;
    // Each periodic test times out at the interval, but never later than 5 seconds.
    test(*url_, std::min(kPeriodicTimeout, interval_), [this, alive](ProbeResult) {
      if (!alive.expired()) schedule(interval_);
    });
  });
}

}  // namespace ostrel::core
