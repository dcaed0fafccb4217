/*
 * Serves a small HTTP API with one detached coroutine per accepted connection. serve() reads each
 * request under a deadline and checks the Host header and bearer secret. It then either hands
 * /traffic to streamTraffic or routes the request through respond(), which reads outbounds,
 * switches selectors and awaits delay probes. The shared Connections list lets close() shut every
 * open socket, and the closed_ flag keeps coroutines from writing after that.
 */
#include "controller/controller.h"

#include <charconv>
#include <list>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include "controller/http_message.h"
#include "controller/proxy_json.h"
#include "net/await_callback.h"
#include "net/tcp_listen.h"
#include "net/watchdog.h"
#include "outbound/delay_prober.h"
#include "outbound/outbound.h"
#include "outbound/selector_group.h"
#include "stats/traffic.h"

#ifndef OSTREL_CORE_VERSION
// The version GET /version reports when the build defines none.
#define OSTREL_CORE_VERSION "0.0.0"
#endif

namespace ostrel::core {

namespace {

using asio::ip::tcp;
using Json = nlohmann::ordered_json;

HttpResponse message(int status, const char* text) { return {status, Json{{"message", text}}.dump()}; }
HttpResponse notFound() { return message(404, "Resource not found"); }
HttpResponse bodyInvalid() { return message(400, "Body invalid"); }

// Empty segments from repeated or trailing slashes are dropped. Each segment is decoded only after
// splitting, so an encoded slash stays inside its segment; "/proxies//GLOBAL/delay/" gives three
// segments.
std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> segments;
  while (!path.empty()) {
    if (path.front() == '/') {
      path.remove_prefix(1);
      continue;
    }
    const auto slash = path.find('/');
    segments.push_back(percentDecode(path.substr(0, slash)));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash);
  }
  return segments;
}

struct DelayQuery {
  ProbeUrl url;
  std::chrono::milliseconds timeout{};
};

std::optional<DelayQuery> delayQuery(const HttpRequest& request) {
  const auto url = request.query.find("url");
  const auto timeout = request.query.find("timeout");
  if (url == request.query.end() || timeout == request.query.end()) return std::nullopt;
  auto probe = parseHttpUrl(url->second);
  unsigned milliseconds = 0;
  const auto& text = timeout->second;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
  // Both url and timeout are required. timeout must be, as a whole, a decimal from 1 to 600000 ms,
  // so "5000" passes while "", "0", "5s" and "-1" are refused.
  if (!probe || error != std::errc() || end != text.data() + text.size() || milliseconds == 0 || milliseconds > 600000) {
    return std::nullopt;
  }
  return DelayQuery{std::move(*probe), std::chrono::milliseconds(milliseconds)};
}

}  // namespace

// Open sockets, so close() can end them; shared with the coroutines, which may outlive the controller.
class Controller::Connections {
 public:
  using Handle = std::list<tcp::socket*>::iterator;
  // List iterators stay valid when other entries are added or removed, so each handle can later
  // erase exactly its own socket.
  Handle add(tcp::socket* socket) { return sockets_.insert(sockets_.end(), socket); }
  void remove(Handle handle) { sockets_.erase(handle); }
  void closeAll() {
    for (tcp::socket* socket : sockets_) {
      std::error_code ignored;
      socket->close(ignored);
    }
  }

 private:
  std::list<tcp::socket*> sockets_;
};

Controller::Controller(asio::io_context& io, ControllerOptions options, Dependencies dependencies,
                       std::chrono::steady_clock::duration requestTimeout)
    : io_(io),
      options_(std::move(options)),
      dependencies_(dependencies),
      requestTimeout_(requestTimeout),
      acceptor_(io),
      retryTimer_(io),
      connections_(std::make_shared<Connections>()) {}

Controller::~Controller() = default;

std::error_code Controller::listen() {
  const auto error = listenOn(acceptor_, options_.host, options_.port);
  // Keeps options_.port equal to the bound port, because hostAllowed compares the Host header
  // against it.
  if (!error) options_.port = localEndpoint().port();  // the port clients name in Host when 0 was asked
  return error;
}

tcp::endpoint Controller::localEndpoint() const {
  std::error_code ignored;
  return acceptor_.local_endpoint(ignored);
}

void Controller::start() {
  acceptConnections(acceptor_, retryTimer_, [this](tcp::socket socket) {
    // Each accepted socket runs in its own detached coroutine, and nothing waits for it.
    asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
  });
}

void Controller::close() {
  closed_ = true;
  std::error_code ignored;
  acceptor_.close(ignored);
  retryTimer_.cancel();
  connections_->closeAll();
}

asio::awaitable<void> Controller::serve(tcp::socket socket) {
  // This copy of the shared pointer keeps the list alive while the coroutine runs, even after the
  // controller is gone.
  const auto connections = connections_;
  struct Registration {
    std::shared_ptr<Connections> connections;
    Connections::Handle handle;
    ~Registration() { connections->remove(handle); }
  } registration{connections, connections->add(&socket)};

  std::string buffer;
  for (;;) {
    HttpRead read;
    {
      // A new watchdog for each request bounds both the wait for the next request and its reading.
      // When it expires it closes the socket, which ends the pending read.
      Watchdog deadline(socket.get_executor(), requestTimeout_, [&socket] {
        std::error_code ignored;
        socket.close(ignored);
      });
      read = co_await readHttpRequest(&socket, &buffer);
      // An expired deadline means the socket is already closed, so nothing is answered.
      if (deadline.expired()) co_return;
    }
    if (!read.request) {
      // errorStatus 0 means there is no request and nothing to answer; any other status gets a
      // "Bad request" body, and then the connection ends.
      if (read.errorStatus == 0) co_return;
      const auto text = serializeResponse(message(read.errorStatus, "Bad request"), false);
      std::error_code ignored;
      co_await asio::async_write(socket, asio::buffer(text), asio::redirect_error(asio::use_awaitable, ignored));
      co_return;
    }
    const HttpRequest& request = *read.request;
    // The traffic stream is checked before respond() because it takes over the connection. A
    // request that fails the Host or secret check falls through to respond(), which answers 403 or
    // 401.
    if (hostAllowed(request) && authorized(request) && request.method == "GET" && request.path == "/traffic") {
      co_await streamTraffic(&socket);
      co_return;
    }
    const HttpResponse response = co_await respond(request);
    // respond() may have awaited a probe while close() ran; in that case nothing is written.
    if (closed_) co_return;
    const auto text = serializeResponse(response, request.keepAlive);
    std::error_code error;
    co_await asio::async_write(socket, asio::buffer(text), asio::redirect_error(asio::use_awaitable, error));
    // A write error, or a request without keep-alive, ends the connection. Otherwise the loop
    // reads the next request, starting from what is left in buffer.
    if (error || !request.keepAlive) co_return;
  }
}

// Browsers may be led to a loopback port by a name that resolves there; only our own names pass.
bool Controller::hostAllowed(const HttpRequest& request) const {
  const std::string* host = request.header("host");
  if (!host) return false;
  const std::string port = ":" + std::to_string(options_.port);
  const bool v6 = options_.host.find(':') != std::string::npos;
  const std::string own = (v6 ? "[" + options_.host + "]" : options_.host) + port;
  std::string given = *host;
  for (char& c : given) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return given == own || given == "localhost" + port;
}

bool Controller::authorized(const HttpRequest& request) const {
  if (options_.secret.empty()) return true;
  const std::string* given = request.header("authorization");
  const std::string expected = "Bearer " + options_.secret;
  // An empty secret turns the check off. Lengths are compared first; CRYPTO_memcmp then compares
  // the bytes in time that does not depend on where they differ. With secret "abc", exactly
  // "Bearer abc" is expected.
  return given && given->size() == expected.size() && CRYPTO_memcmp(given->data(), expected.data(), expected.size()) == 0;
}

// Linear scan by tag: the first outbound with that tag wins, and an unknown tag gives null.
Outbound* Controller::find(const std::string& tag) const {
  for (const auto& outbound : dependencies_.outbounds) {
    if (outbound->tag() == tag) return outbound.get();
  }
  return nullptr;
}

asio::awaitable<HttpResponse> Controller::respond(HttpRequest request) {
  // Host is checked before the secret, so a foreign Host gets 403 even without credentials.
  if (!hostAllowed(request)) co_return message(403, "Forbidden");
  if (!authorized(request)) co_return message(401, "Unauthorized");
  const auto segments = splitPath(request.path);
  const std::string& method = request.method;
  const bool get = method == "GET";

  if (segments.size() == 1 && segments[0] == "version" && get) {
    co_return HttpResponse{200, Json{{"version", OSTREL_CORE_VERSION}}.dump()};
  }
  if (segments.size() == 1 && segments[0] == "proxies" && get) {
    Json proxies = Json::object();
    for (const auto& outbound : dependencies_.outbounds) proxies[outbound->tag()] = proxyInfo(*outbound);
    co_return HttpResponse{200, Json{{"proxies", proxies}}.dump()};
  }
  if (segments.size() == 2 && segments[0] == "proxies") {
    Outbound* outbound = find(segments[1]);
    if (!outbound) co_return notFound();
    if (get) co_return HttpResponse{200, proxyInfo(*outbound).dump()};
    if (method != "PUT") co_return message(405, "Method not allowed");
    // Parsing without exceptions yields a discarded value for malformed JSON; that value fails
    // is_object() and gets a 400 answer.
    const Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("name") || !body["name"].is_string()) co_return bodyInvalid();
    // Only a selector group can be switched, and a name that select() refuses gets a 400 answer.
    auto* selector = dynamic_cast<SelectorGroup*>(outbound);
    if (!selector) co_return message(400, "Must be a Selector");
    if (!selector->select(body["name"].get<std::string>())) co_return message(400, "Selector update error: not found");
    co_return HttpResponse{204, {}};
  }
  if (segments.size() == 3 && segments[0] == "proxies" && segments[2] == "delay" && get) {
    Outbound* outbound = find(segments[1]);
    if (!outbound) co_return notFound();
    const auto query = delayQuery(request);
    if (!query) co_return bodyInvalid();
    const ProbeResult result = co_await awaitCallback<ProbeResult>(
        [&](auto done) { dependencies_.prober.measure(*outbound, query->url, query->timeout, std::move(done)); },
        asio::use_awaitable);
    // timedOut answers 504 and failed answers 503; any other status answers 200 with the measured
    // delay.
    if (result.status == ProbeResult::Status::timedOut) co_return message(504, "Timeout");
    if (result.status == ProbeResult::Status::failed) co_return message(503, "An error occurred in the delay test");
    co_return HttpResponse{200, Json{{"delay", result.delay}}.dump()};
  }
  if (segments.size() == 3 && segments[0] == "group" && segments[2] == "delay" && get) {
    Outbound* outbound = find(segments[1]);
    Group* group = outbound ? outbound->asGroup() : nullptr;
    if (!group) co_return notFound();
    const auto query = delayQuery(request);
    if (!query) co_return bodyInvalid();
    const auto results = co_await awaitCallback<std::vector<ProbeResult>>(
        [&](auto done) { dependencies_.prober.measureAll(group->members(), query->url, query->timeout, std::move(done)); },
        asio::use_awaitable);
    Json delays = Json::object();
    for (std::size_t i = 0; i < results.size(); ++i) {
      // Results line up with members() by index, and members whose probe did not succeed are left
      // out of the object.
      if (results[i].status == ProbeResult::Status::ok) delays[group->members()[i]->tag()] = results[i].delay;
    }
    co_return HttpResponse{200, delays.dump()};
  }
  co_return notFound();
}

// One {"up","down"} line per second, each the bytes of the second before, as HTTP chunks.
asio::awaitable<void> Controller::streamTraffic(tcp::socket* stream) {
  tcp::socket& socket = *stream;
  std::error_code error;
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  co_await asio::async_write(socket, asio::buffer(head), asio::redirect_error(asio::use_awaitable, error));
  asio::steady_timer timer(socket.get_executor());
  auto previous = dependencies_.traffic.totals();
  auto tick = std::chrono::steady_clock::now();
  // The loop runs until a wait or write fails or close() has been called; closed_ is checked again
  // after each wait.
  while (!error && !closed_) {
    // Ticks advance from a fixed start rather than from each wake-up, so one late wake does not
    // push back the later reports.
    tick += std::chrono::seconds(1);
    timer.expires_at(tick);
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
    if (error || closed_) break;
    const auto now = dependencies_.traffic.totals();
    // Each report is the difference from the previous totals: up totals of 1500 and then 2500 give
    // "up":1000.
    const std::string line = Json{{"up", now.up - previous.up}, {"down", now.down - previous.down}}.dump() + "\n";
    previous = now;
    char size[16];
    // The chunk is its length in hex, CRLF, the line, then CRLF; a 20-byte line is sent with the
    // prefix 14 followed by CRLF.
    const int sizeLength = std::snprintf(size, sizeof size, "%zx\r\n", line.size());
    const std::string chunk = std::string(size, static_cast<std::size_t>(sizeLength)) + line + "\r\n";
    co_await asio::async_write(socket, asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, error));
  }
}

}  // namespace ostrel::core
