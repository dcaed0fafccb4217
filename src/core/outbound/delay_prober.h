// Measures how long a GET of a probe URL takes through an outbound: dial, request, first response line.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/io_context.hpp>

#include "net/http_url.h"

namespace ostrel::core {

class Outbound;
class TlsClientContext;

using ProbeUrl = HttpUrl;

struct ProbeResult {
  enum class Status { ok, timedOut, failed } status = Status::failed;
  std::uint16_t delay = 0;  // milliseconds, at least 1 when ok
};

using ProbeCallback = std::function<void(ProbeResult)>;

class DelayProber {
 public:
  explicit DelayProber(asio::io_context& io);
  ~DelayProber();

  // Tests through `outbound` as it dials now, and records the result in its history. An automatic
  // group instead re-tests its members and answers with the delay of the one it then uses.
  void measure(Outbound& outbound, const ProbeUrl& url, std::chrono::milliseconds timeout, ProbeCallback callback);
  // Measures all at once; the callback gets the results in the same order, within `timeout`.
  void measureAll(const std::vector<Outbound*>& outbounds, const ProbeUrl& url, std::chrono::milliseconds timeout,
                  std::function<void(std::vector<ProbeResult>)> callback);

 private:
  void probe(Outbound& outbound, const ProbeUrl& url, std::chrono::milliseconds timeout, ProbeCallback callback);

  asio::io_context& io_;
  std::unique_ptr<TlsClientContext> tls_;  // made on the first https:// probe
};

}  // namespace ostrel::core
