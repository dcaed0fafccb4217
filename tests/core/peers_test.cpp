// The proxy outbounds against servers this project did not write: microsocks (SOCKS5) and
// ss-server (shadowsocks), plus our own inbound as the HTTP CONNECT server.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

#include "running_core.h"
#include "support/child_process.h"
#include "support/net_client.h"
#include "support/test_http_server.h"

namespace ostrel::test {
namespace {

// A peer server run as a child process on a free port; empty when the program is not installed.
struct Peer {
  // The port is taken when the Peer is built, before the program check, so even an empty Peer has
  // one.
  std::uint16_t port = freePort();
  std::unique_ptr<ChildProcess> process;

  Peer(const std::string& program, std::vector<std::string> args) {
    if (!findProgram(program)) return;
    for (auto& arg : args) {
      // Every "PORT" argument becomes the chosen port, so {"-p", "PORT"} turns into something like
      // {"-p", "40123"}.
      if (arg == "PORT") arg = std::to_string(port);
    }
    args.insert(args.begin(), program);
    process = std::make_unique<ChildProcess>(args);
    // A program that never listens counts as a non-fatal failure; the process is kept and the test
    // goes on.
    if (!waitUntilListening(port)) ADD_FAILURE() << program << " did not start";
  }
  // True only when the program was found and launched, which the tests use to skip.
  explicit operator bool() const { return process != nullptr; }
};

Peer microsocks(std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"-i", "127.0.0.1", "-p", "PORT"};
  args.insert(args.end(), extra.begin(), extra.end());
  return Peer("microsocks", args);
}

Peer ssServer(const std::string& method, const std::string& password) {
  return Peer("ss-server", {"-s", "127.0.0.1", "-p", "PORT", "-k", password, "-m", method});
}

// Builds a one-element outbounds array tagged "proxy" on 127.0.0.1. extra is pasted right after
// server_port, so it must start with a comma, as in R"(, "username": "u")".
std::string outbound(const std::string& type, std::uint16_t port, const std::string& extra = "") {
  return R"([{"type": ")" + type + R"(", "tag": "proxy", "server": "127.0.0.1", "server_port": )" +
         std::to_string(port) + extra + "}]";
}

std::string ssOutbound(const std::string& method, std::uint16_t port, const std::string& password = "pa55") {
  return outbound("shadowsocks", port, R"(, "method": ")" + method + R"(", "password": ")" + password + "\"");
}

// --socks5-hostname sends the name localhost to the core, so the core and its outbound decide how
// the name is reached, not curl.
CommandResult fetchThrough(const RunningCore& core, std::uint16_t webPort, const std::string& path) {
  return runCommand({"curl", "-sS", "--max-time", "60", "--socks5-hostname", "127.0.0.1:" + std::to_string(core.proxyPort()),
                     "http://localhost:" + std::to_string(webPort) + path});
}

class Peers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!findProgram("curl")) GTEST_SKIP() << "curl is not installed";
  }
  TestHttpServer web_;
};

TEST_F(Peers, DownloadsArriveIntactThroughEachProxyProtocol) {
  if (!findProgram("microsocks") || !findProgram("ss-server")) GTEST_SKIP() << "microsocks or ss-server missing";
  // A second core whose mixed inbound acts as the HTTP CONNECT peer. The password contains a
  // colon, which the user:password form has to carry after the first colon.
  RunningCore httpServer(R"({"inbounds": [{"type": "mixed", "listen": "127.0.0.1", "listen_port": 1,
                                           "users": [{"username": "u", "password": "p:w"}]}]})");
  // The peers live through the whole loop, since each case's core dials one of them.
  auto socks = microsocks();
  auto socksWithLogin = microsocks({"-u", "ann", "-P", "s3cret"});
  auto aes128 = ssServer("aes-128-gcm", "pa55");
  auto aes256 = ssServer("aes-256-gcm", "pa55");
  auto chacha = ssServer("chacha20-ietf-poly1305", "pa55");
  const struct {
    const char* name;
    std::string outbounds;
    std::size_t size;
  } cases[] = {
      {"socks", outbound("socks", socks.port), 100u << 20},
      {"socks with login", outbound("socks", socksWithLogin.port, R"(, "username": "ann", "password": "s3cret")"), 8u << 20},
      {"http with login", outbound("http", httpServer.proxyPort(), R"(, "username": "u", "password": "p:w")"), 8u << 20},
      {"aes-128-gcm", ssOutbound("aes-128-gcm", aes128.port), 100u << 20},
      {"aes-256-gcm", ssOutbound("aes-256-gcm", aes256.port), 100u << 20},
      {"chacha20-ietf-poly1305", ssOutbound("chacha20-ietf-poly1305", chacha.port), 100u << 20},
  };
  for (const auto& c : cases) {
    // A fresh core for each case, holding only that case's outbound.
    RunningCore core(coreConfig(c.outbounds));
    const auto result = fetchThrough(core, web_.port(), "/bytes/" + std::to_string(c.size));
    EXPECT_EQ(result.exitCode, 0) << c.name;
    EXPECT_EQ(result.output.size(), c.size) << c.name;
    EXPECT_EQ(firstPatternMismatch(result.output), result.output.size()) << c.name;
  }
}

TEST_F(Peers, WrongCredentialsFailTheConnectionInsteadOfHangingIt) {
  if (!findProgram("microsocks") || !findProgram("ss-server")) GTEST_SKIP() << "microsocks or ss-server missing";
  // Not among the cases: a shadowsocks server that cannot open our first chunk goes quiet rather
  // than closing, by design, so a wrong key shows as a stalled connection until the server gives up.
  auto socksWithLogin = microsocks({"-u", "ann", "-P", "s3cret"});
  RunningCore httpServer(R"({"inbounds": [{"type": "mixed", "listen": "127.0.0.1", "listen_port": 1,
                                           "users": [{"username": "u", "password": "p"}]}]})");
  // First no credentials against a login server, then a wrong SOCKS5 password, then a wrong HTTP
  // password.
  const std::string cases[] = {
      outbound("socks", socksWithLogin.port),
      outbound("socks", socksWithLogin.port, R"(, "username": "ann", "password": "wrong")"),
      outbound("http", httpServer.proxyPort(), R"(, "username": "u", "password": "wrong")"),
  };
  for (const auto& outbounds : cases) {
    RunningCore core(coreConfig(outbounds));
    const auto result = fetchThrough(core, web_.port(), "/bytes/10");
    // A refused proxy login must end the fetch with an error exit and no body.
    EXPECT_NE(result.exitCode, 0) << outbounds;
    EXPECT_EQ(result.output, "") << outbounds;
  }
}

// Sends a large pattern and reads the echo back at the same time, through a SOCKS5 connection to the core.
void expectEchoIntact(std::uint16_t proxyPort, std::uint16_t echoPort, std::size_t size) {
  Client client(proxyPort, std::chrono::seconds(20));
  std::string request("\x05\x01\x00\x05\x01\x00\x01\x7f\x00\x00\x01", 11);
  request.push_back(static_cast<char>(echoPort >> 8));
  request.push_back(static_cast<char>(echoPort & 0xFF));
  client.send(request);
  ASSERT_EQ(client.receiveExactly(12).substr(2, 2), std::string("\x05\x00", 2));
  std::string payload(size, '\0');
  for (std::size_t i = 0; i < size; ++i) payload[i] = patternByte(i);
  // Sending runs on its own thread while this one reads, so echoed bytes are drained as they
  // arrive. Sending the whole payload before reading could fill every buffer on the way and block
  // both ends.
  std::thread sender([&] {
    // Odd sizes make chunk boundaries fall everywhere.
    for (std::size_t offset = 0, step = 1; offset < size; offset += step, step = step * 3 % 70001 + 1) {
      // Steps go 1, 4, 13, 40, 121 and so on, each being step*3 % 70001 + 1, so never over 70001
      // bytes. substr clamps the last chunk to what is left.
      client.send(std::string_view(payload).substr(offset, step));
    }
  });
  // Returns once all size bytes have come back through the core.
  const auto echoed = client.receiveExactly(size);
  sender.join();
  EXPECT_EQ(echoed.size(), size);
  EXPECT_EQ(firstPatternMismatch(echoed), echoed.size());
}

TEST(PeersUpload, BothDirectionsThroughShadowsocksStayIntact) {
  auto shadowsocks = ssServer("chacha20-ietf-poly1305", "pa55");
  if (!shadowsocks) GTEST_SKIP() << "ss-server missing";
  EchoServer echo;
  RunningCore core(coreConfig(ssOutbound("chacha20-ietf-poly1305", shadowsocks.port)));
  // 24 MiB each way through the chacha20-ietf-poly1305 server.
  expectEchoIntact(core.proxyPort(), echo.port(), 24u << 20);
}

TEST(PeersServerFirst, ServerSpeakingFirstIsReachedThroughShadowsocks) {
  auto shadowsocks = ssServer("aes-128-gcm", "pa55");
  if (!shadowsocks) GTEST_SKIP() << "ss-server missing";
  Listener greeter;
  std::thread server([&] {
    const int fd = ::accept(greeter.fd(), nullptr, nullptr);
    ::send(fd, "220 ready\r\n", 11, MSG_NOSIGNAL);
    char byte;
    ::recv(fd, &byte, 1, 0);  // until the client leaves
    ::close(fd);
  });
  RunningCore core(coreConfig(ssOutbound("aes-128-gcm", shadowsocks.port)));
  Client client(core.proxyPort());
  client.send("CONNECT 127.0.0.1:" + std::to_string(greeter.port()) + " HTTP/1.1\r\n\r\n");
  const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
  // The greeting must follow the 200 line without the client sending a byte through shadowsocks
  // first.
  EXPECT_EQ(client.receiveExactly(established.size() + 11), established + "220 ready\r\n");
  client.shutdownSend();
  ::shutdown(greeter.fd(), SHUT_RDWR);
  server.join();
}

// Records what a SOCKS5 client asks for, then refuses it.
TEST(PeersNames, DomainsTravelToTheProxyServerAsNames) {
  Listener fake;
  std::string asked;
  std::thread server([&] {
    const int fd = ::accept(fake.fd(), nullptr, nullptr);
    char buffer[512];
    ::recv(fd, buffer, 3, MSG_WAITALL);
    ::send(fd, "\x05\x00", 2, MSG_NOSIGNAL);
    // The next read after answering the greeting is recorded as the request the core sent.
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // A failed or empty read records nothing, which makes the final comparison fail.
    asked.assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    ::send(fd, "\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10, MSG_NOSIGNAL);
    ::close(fd);
  });
  RunningCore core(coreConfig(outbound("socks", fake.port())));
  Client client(core.proxyPort());
  client.send("CONNECT never-resolved.invalid:443 HTTP/1.1\r\n\r\n");
  // The fake peer's refusal must come back to the HTTP client as a 502.
  EXPECT_EQ(client.receiveAll().substr(0, 12), "HTTP/1.1 502");
  server.join();
  const std::string name = "never-resolved.invalid";
  // Address type 0x03 is a domain: one length byte, the name, then port 443 as 0x01 0xbb. The name
  // therefore reached the peer unresolved.
  EXPECT_EQ(asked, std::string("\x05\x01\x00\x03", 4) + static_cast<char>(name.size()) + name + std::string("\x01\xbb", 2));
}

}  // namespace
}  // namespace ostrel::test
