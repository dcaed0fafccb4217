/*
 * Measures an outbound's delay by dialing the probe host through it, writing a plain GET and
 * timing until the first twelve bytes of an HTTP status line arrive. Each probe is a ProbeRun kept
 * alive by the shared pointers its pending timer and I/O handlers capture. Whichever of deadline,
 * failure or answer comes first calls finish, which records the delay in the outbound's history
 * and calls back once. Automatic groups run their own test instead, and measureAll starts one
 * measure per outbound and joins the results by index.
 */
#include "outbound/delay_prober.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "net/address.h"
#include "net/stream.h"
#include "net/tls_client_stream.h"
#include "outbound/outbound.h"
#include "outbound/urltest_group.h"

namespace ostrel::core {

namespace {

// One GET in flight; the first of answer, failure and deadline settles it.
class ProbeRun : public std::enable_shared_from_this<ProbeRun> {
 public:
  ProbeRun(asio::io_context& io, Outbound& outbound, const ProbeUrl& url, const TlsClientContext* tls,
           ProbeCallback callback)
      : timer_(io), outbound_(outbound), url_(url), tls_(tls), callback_(std::move(callback)) {}

  // The deadline is armed before dialing, so it also covers the dial; a cancel from finish arrives
  // as an error and is not reported as a timeout.
  void start(std::chrono::milliseconds timeout) {
    started_ = std::chrono::steady_clock::now();
    timer_.expires_after(timeout);
    timer_.async_wait([self = shared_from_this()](std::error_code error) {
      if (!error) self->finish({ProbeResult::Status::timedOut, 0});
    });
    DialTrace trace;
    outbound_.dial(Destination::of(url_.host, url_.port), trace,
                   [self = shared_from_this()](std::error_code error, std::unique_ptr<Stream> stream) {
                     if (self->done_) return;
                     if (error) return self->finish({ProbeResult::Status::failed, 0});
                     // For an https URL the raw stream is wrapped in TLS with the URL host as
                     // server name; probe creates the context whenever url_.tls is set.
                     if (self->url_.tls) stream = std::make_unique<TlsClientStream>(std::move(stream), *self->tls_, self->url_.host);
                     self->stream_ = std::move(stream);
                     self->sendRequest();
                   });
  }

 private:
  void sendRequest() {
    // The port goes into Host only when it differs from the scheme's default: port 8080 over plain
    // HTTP gives "Host: name:8080", while port 443 over TLS gives "Host: name".
    const bool defaultPort = url_.port == (url_.tls ? 443 : 80);
    request_ = "GET " + url_.target + " HTTP/1.1\r\nHost: " + url_.host +
               (defaultPort ? "" : ":" + std::to_string(url_.port)) +
               "\r\nUser-Agent: ostrel-core\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    stream_->asyncWrite(std::as_bytes(std::span(request_)), [self = shared_from_this()](std::error_code error) {
      if (self->done_) return;
      if (error) return self->finish({ProbeResult::Status::failed, 0});
      self->readResponse();  // the answer may be there already; wait only when it is not
    });
  }

  void awaitResponse() {
    stream_->asyncWaitReadable([self = shared_from_this()](std::error_code error) {
      if (self->done_) return;
      if (error) return self->finish({ProbeResult::Status::failed, 0});
      self->readResponse();
    });
  }

  void readResponse() {
    std::array<std::byte, 512> chunk;
    std::error_code error;
    const std::size_t bytes = stream_->readSome(chunk, error);
    // would_block means nothing has arrived yet, so the run waits for readability and then reads
    // again.
    if (error == asio::error::would_block) return awaitResponse();
    if (error) return finish({ProbeResult::Status::failed, 0});
    response_.append(reinterpret_cast<const char*>(chunk.data()), bytes);
    // "HTTP/1.1 204" is all it takes to know a server answered.
    if (response_.size() < 12) return readResponse();
    // Byte 9 is the first status digit in "HTTP/1.1 204", so any HTTP reply with a numeric status
    // counts as an answer, whatever the code.
    const bool valid = response_.starts_with("HTTP/") && std::isdigit(static_cast<unsigned char>(response_[9]));
    if (!valid) return finish({ProbeResult::Status::failed, 0});
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
    // The delay is clamped to 1..65535 ms so a success never reads as 0, which marks failure: 0 ms
    // becomes 1, and 70000 ms becomes 65535.
    finish({ProbeResult::Status::ok, static_cast<std::uint16_t>(std::clamp<long long>(elapsed.count(), 1, 65535))});
  }

  // done_ makes finish run once; cancelling the timer and closing the stream end the other pending
  // handlers, which then return on done_. Timeouts and failures record delay 0.
  void finish(ProbeResult result) {
    if (done_) return;
    done_ = true;
    timer_.cancel();
    if (stream_) stream_->close();
    outbound_.recordDelay(result.delay);
    callback_(result);
  }

  asio::steady_timer timer_;
  Outbound& outbound_;
  ProbeUrl url_;
  const TlsClientContext* tls_;
  ProbeCallback callback_;
  std::chrono::steady_clock::time_point started_;
  std::unique_ptr<Stream> stream_;
  std::string request_;
  std::string response_;
  bool done_ = false;
};

}  // namespace

DelayProber::DelayProber(asio::io_context& io) : io_(io) {}
DelayProber::~DelayProber() = default;

void DelayProber::measure(Outbound& outbound, const ProbeUrl& url, std::chrono::milliseconds timeout,
                          ProbeCallback callback) {
  if (auto* group = dynamic_cast<UrlTestGroup*>(&outbound)) return group->test(url, timeout, std::move(callback));
  probe(outbound, url, timeout, std::move(callback));
}

void DelayProber::probe(Outbound& outbound, const ProbeUrl& url, std::chrono::milliseconds timeout,
                        ProbeCallback callback) {
  // The TLS context is made on the first TLS probe, and each run keeps a raw pointer into it.
  if (url.tls && !tls_) tls_ = std::make_unique<TlsClientContext>();
  std::make_shared<ProbeRun>(io_, outbound, url, tls_.get(), std::move(callback))->start(timeout);
}

void DelayProber::measureAll(const std::vector<Outbound*>& outbounds, const ProbeUrl& url,
                             std::chrono::milliseconds timeout, std::function<void(std::vector<ProbeResult>)> callback) {
  if (outbounds.empty()) {
    asio::post(io_, [callback = std::move(callback)] { callback({}); });
    return;
  }
  struct Gather {
    std::vector<ProbeResult> results;
    std::size_t remaining;
    std::function<void(std::vector<ProbeResult>)> callback;
  };
  // Results are pre-sized so each completion writes its own slot; the last of the countdown hands
  // over the vector. With three outbounds the callback fires on the third completion, whatever the
  // order.
  auto gather = std::make_shared<Gather>(Gather{std::vector<ProbeResult>(outbounds.size()), outbounds.size(), std::move(callback)});
  for (std::size_t i = 0; i < outbounds.size(); ++i) {
    measure(*outbounds[i], url, timeout, [gather, i](ProbeResult result) {
      gather->results[i] = result;
      if (--gather->remaining == 0) gather->callback(std::move(gather->results));
    });
  }
}

}  // namespace ostrel::core
