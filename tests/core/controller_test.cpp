// The controller API as a client sees it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "running_core.h"
#include "support/child_process.h"
#include "support/net_client.h"
#include "support/test_http_server.h"

namespace ostrel::test {
namespace {

using Json = nlohmann::json;

struct Reply {
  int status = 0;
  std::string head;
  std::string body;
  // Parsing with exceptions turned off gives a discarded value for a body that is not JSON. That
  // value compares unequal to any expected object, so a bad body fails the check instead of
  // throwing.
  Json json() const { return Json::parse(body, nullptr, false); }
};

Reply request(std::uint16_t port, const std::string& method, const std::string& target, std::string headers = "",
              const std::string& body = "") {
  // The search is case-sensitive. A test that passes its own "Host: " lines, even two of them,
  // gets no extra Host line from here.
  if (headers.find("Host:") == std::string::npos) headers += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  Client client(port);
  client.send(method + " " + target + " HTTP/1.1\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
              "\r\nConnection: close\r\n\r\n" + body);
  const std::string text = client.receiveAll();
  Reply reply;
  const auto end = text.find("\r\n\r\n");
  // An answer shorter than a status line, or one with no blank line, leaves status 0 and empty
  // strings. Any status expectation then fails instead of substr running past the end.
  if (text.size() < 12 || end == std::string::npos) return reply;
  reply.status = std::stoi(text.substr(9, 3));
  reply.head = text.substr(0, end);
  reply.body = text.substr(end + 4);
  return reply;
}

// Builds the {"message": text} shape the controller uses for its error bodies. For example,
// message("Timeout") is {"message":"Timeout"}.
Json message(const char* text) { return Json{{"message", text}}; }

// A port that accepts connections (the kernel does, from the backlog) but never answers.
class SilentServer {
 public:
  std::uint16_t port() const { return listener_.port(); }

 private:
  Listener listener_;
};

// Starts a silent port, a plain HTTP test server and an HTTPS test server, then a core whose
// outbounds point at them.
class Controller : public ::testing::Test {
 protected:
  // Nine outbounds, one for each type the controller must name. "HK auto/1" holds a space and a
  // slash, so paths send it as HK%20auto%2F1, and its own test URL is port 1. "silent" dials a
  // port that never answers. "refused" dials a port from freePort() that nobody in the fixture
  // listens on. "unknown" is a vmess outbound with no server. "everyone" gathers these members for
  // the group-delay tests.
  std::string outbounds() const {
    return R"([
      {"type": "selector", "tag": "select", "outbounds": ["direct", "block", "HK auto/1"], "default": "direct"},
      {"type": "direct", "tag": "direct"},
      {"type": "block", "tag": "block"},
      {"type": "urltest", "tag": "HK auto/1", "outbounds": ["silent", "direct"], "url": "http://127.0.0.1:1/", "interval": "1h"},
      {"type": "http", "tag": "silent", "server": "127.0.0.1", "server_port": )" + std::to_string(silent_.port()) + R"(},
      {"type": "socks", "tag": "refused", "server": "127.0.0.1", "server_port": )" + std::to_string(freePort()) + R"(},
      {"type": "shadowsocks", "tag": "ss", "server": "127.0.0.1", "server_port": 1, "method": "aes-128-gcm", "password": "x"},
      {"type": "vmess", "tag": "unknown"},
      {"type": "selector", "tag": "everyone", "outbounds": ["direct", "block", "silent", "refused", "unknown"]}
    ])";
  }
  std::string probe(const char* path = "/generate_204") const {
    return "url=http%3A%2F%2F127.0.0.1%3A" + std::to_string(web_.port()) + path;
  }

  SilentServer silent_;
  TestHttpServer web_;
  TestHttpServer tls_{TestHttpServer::Scheme::https};
  // Members are set up in declaration order. silent_ and web_ already have ports when outbounds()
  // reads them here.
  RunningCore core_{coreConfig(outbounds()), {std::chrono::milliseconds(300)}};
  // This is read only after core_ is built, because it is declared after it.
  std::uint16_t port_ = core_.controllerPort();
};

TEST_F(Controller, DescribesVersionAndOutbounds) {
  const auto version = request(port_, "GET", "/version");
  EXPECT_EQ(version.status, 200);
  EXPECT_EQ(version.json(), (Json{{"version", "1.0.3"}}));
  EXPECT_NE(version.head.find("Content-Type: application/json"), std::string::npos);

  const auto proxies = request(port_, "GET", "/proxies").json()["proxies"];
  const std::map<std::string, std::string> types = {
      {"select", "Selector"}, {"direct", "Direct"}, {"block", "Reject"}, {"HK auto/1", "URLTest"},
      {"silent", "HTTP"},     {"refused", "SOCKS"}, {"ss", "Shadowsocks"}, {"unknown", "Vmess"},
      {"everyone", "Selector"}};
  ASSERT_EQ(proxies.size(), types.size());
  for (const auto& [tag, type] : types) {
    EXPECT_EQ(proxies[tag]["type"], type) << tag;
    EXPECT_EQ(proxies[tag]["name"], tag);
    EXPECT_TRUE(proxies[tag]["history"].is_array()) << tag;
    // Only the two group types report a current member under "now".
    EXPECT_EQ(proxies[tag].contains("now"), type == "Selector" || type == "URLTest") << tag;
  }
  // No test in this case dials block, so its history stays empty.
  EXPECT_EQ(proxies["block"]["history"], Json::array());  // never tested
  // The controller decodes the percent-encoded tag back to "HK auto/1".
  const auto group = request(port_, "GET", "/proxies/HK%20auto%2F1").json();
  EXPECT_EQ(group["now"], "silent");  // its own test URL answers nobody, so the first member stays
  EXPECT_EQ(group["all"], (Json{"silent", "direct"}));
  // Before any PUT, select reports its configured default.
  EXPECT_EQ(request(port_, "GET", "/proxies/select").json()["now"], "direct");

  const auto missing = request(port_, "GET", "/proxies/nothing");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json(), message("Resource not found"));
}

// The cases run in order. The first two succeed, so select ends on "HK auto/1". The failing cases
// after them must leave it there, which the last line checks. "silent" exists as an outbound but
// is not a member of select, hence "not found". A URLTest group refuses a PUT just as a plain
// outbound does.
TEST_F(Controller, SelectorUpdatesAnswerLikeTheDialect) {
  const struct {
    const char* target;
    std::string body;
    int status;
    Json reply;
  } cases[] = {
      {"/proxies/select", R"({"name": "block"})", 204, nullptr},
      {"/proxies/select", R"({"name": "HK auto/1"})", 204, nullptr},
      {"/proxies/select", R"({"name": )", 400, message("Body invalid")},
      {"/proxies/select", R"({"title": "direct"})", 400, message("Body invalid")},
      {"/proxies/direct", R"({"name": "direct"})", 400, message("Must be a Selector")},
      {"/proxies/HK%20auto%2F1", R"({"name": "direct"})", 400, message("Must be a Selector")},
      {"/proxies/select", R"({"name": "silent"})", 400, message("Selector update error: not found")},
      {"/proxies/nothing", R"({"name": "direct"})", 404, message("Resource not found")},
  };
  for (const auto& c : cases) {
    const auto reply = request(port_, "PUT", c.target, "Content-Type: application/json\r\n", c.body);
    EXPECT_EQ(reply.status, c.status) << c.target << " " << c.body;
    // A 204 answer has an empty body, so parsing it as JSON would not match.
    if (c.status == 204) {
      EXPECT_EQ(reply.body, "");
    } else {
      EXPECT_EQ(reply.json(), c.reply) << c.target << " " << c.body;
    }
  }
  EXPECT_EQ(request(port_, "GET", "/proxies/select").json()["now"], "HK auto/1");
}

TEST_F(Controller, RefusesForeignHostsAndSendsNoCorsHeaders) {
  const struct {
    std::string host;
    int status;
  } cases[] = {
      {"127.0.0.1:" + std::to_string(port_), 200},
      {"localhost:" + std::to_string(port_), 200},
      {"LOCALHOST:" + std::to_string(port_), 200},
      {"attacker.example:" + std::to_string(port_), 403},
      {"127.0.0.1", 403},
      {"localhost:1", 403},
      {"127.0.0.1:" + std::to_string(port_) + "\r\nHost: 127.0.0.1:" + std::to_string(port_), 400},
      {"localhost:" + std::to_string(port_) + "\r\nHost: attacker.example", 400},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(request(port_, "GET", "/version", "Host: " + c.host + "\r\n").status, c.status) << c.host;
  }
  // Each answer, to a plain GET and to an OPTIONS with a foreign Origin, must carry no
  // Access-Control header.
  for (const char* method : {"GET", "OPTIONS"}) {
    const auto reply = request(port_, method, "/proxies", "Origin: http://attacker.example\r\n");
    EXPECT_EQ(reply.head.find("Access-Control"), std::string::npos) << method;
  }
}

// Each case writes raw bytes on its own connection, bypassing request(), so the broken framing
// reaches the controller unchanged. An empty expected reply means the controller must close
// without answering once its request time-out passes. The last case sends no "Connection: close",
// so the close comes after a 200 and an idle wait.
TEST_F(Controller, HostileOrStalledRequestsGetAnErrorAndAClosedConnection) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  const struct {
    const char* name;
    std::string input;
    std::string reply;  // the start of what the controller answers before closing
  } cases[] = {
      {"not HTTP", "hello\r\n\r\n", "HTTP/1.1 400"},
      {"two Content-Length headers", "PUT /proxies/select HTTP/1.1\r\n" + host +
       "Content-Length: 0\r\nContent-Length: 17\r\n\r\n{\"name\": \"block\"}", "HTTP/1.1 400"},
      {"Content-Length not a number", "GET /version HTTP/1.1\r\n" + host + "Content-Length: 1x\r\n\r\n", "HTTP/1.1 400"},
      {"body over 64 KiB", "PUT /proxies/select HTTP/1.1\r\n" + host + "Content-Length: 70000\r\n\r\n", "HTTP/1.1 413"},
      {"chunked body", "PUT /proxies/select HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 501"},
      {"head over 16 KiB", "GET /version HTTP/1.1\r\nX: " + std::string(20000, 'a'), "HTTP/1.1 431"},
      {"nothing at all (request time-out)", "", ""},
      {"half a head (request time-out)", "GET /version HTTP/1.1\r\n" + host, ""},
      {"body shorter than announced (request time-out)",
       "PUT /proxies/select HTTP/1.1\r\n" + host + "Content-Length: 40\r\n\r\n{\"name\"", ""},
      {"idle after an answer (request time-out)", "GET /version HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200"},
  };
  for (const auto& c : cases) {
    Client client(port_);
    ASSERT_TRUE(client.connected());
    client.send(c.input);
    const auto answer = client.receiveAll();
    // Only the leading bytes are compared. For an empty expected reply substr gives "", so those
    // cases check only that the peer closed.
    EXPECT_EQ(answer.substr(0, c.reply.size()), c.reply) << c.name;
    EXPECT_TRUE(client.closedByPeer()) << c.name;
  }
  // The case with two Content-Length headers carried a body naming "block". select still on
  // "direct" shows that body was never applied.
  EXPECT_EQ(request(port_, "GET", "/proxies/select").json()["now"], "direct");  // the sneaked-in body did nothing
}

TEST(ControllerEmptyGroups, ShowNoMemberAndRefuseDials) {
  RunningCore core(coreConfig(R"([{"type": "selector", "tag": "select", "outbounds": []},
                                  {"type": "urltest", "tag": "auto", "outbounds": [], "interval": "1h"},
                                  {"type": "direct", "tag": "direct"}])",
                              R"({"rules": [{"domain_suffix": ["auto.test"], "outbound": "auto"}], "final": "select"})"));
  const std::uint16_t port = core.controllerPort();
  const auto probe = "timeout=500&url=http%3A%2F%2F127.0.0.1%3A" + std::to_string(freePort()) + "%2F";
  const struct {
    const char* group;
    const char* routedHost;
  } cases[] = {{"select", "127.0.0.1"}, {"auto", "x.auto.test"}};
  for (const auto& c : cases) {
    const auto info = request(port, "GET", std::string("/proxies/") + c.group).json();
    EXPECT_EQ(info["now"], "") << c.group;
    EXPECT_EQ(info["all"], Json::array()) << c.group;
    const auto delay = request(port, "GET", std::string("/proxies/") + c.group + "/delay?" + probe);
    EXPECT_EQ(delay.status, 503) << c.group;
    EXPECT_EQ(request(port, "GET", std::string("/group/") + c.group + "/delay?" + probe).json(), Json::object()) << c.group;

    Client http(core.proxyPort());
    http.send(std::string("CONNECT ") + c.routedHost + ":80 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(http.receiveAll().substr(0, 12), "HTTP/1.1 403") << c.group;
  }
  // "direct" exists as an outbound but is not a member, so an empty selector refuses it.
  const auto update = request(port, "PUT", "/proxies/select", "", R"({"name": "direct"})");
  EXPECT_EQ(update.status, 400);
  EXPECT_EQ(update.json(), message("Selector update error: not found"));
}

// Only the exact token after "Bearer " is accepted. A shorter prefix, a longer string or the Basic
// scheme gives 401 with an Unauthorized body, on both paths. /traffic is also refused without the
// header.
TEST(ControllerSecret, RequiresTheBearerToken) {
  RunningCore core(coreConfig(R"([{"type": "direct", "tag": "direct"}])", "{}", "s3cret"));
  const struct {
    std::string header;
    int status;
  } cases[] = {
      {"", 401},
      {"Authorization: Bearer wrong\r\n", 401},
      {"Authorization: Bearer s3cre\r\n", 401},
      {"Authorization: Bearer s3cret-and-more\r\n", 401},
      {"Authorization: Basic s3cret\r\n", 401},
      {"Authorization: Bearer s3cret\r\n", 200},
  };
  for (const auto& c : cases) {
    for (const char* target : {"/version", "/proxies"}) {
      const auto reply = request(core.controllerPort(), "GET", target, c.header);
      EXPECT_EQ(reply.status, c.status) << c.header << target;
      if (c.status == 401) {
        EXPECT_EQ(reply.json(), message("Unauthorized"));
      }
    }
  }
  EXPECT_EQ(request(core.controllerPort(), "GET", "/traffic").status, 401);
}

// A null reply means any positive {"delay": N} is accepted. Any HTTP answer counts as success,
// including an empty /bytes/0. The HTTPS server is reached through the name localhost. A blocked,
// refused or unknown outbound gives 503. A port that never answers, with a 300 ms limit, gives
// 504. A missing or non-numeric timeout, or a non-HTTP scheme, gives 400.
TEST_F(Controller, DelayOfOneOutboundReportsSuccessFailureAndTimeout) {
  const struct {
    std::string target;
    int status;
    Json reply;  // null: {"delay": N} with N > 0
  } cases[] = {
      {"/proxies/direct/delay?timeout=2000&" + probe(), 200, nullptr},
      {"/proxies/select/delay?timeout=2000&" + probe(), 200, nullptr},
      {"/proxies/direct/delay?timeout=2000&" + probe("/bytes/0"), 200, nullptr},  // any answer counts
      {"/proxies/direct/delay?timeout=2000&url=https%3A%2F%2Flocalhost%3A" + std::to_string(tls_.port()) + "%2Fgenerate_204",
       200, nullptr},
      {"/proxies/direct/delay?timeout=2000&url=https%3A%2F%2F127.0.0.1%3A" + std::to_string(web_.port()) + "%2F", 503,
       message("An error occurred in the delay test")},  // TLS spoken to a plain server
      {"/proxies/block/delay?timeout=2000&" + probe(), 503, message("An error occurred in the delay test")},
      {"/proxies/refused/delay?timeout=2000&" + probe(), 503, message("An error occurred in the delay test")},
      {"/proxies/unknown/delay?timeout=2000&" + probe(), 503, message("An error occurred in the delay test")},
      {"/proxies/direct/delay?timeout=300&url=http%3A%2F%2F127.0.0.1%3A" + std::to_string(silent_.port()) + "%2F", 504,
       message("Timeout")},
      {"/proxies/nothing/delay?timeout=300&" + probe(), 404, message("Resource not found")},
      {"/proxies/direct/delay?" + probe(), 400, message("Body invalid")},
      {"/proxies/direct/delay?timeout=soon&" + probe(), 400, message("Body invalid")},
      {"/proxies/direct/delay?timeout=100&url=ftp%3A%2F%2Fx%2F", 400, message("Body invalid")},
  };
  for (const auto& c : cases) {
    const auto reply = request(port_, "GET", c.target);
    EXPECT_EQ(reply.status, c.status) << c.target;
    if (c.reply.is_null()) {
      EXPECT_GT(reply.json().value("delay", 0), 0) << c.target << reply.body;
    } else {
      EXPECT_EQ(reply.json(), c.reply) << c.target;
    }
  }
  // Direct succeeded three times: generate_204, /bytes/0 and the HTTPS probe. The select case is
  // not counted in direct's history. The last entry must be the 504 time-out, recorded with delay
  // 0. So the 404 and 400 cases after it added nothing to direct's history.
  const auto history = request(port_, "GET", "/proxies/direct").json()["history"];
  const auto answered = std::count_if(history.begin(), history.end(), [](const Json& r) { return r["delay"] > 0; });
  EXPECT_EQ(answered, 3);                 // the three successful probes of direct
  EXPECT_EQ(history.back()["delay"], 0);  // the time-out
  // The time must be UTC in the form four-digit year, month, day, "T", hours, minutes, seconds,
  // three digits of milliseconds, then "Z".
  EXPECT_TRUE(std::regex_match(history.back()["time"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
}

// Of the members direct, block, silent, refused and unknown, only direct reaches the probe server,
// so the map holds just that key. When every member is probed against the silent port, the map is
// empty. A plain outbound and an unknown tag both give 404.
TEST_F(Controller, GroupDelayMapsOnlyTheMembersThatAnswered) {
  const auto reply = request(port_, "GET", "/group/everyone/delay?timeout=500&" + probe());
  EXPECT_EQ(reply.status, 200);
  const Json delays = reply.json();
  ASSERT_EQ(delays.size(), 1u) << reply.body;
  EXPECT_GT(delays["direct"].get<int>(), 0);

  const auto allDead = request(port_, "GET", "/group/everyone/delay?timeout=500&url=http%3A%2F%2F127.0.0.1%3A" +
                                                 std::to_string(silent_.port()) + "%2F");
  EXPECT_EQ(allDead.json(), Json::object());
  EXPECT_EQ(request(port_, "GET", "/group/direct/delay?timeout=500&" + probe()).status, 404);
  EXPECT_EQ(request(port_, "GET", "/group/nothing/delay?timeout=500&" + probe()).status, 404);
}

// A group delay on select retests the URLTest member with the given probe URL. There only direct
// answers, so "HK auto/1" moves off "silent", which it kept when only its own unreachable URL was
// used. block gets no entry.
TEST_F(Controller, AutomaticGroupMemberIsRetestedAndReportsItsBest) {
  const auto reply = request(port_, "GET", "/group/select/delay?timeout=500&" + probe());
  const Json delays = reply.json();
  EXPECT_TRUE(delays.contains("direct")) << reply.body;
  EXPECT_TRUE(delays.contains("HK auto/1")) << reply.body;
  EXPECT_FALSE(delays.contains("block")) << reply.body;
  EXPECT_EQ(request(port_, "GET", "/proxies/HK%20auto%2F1").json()["now"], "direct");
}

// Each pass uses a fresh core. A tunnel opened while "direct" is selected must survive the switch
// to "block" unless interrupt_exist_connections is true. A new CONNECT after the switch gets 403
// either way.
TEST(ControllerSelect, SwitchingChangesNewConnectionsAndInterruptsOldOnesWhenAsked) {
  EchoServer echo;
  const std::string target = "127.0.0.1:" + std::to_string(echo.port());
  for (const bool interrupt : {false, true}) {
    RunningCore core(coreConfig(R"([{"type": "selector", "tag": "select", "outbounds": ["direct", "block"],
                                    "interrupt_exist_connections": )" + std::string(interrupt ? "true" : "false") +
                                    R"(}, {"type": "direct", "tag": "direct"}, {"type": "block", "tag": "block"}])",
                                R"({"final": "select"})"));
    Client before(core.proxyPort());
    before.send("CONNECT " + target + " HTTP/1.1\r\n\r\n");
    ASSERT_EQ(before.receive().substr(0, 12), "HTTP/1.1 200");

    EXPECT_EQ(request(core.controllerPort(), "PUT", "/proxies/select", "", R"({"name": "block"})").status, 204);
    Client after(core.proxyPort());
    after.send("CONNECT " + target + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(after.receive().substr(0, 12), "HTTP/1.1 403");

    if (interrupt) {
      EXPECT_TRUE(before.closedByPeer());
    } else {
      before.send("still here");
      // "still here" is 10 bytes, so the echo is read back whole.
      EXPECT_EQ(before.receiveExactly(10), "still here");
    }
  }
}

// Reads the {"up","down"} objects of a traffic stream as they arrive.
class TrafficReader {
 public:
  explicit TrafficReader(std::uint16_t port) : client_(port, std::chrono::seconds(5)) {
    // No "Connection: close" is sent, so the stream stays open and next() can keep reading it.
    client_.send("GET /traffic HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
  }
  struct Rate {
    std::uint64_t up;
    std::uint64_t down;
    bool quiet() const { return up == 0 && down == 0; }
  };
  // Finds the first compact {"up":N,"down":M} followed by a newline, returns it, and drops
  // everything up to its end, including chunk-size lines before it. With no match yet it appends
  // another receive(). An empty receive ends the stream with nullopt. For example,
  // "12\r\n{\"up\":0,\"down\":0}\n\r\n" yields {0,0} and leaves "\r\n".
  std::optional<Rate> next() {
    // The pattern allows no spaces, so the controller must write the objects compactly.
    static const std::regex object(R"re(\{"up":(\d+),"down":(\d+)\}\n)re");
    for (;;) {
      std::smatch match;
      if (std::regex_search(buffer_, match, object)) {
        const Rate values{std::stoull(match[1]), std::stoull(match[2])};
        buffer_ = match.suffix();
        return values;
      }
      const auto chunk = client_.receive();
      if (chunk.empty()) return std::nullopt;
      buffer_ += chunk;
    }
  }
  const std::string& buffer() const { return buffer_; }

 private:
  Client client_;
  std::string buffer_;
};

TEST_F(Controller, TrafficStreamsRatesWhileBytesMoveAndZeroWhenIdle) {
  if (!findProgram("curl")) GTEST_SKIP() << "curl is not installed";
  TrafficReader traffic(port_);
  const auto idle = traffic.next();
  ASSERT_TRUE(idle);
  EXPECT_TRUE(idle->quiet());
  // The "\r\n" that follows the first object shows the stream is chunked.
  EXPECT_NE(traffic.buffer().find("\r\n"), std::string::npos);  // chunk framing

  std::uint64_t busiest = 0;
  // The download pulls 20 << 20 = 20971520 bytes through the proxy, capped at 8 MB/s by curl's
  // --limit-rate, so it should span the two rates read below.
  std::thread download([&] {
    runCommand({"curl", "-s", "-o", "/dev/null", "--limit-rate", "8M", "-x",
                "http://127.0.0.1:" + std::to_string(core_.proxyPort()), "http://127.0.0.1:" +
                std::to_string(web_.port()) + "/bytes/" + std::to_string(20 << 20)});
  });
  for (int i = 0; i < 2; ++i) {
    if (const auto rate = traffic.next()) busiest = std::max(busiest, rate->down);
  }
  download.join();
  // At least one of the two rates must exceed 1 << 20 = 1048576 bytes.
  EXPECT_GT(busiest, 1u << 20);
  // Lines sent while the download finished may still be queued; a quiet second follows them.
  bool quietAgain = false;
  // Up to five further rates are read, and the first one with up and down both zero ends the loop.
  for (int i = 0; i < 5 && !quietAgain; ++i) {
    const auto rate = traffic.next();
    quietAgain = rate && rate->quiet();
  }
  EXPECT_TRUE(quietAgain);
}

}  // namespace
}  // namespace ostrel::test
