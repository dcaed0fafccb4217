#pragma once

#include <chrono>
#include <optional>
#include <vector>
#include <memory>

#include <asio/steady_timer.hpp>

#include "outbound/delay_prober.h"
#include "outbound/outbound.h"

namespace ostrel::core {

// The member an automatic group uses after a test: the fastest, unless the current one answered
// within `tolerance` of it. `delays` has one entry per member, empty where the test failed; with no
// answers at all the current member stays.
std::size_t chooseMember(std::size_t current, const std::vector<std::optional<std::uint16_t>>& delays,
                         std::chrono::milliseconds tolerance);

// A group that tests its members against a URL every `interval` and uses the fastest, keeping the
// current member while it stays within `tolerance` of the best.
class UrlTestGroup final : public Group {
 public:
  UrlTestGroup(std::string tag, std::chrono::milliseconds tolerance, std::chrono::milliseconds interval,
               std::optional<ProbeUrl> url, bool interruptExistConnections, asio::io_context& io, DelayProber& prober);

  Outbound* now() const override;

  // Tests every member now; the callback gets the result for the member used afterwards.
  void test(const ProbeUrl& url, std::chrono::milliseconds timeout, ProbeCallback callback);
  // First test at once, then every interval.
  void startPeriodicTests();
  void stopPeriodicTests();

 private:
  void choose(const std::vector<ProbeResult>& results);
  void schedule(std::chrono::steady_clock::duration after);

  std::chrono::milliseconds tolerance_;
  std::chrono::milliseconds interval_;
  std::optional<ProbeUrl> url_;  // none: the configured URL is not testable, so no periodic tests
  DelayProber& prober_;
  asio::steady_timer timer_;
  std::size_t current_ = 0;
  std::vector<std::optional<std::uint16_t>> delays_;  // of the latest test, per member
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ostrel::core
