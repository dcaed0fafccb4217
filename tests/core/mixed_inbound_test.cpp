// The mixed inbound end to end: real clients, direct and block outbounds, routing, hostile input.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "running_core.h"
#include "support/child_process.h"
#include "support/net_client.h"
#include "support/test_http_server.h"

namespace ostrel::test {
namespace {

// Two outbounds tagged "direct" and "block". The route sends any name under blocked.test to block
// and everything else to direct, which the refusal test relies on.
const std::string kOutbounds = R"([{"type": "direct", "tag": "direct"}, {"type": "block", "tag": "block"}])";
const std::string kRoute = R"({"rules": [{"domain_suffix": ["blocked.test"], "outbound": "block"}], "final": "direct"})";

// A SOCKS5 greeting that offers one method, no authentication. The core answers it with two bytes:
// the version and the chosen method.
std::string socksGreeting() { return std::string("\x05\x01\x00", 3); }

// Builds a SOCKS5 CONNECT with a domain-name address: one length byte, the name, then the port
// high byte first, so port 8080 becomes 0x1F 0x90. The length byte wraps for names over 255 bytes.
std::string socksConnect(const std::string& domain, std::uint16_t port) {
  std::string request("\x05\x01\x00\x03", 4);
  request.push_back(static_cast<char>(domain.size()));
  request += domain;
  request.push_back(static_cast<char>(port >> 8));
  request.push_back(static_cast<char>(port & 0xFF));
  return request;
}

// Prepends curl options so each call prints only errors and gives up after 60 seconds instead of
// hanging the test.
CommandResult curl(std::vector<std::string> args) {
  args.insert(args.begin(), {"curl", "-sS", "--max-time", "60"});
  return runCommand(args);
}

class MixedInbound : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!findProgram("curl")) GTEST_SKIP() << "curl is not installed";
  }
  TestHttpServer web_;
  RunningCore core_{coreConfig(kOutbounds, kRoute), {std::chrono::milliseconds(300), std::chrono::seconds(5)}};
  // Members initialise in declaration order, so web_ exists before core_, and proxy_ must come
  // after core_ because it reads core_.proxyPort().
  std::string proxy_ = "127.0.0.1:" + std::to_string(core_.proxyPort());
  // Builds a URL on the local test web server. The host parameter lets a test use a name such as
  // localhost instead of the address, so the proxy has a name to handle.
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(web_.port()) + path;
  }
};

TEST_F(MixedInbound, LargeDownloadsArriveIntactThroughEveryClientProtocol) {
  // 100u << 20 is 100 MiB, 104857600 bytes, fetched once for each client mode.
  constexpr std::size_t kSize = 100u << 20;
  const std::vector<std::string> modes[] = {
      {"-x", "http://" + proxy_},                   // absolute-URI request
      {"-x", "http://" + proxy_, "--proxytunnel"},  // CONNECT
      {"--socks5-hostname", proxy_},                // SOCKS5, the name sent as a name
      {"--socks5", proxy_},                         // SOCKS5, IPv4 address
  };
  for (const auto& mode : modes) {
    auto args = mode;
    // The host is localhost so that --socks5-hostname has a name to send, while --socks5 makes
    // curl resolve the name itself and send the address.
    args.push_back(url("/bytes/" + std::to_string(kSize), "localhost"));
    const auto result = curl(args);
    EXPECT_EQ(result.exitCode, 0) << mode[0] << " " << mode.back();
    EXPECT_EQ(result.output.size(), kSize) << mode[0] << " " << mode.back();
    // A first mismatch equal to the size means every byte matched the expected pattern, so nothing
    // was lost, reordered or corrupted.
    EXPECT_EQ(firstPatternMismatch(result.output), result.output.size()) << mode[0] << " " << mode.back();
  }
}

TEST_F(MixedInbound, ForwardedRequestsReachTheServerInOriginFormWithoutProxyHeaders) {
  // --data makes curl send a POST with body "payload". The extra Proxy-Connection header is
  // checked below as it reaches the server.
  const auto result = curl({"-x", "http://" + proxy_, "-H", "Proxy-Connection: keep-alive", "--data", "payload",
                            url("/echo?x=1")});
  ASSERT_EQ(result.exitCode, 0);
  // The request line must carry only the path, not the absolute URI curl sent to the proxy.
  EXPECT_NE(result.output.find("POST /echo\n"), std::string::npos) << result.output;
  // The Host header still names the origin server and its port.
  EXPECT_NE(result.output.find("host=127.0.0.1:" + std::to_string(web_.port())), std::string::npos);
  // Curl's Proxy-Connection value must not reach the server; the echo shows the name with nothing
  // after the equals sign.
  EXPECT_NE(result.output.find("proxy-connection=\n"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("body=payload"), std::string::npos);
}

TEST_F(MixedInbound, RoutedToBlockOrUnreachableGetsTheProtocolsRefusal) {
  const std::uint16_t closedPort = freePort();
  // Each case pairs an HTTP status with a SOCKS5 reply code: 0x02 (not allowed by ruleset) for the
  // blocked name, 0x05 (refused) for a port freePort found with no listener, and 0x04 (host
  // unreachable) for a name under .invalid, which never resolves.
  const struct {
    std::string target;
    std::string httpStatus;
    char socksReply;
  } cases[] = {
      {"www.blocked.test:80", "403", 0x02},
      {"127.0.0.1:" + std::to_string(closedPort), "502", 0x05},
      {"name.invalid:80", "502", 0x04},
  };
  for (const auto& c : cases) {
    Client http(core_.proxyPort());
    http.send("CONNECT " + c.target + " HTTP/1.1\r\nHost: " + c.target + "\r\n\r\n");
    // Twelve bytes cover "HTTP/1.1 " plus the three-digit status.
    EXPECT_EQ(http.receiveAll().substr(0, 12), "HTTP/1.1 " + c.httpStatus) << c.target;

    Client socks(core_.proxyPort());
    const auto colon = c.target.rfind(':');
    socks.send(socksGreeting() + socksConnect(c.target.substr(0, colon), std::stoi(c.target.substr(colon + 1))));
    const auto reply = socks.receiveAll();
    ASSERT_EQ(reply.size(), 12u) << c.target;  // method choice, then a ten-byte reply
    // Bytes 0 and 1 are the method choice and byte 2 is the reply's version, so index 3 holds the
    // reply code.
    EXPECT_EQ(reply[3], c.socksReply) << c.target;
  }
}

// The last three cases send nothing or an unfinished handshake, so the only close can come from
// the core's handshake time-out, and receiveAll waits for it.
TEST_F(MixedInbound, HostileInputGetsAnErrorReplyAndAClosedConnection) {
  const struct {
    const char* name;
    std::string input;
    std::string reply;  // the start of what the core answers before closing
  } cases[] = {
      {"unknown first byte", std::string("\x00\x01\x02", 3), ""},
      {"SOCKS4 request", std::string("\x04\x01\x00\x50\x7f\x00\x00\x01\x00", 9), ""},
      {"SOCKS5 without an acceptable method", std::string("\x05\x01\x02", 3), std::string("\x05\xff", 2)},
      {"SOCKS5 with zero methods", std::string("\x05\x00", 2), ""},
      {"SOCKS5 BIND", socksGreeting() + std::string("\x05\x02\x00\x01\x7f\x00\x00\x01\x00\x50", 10),
       std::string("\x05\x00\x05\x07", 4)},
      {"SOCKS5 unknown address type", socksGreeting() + std::string("\x05\x01\x00\x09\x00\x00", 6),
       std::string("\x05\x00\x05\x08", 4)},
      {"SOCKS5 wrong request version", socksGreeting() + std::string("\x04\x01\x00\x01", 4),
       std::string("\x05\x00\x05\x01", 4)},
      {"SOCKS5 domain with a NUL", socksGreeting() + socksConnect(std::string("a\0b", 3), 80),
       std::string("\x05\x00\x05\x01", 4)},
      {"HTTP origin-form request", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400"},
      {"HTTP CONNECT without a port", "CONNECT example.com HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},
      {"HTTP unknown version", "GET http://a/ HTTP/2.0\r\n\r\n", "HTTP/1.1 400"},
      {"HTTPS absolute URI", "GET https://a/ HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},
      {"HTTP header without a colon", "GET http://a/ HTTP/1.1\r\nbroken\r\n\r\n", "HTTP/1.1 400"},
      {"HTTP header with a NUL", std::string("GET http://a/ HTTP/1.1\r\nAccept: a\0b\r\n\r\n", 39), "HTTP/1.1 400"},
      {"HTTP header with a bare CR", "GET http://a/ HTTP/1.1\r\nX: a\rGET /admin HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},
      {"HTTP head over 16 KiB", "GET http://a/ HTTP/1.1\r\nX: " + std::string(20000, 'a'), "HTTP/1.1 431"},
      {"nothing at all (handshake time-out)", "", ""},
      {"half a SOCKS5 greeting (handshake time-out)", std::string("\x05\x02\x00", 3), ""},
      {"half an HTTP head (handshake time-out)", "CONNECT a:1 HTTP/1.1\r\n", ""},
  };
  for (const auto& c : cases) {
    Client client(core_.proxyPort());
    ASSERT_TRUE(client.connected());
    client.send(c.input);
    const auto answer = client.receiveAll();
    // An empty expected reply accepts any answer, because substr(0, 0) is empty; for those cases
    // only the close is really checked.
    EXPECT_EQ(answer.substr(0, c.reply.size()), c.reply) << c.name;
    EXPECT_TRUE(client.closedByPeer()) << c.name;
  }
  // Still serving.
  EXPECT_EQ(curl({"-x", "http://" + proxy_, url("/bytes/10")}).output.size(), 10u);
}

// A server that reads until the client half-closes, then answers with the count and closes.
class CountingServer {
 public:
  // Serves exactly one connection. accept blocks until the core connects, and the loop adds up
  // bytes until recv returns 0 at the client's half-close, or fails.
  CountingServer() {
    thread_ = std::thread([this] {
      const int fd = ::accept(listener_.fd(), nullptr, nullptr);
      std::size_t total = 0;
      char buffer[65536];
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) total += static_cast<std::size_t>(n);
      // The count goes back on the same connection, so it reaches the client only if the core
      // still relays the server's direction after passing on the half-close.
      const std::string reply = "count=" + std::to_string(total);
      ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(fd);
    });
  }
  // The join waits for the thread to serve its single connection, so a test has to make that
  // connection happen before this object is destroyed.
  ~CountingServer() { thread_.join(); }
  std::uint16_t port() const { return listener_.port(); }

 private:
  Listener listener_;
  std::thread thread_;
};

TEST_F(MixedInbound, HalfCloseReachesTheServerAndItsAnswerStillComesBack) {
  CountingServer server;
  Client client(core_.proxyPort());
  client.send(socksGreeting() + socksConnect("127.0.0.1", server.port()));
  // Bytes 2 and 3 of the twelve are the reply's version 0x05 and reply code 0x00, which means
  // success.
  ASSERT_EQ(client.receiveExactly(12).substr(2, 2), std::string("\x05\x00", 2));
  client.send(std::string(300000, 'x'));
  // Half-closes the client's sending side. The server's read loop ends only when the core passes
  // this end on.
  client.shutdownSend();
  // 300000 bytes went in, so the exact answer is "count=300000", and receiveAll also needs the
  // core to close once the server has.
  EXPECT_EQ(client.receiveAll(), "count=300000");
}

// A client that stops reading must soon stop the server too, instead of the relay queueing the stream;
// once it reads again, the rest arrives intact.
TEST_F(MixedInbound, AClientThatStopsReadingStallsTheServer) {
  // 64 MiB to send, twice the backlog the test allows in kQueuedAtMost.
  constexpr std::size_t kTotal = 64u << 20;
  constexpr std::size_t kQueuedAtMost = 32u << 20;  // the socket buffers and pipe on the way, with room to spare
  Listener listener;
  std::atomic<bool> stalled{false};
  std::atomic<std::size_t> sentBeforeStall{0};
  std::thread server([&] {
    const int fd = ::accept(listener.fd(), nullptr, nullptr);
    // With a 300 ms send time-out, a blocking send that makes no progress fails with EAGAIN. That
    // is how this thread notices the stall without non-blocking I/O.
    const timeval patience{0, 300000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    std::string block(1 << 16, '\0');
    for (std::size_t sent = 0; fd >= 0 && sent < kTotal;) {
      const std::size_t size = std::min(block.size(), kTotal - sent);
      // Each byte is patternByte of its absolute offset, so the final check also catches bytes out
      // of order across blocks.
      for (std::size_t i = 0; i < size; ++i) block[i] = patternByte(sent + i);
      const ssize_t n = ::send(fd, block.data(), size, MSG_NOSIGNAL);
      if (n < 0 && errno == EAGAIN) {
        // exchange lets only the first stall record the count; later EAGAINs just retry the same
        // block.
        if (!stalled.exchange(true)) sentBeforeStall = sent;
        continue;
      }
      // Any other error, or a send of zero bytes, ends the server.
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    if (fd >= 0) ::close(fd);
  });
  Client client(core_.proxyPort(), std::chrono::seconds(20));
  client.send(socksGreeting() + socksConnect("127.0.0.1", listener.port()));
  EXPECT_EQ(client.receiveExactly(12).substr(2, 2), std::string("\x05\x00", 2));
  // Waits up to 200 × 50 ms, ten seconds, for the first stall while the client reads nothing.
  for (int i = 0; i < 200 && !stalled; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(stalled);
  // Under 32 MiB sent before the stall means the relay stopped reading from the server instead of
  // buffering the whole 64 MiB.
  EXPECT_LT(sentBeforeStall.load(), kQueuedAtMost);

  std::string received;
  // Reads 1 MiB at a time until receive returns empty, either at the end of the stream or at the
  // client's 20-second time-out.
  for (std::string chunk; !(chunk = client.receive(1 << 20)).empty();) received += chunk;
  ::shutdown(listener.fd(), SHUT_RDWR);  // ends the accept should the relay never have connected
  // The server finishes only after its stalled sends resume and all the data goes out, so the join
  // comes after the reads.
  server.join();
  EXPECT_EQ(received.size(), kTotal);
  EXPECT_EQ(firstPatternMismatch(received), kTotal);
}

// Bytes that arrive before the relay takes over, from either side, must not wait for more bytes.
TEST_F(MixedInbound, BytesSentBeforeTheRelayStartsAreDelivered) {
  EchoServer echo;
  Client socks(core_.proxyPort());
  // "early" travels in the same send as the CONNECT, so the core already holds it before the relay
  // exists. The echo returns it after the 12 handshake bytes, 17 bytes in all.
  socks.send(socksGreeting() + socksConnect("127.0.0.1", echo.port()) + "early");
  EXPECT_EQ(socks.receiveExactly(12 + 5).substr(12), "early");

  Client http(core_.proxyPort());
  const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
  // The same holds for HTTP: the five bytes after the blank line that ends the head must reach the
  // echo, not be dropped with the head.
  http.send("CONNECT 127.0.0.1:" + std::to_string(echo.port()) + " HTTP/1.1\r\n\r\nearly");
  EXPECT_EQ(http.receiveExactly(established.size() + 5), established + "early");

  Listener greeter;  // speaks first, as soon as it accepts
  std::thread server([&] {
    const int fd = ::accept(greeter.fd(), nullptr, nullptr);
    ::send(fd, "220 ready\r\n", 11, MSG_NOSIGNAL);
    char byte;
    ::recv(fd, &byte, 1, 0);
    ::close(fd);
  });
  Client client(core_.proxyPort());
  client.send(socksGreeting() + socksConnect("127.0.0.1", greeter.port()));
  // The client sends nothing after its request, so the greeting has to be relayed from the server
  // side without waiting for client bytes.
  EXPECT_EQ(client.receiveExactly(12 + 11).substr(12), "220 ready\r\n");
  // Half-closing lets the core pass an end to the server, whose one-byte recv then returns, so the
  // thread exits before the join.
  client.shutdownSend();
  server.join();
}

// Accepts on [::1] and echoes one line back per connection.
class Ipv6Echo {
 public:
  Ipv6Echo() {
    fd_ = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof address;
    // If bind or listen fails, for example on a host without IPv6, port_ stays 0 and no thread
    // starts; the test checks for that to skip.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0) return;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    // The zeroed address asked for port 0, so the kernel chose one. getsockname reads it back,
    // reusing length.
    port_ = ntohs(address.sin6_port);
    thread_ = std::thread([this] {
      // Each connection gets one recv of up to 256 bytes, echoed back once, and is then closed.
      // The loop ends when accept fails, which the destructor's shutdown of the listening socket
      // causes.
      for (int client; (client = ::accept(fd_, nullptr, nullptr)) >= 0;) {
        char buffer[256];
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n > 0) ::send(client, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        ::close(client);
      }
    });
  }
  ~Ipv6Echo() {
    ::shutdown(fd_, SHUT_RDWR);
    // joinable is false when the constructor returned early, so the join is skipped then.
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

TEST_F(MixedInbound, Ipv6DestinationsAreReachedByBothProtocols) {
  Ipv6Echo echo;
  if (echo.port() == 0) GTEST_SKIP() << "no IPv6 loopback";
  // The port in network order, high byte first.
  const char port[2] = {static_cast<char>(echo.port() >> 8), static_cast<char>(echo.port() & 0xFF)};

  Client socks(core_.proxyPort());
  // Address type 0x04 is IPv6. Sixteen address bytes follow, fifteen zeros and a final 0x01 making
  // ::1, then the two port bytes.
  socks.send(socksGreeting() + std::string("\x05\x01\x00\x04", 4) + std::string(15, '\0') + "\x01" + std::string(port, 2));
  EXPECT_EQ(socks.receiveExactly(12).substr(2, 2), std::string("\x05\x00", 2));
  socks.send("ping");
  EXPECT_EQ(socks.receiveExactly(4), "ping");

  Client http(core_.proxyPort());
  // An IPv6 literal in a CONNECT target goes in brackets so its colons are not read as the port
  // separator.
  http.send("CONNECT [::1]:" + std::to_string(echo.port()) + " HTTP/1.1\r\n\r\n");
  const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
  EXPECT_EQ(http.receiveExactly(established.size()), established);
  http.send("pong");
  EXPECT_EQ(http.receiveExactly(4), "pong");
}

TEST(MixedInboundUsers, CredentialsAreRequiredWhenConfigured) {
  if (!findProgram("curl")) GTEST_SKIP() << "curl is not installed";
  TestHttpServer web;
  // The inbound has one user, so each client mode must present ann:s3cret to be served.
  RunningCore core(R"({"inbounds": [{"type": "mixed", "listen": "127.0.0.1", "listen_port": 1,
                                     "users": [{"username": "ann", "password": "s3cret"}]}]})");
  const std::string proxy = "127.0.0.1:" + std::to_string(core.proxyPort());
  const std::string target = "http://127.0.0.1:" + std::to_string(web.port()) + "/bytes/5";
  const struct {
    std::vector<std::string> args;
    bool served;
  } cases[] = {
      {{"-x", "http://" + proxy}, false},
      {{"-x", "http://" + proxy, "--proxy-user", "ann:wrong"}, false},
      {{"-x", "http://" + proxy, "--proxy-user", "ann:s3cret"}, true},
      {{"-x", "http://" + proxy, "--proxy-user", "ann:s3cret", "--proxytunnel"}, true},
      {{"--socks5", proxy}, false},
      {{"--socks5", proxy, "--proxy-user", "ann:wrong"}, false},
      {{"--socks5", proxy, "--proxy-user", "ann:s3cret"}, true},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    args.insert(args.begin(), {"curl", "-s", "--max-time", "10"});
    args.push_back(target);
    // /bytes/5 returns five bytes, so 5 means served and 0 means refused. args[5] is the proxy
    // argument, after the four inserted curl options.
    EXPECT_EQ(runCommand(args).output.size(), c.served ? 5u : 0u) << args[5] << " " << args.back();
  }
}

TEST(MixedInboundIdle, QuietRelaysAreClosed) {
  // The client never half-closes, so the server's read loop ends only when the core drops the
  // relay. Until then, this object's destructor waits in its join.
  CountingServer server;
  RunningCore core(coreConfig(kOutbounds), {std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::seconds(1)});
  Client client(core.proxyPort(), std::chrono::seconds(10));
  client.send(socksGreeting() + socksConnect("127.0.0.1", server.port()));
  // The relay is up. From here the client sends nothing, so the relay stays quiet.
  ASSERT_EQ(client.receiveExactly(12).substr(2, 2), std::string("\x05\x00", 2));
  // The core closes both sides, so the server sees the end and sends its count into a closed relay.
  EXPECT_TRUE(client.closedByPeer());
}

}  // namespace
}  // namespace ostrel::test
