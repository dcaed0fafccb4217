#include "outbound/urltest_group.h"

namespace ostrel::core {

namespace {
constexpr std::chrono::milliseconds kPeriodicTimeout{5000};
}  // namespace

UrlTestGroup::UrlTestGroup(std::string tag, std::chrono::milliseconds tolerance, std::chrono::milliseconds interval,
                           std::optional<ProbeUrl> url, bool interruptExistConnections, asio::io_context& io,
                           DelayProber& prober)
    : Group(std::move(tag), "urltest", interruptExistConnections),
      tolerance_(tolerance),
      interval_(interval),
      url_(std::move(url)),
      prober_(prober),
      timer_(io) {}

Outbound& UrlTestGroup::now() const { return current_ ? *current_ : *members().front(); }

void UrlTestGroup::test(const ProbeUrl& url, std::chrono::milliseconds timeout, ProbeCallback callback) {
  prober_.measureAll(members(), url, timeout,
                     [this, alive = std::weak_ptr<bool>(alive_), callback = std::move(callback)](std::vector<ProbeResult> results) {
                       if (alive.expired()) return;
                       choose(results);
                       const auto chosen = delays_.find(&now());
                       ProbeResult result;
                       if (chosen != delays_.end()) result = {ProbeResult::Status::ok, chosen->second};
                       recordDelay(result.delay);
                       if (callback) callback(result);
                     });
}

void UrlTestGroup::choose(const std::vector<ProbeResult>& results) {
  delays_.clear();
  const Outbound* best = nullptr;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i].status != ProbeResult::Status::ok) continue;
    const Outbound* member = members()[i];
    delays_[member] = results[i].delay;
    if (!best || results[i].delay < delays_[best]) best = member;
  }
  if (!best) return;  // nothing answered: keep what we have
  const auto current = delays_.find(&now());
  if (current != delays_.end() && current->second <= delays_[best] + tolerance_.count()) return;
  current_ = const_cast<Outbound*>(best);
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
    test(*url_, std::min(kPeriodicTimeout, interval_), [this, alive](ProbeResult) {
      if (!alive.expired()) schedule(interval_);
    });
  });
}

}  // namespace ostrel::core
