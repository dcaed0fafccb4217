// Reading configurations: what is accepted, and how a refusal names the fault.
#include <gtest/gtest.h>

#include "net/http_url.h"
#include "option/duration.h"
#include "option/parse_options.h"

namespace ostrel::core {
namespace {

// A full configuration with every section present parses with an empty error, and the checks below
// pin down where each value lands; outbounds keep their order in the file, so the indexes 3, 4 and
// 5 name the urltest, shadowsocks and hysteria2 entries.
TEST(ConfigParse, AcceptsTheTemplateShape) {
  const auto parsed = parseOptions(R"({
    "log": {"level": "warn"}, "dns": {"servers": []},
    "inbounds": [{"type": "mixed", "tag": "mixed-in", "listen": "127.0.0.1", "listen_port": 13566, "sniff": true}],
    "outbounds": [
      {"type": "selector", "tag": "select", "outbounds": ["HK-auto", "direct"], "default": "HK-auto",
       "interrupt_exist_connections": true},
      {"type": "direct", "tag": "direct"},
      {"type": "block", "tag": "block"},
      {"type": "urltest", "tag": "HK-auto", "outbounds": ["hk1", "hk2"], "tolerance": 50, "interval": "1m30s",
       "interrupt_exist_connections": true},
      {"type": "shadowsocks", "tag": "hk1", "server": "1.2.3.4", "server_port": 8388, "method": "aes-256-gcm", "password": "p"},
      {"type": "hysteria2", "tag": "hk2", "server": "h.example", "server_port": 443, "up_mbps": 5, "down_mbps": 5}
    ],
    "route": {"rules": [{"protocol": "dns", "outbound": "direct"},
                        {"domain_suffix": ["cn", ".example.org"], "outbound": "direct"},
                        {"domain_suffix": "single.example", "outbound": "block"}],
              "final": "select", "auto_detect_interface": true},
    "experimental": {"clash_api": {"external_controller": "127.0.0.1:13564", "secret": "s3"}}
  })");
  // ASSERT rather than EXPECT, so a failed parse stops the test before the later lines index into
  // empty vectors.
  ASSERT_EQ(parsed.error, "");
  const Options& options = parsed.options;
  ASSERT_EQ(options.inbounds.size(), 1u);
  EXPECT_EQ(options.inbounds[0].listenPort, 13566);
  ASSERT_EQ(options.outbounds.size(), 6u);
  // std::get throws if index 3 is not held as UrlTestOptions; its interval "1m30s" reads as 60 +
  // 30 = 90 seconds.
  const auto& test = std::get<UrlTestOptions>(options.outbounds[3].settings);
  EXPECT_EQ(test.interval, std::chrono::seconds(90));
  EXPECT_TRUE(test.interruptExistConnections);
  EXPECT_EQ(std::get<ShadowsocksOptions>(options.outbounds[4].settings).method, "aes-256-gcm");
  // The hysteria2 entry does not fail the parse; it is kept under its tag as UnavailableOptions.
  EXPECT_TRUE(std::holds_alternative<UnavailableOptions>(options.outbounds[5].settings));
  ASSERT_EQ(options.route.rules.size(), 3u);
  // The first rule matches on "protocol", which is flagged with hasUnsupportedMatcher while the
  // configuration is still accepted.
  EXPECT_TRUE(options.route.rules[0].hasUnsupportedMatcher);
  EXPECT_EQ(options.route.rules[1].domainSuffix, (std::vector<std::string>{"cn", ".example.org"}));
  // A lone string for domain_suffix becomes a one-element list, the same shape as the array form
  // in the rule before it.
  EXPECT_EQ(options.route.rules[2].domainSuffix, (std::vector<std::string>{"single.example"}));
  ASSERT_TRUE(options.controller);
  EXPECT_EQ(options.controller->port, 13564);
  EXPECT_EQ(options.controller->secret, "s3");
}

// Each of the five entries uses a type or feature that becomes UnavailableOptions: vmess, a 2022
// method, http with TLS, SOCKS version 4a, and a plugin; the configuration as a whole must still
// parse.
TEST(ConfigParse, OutboundsTheCoreCannotServeStillStart) {
  const auto parsed = parseOptions(R"({"outbounds": [
    {"type": "vmess", "tag": "a", "server": "x", "server_port": 1},
    {"type": "shadowsocks", "tag": "b", "server": "x", "server_port": 1, "method": "2022-blake3-aes-128-gcm", "password": "p"},
    {"type": "http", "tag": "c", "server": "x", "server_port": 1, "tls": {"enabled": true}},
    {"type": "socks", "tag": "d", "server": "x", "server_port": 1, "version": "4a"},
    {"type": "shadowsocks", "tag": "e", "server": "x", "server_port": 1, "method": "aes-128-gcm", "password": "p", "plugin": "obfs-local"}
  ]})");
  ASSERT_EQ(parsed.error, "");
  for (const auto& outbound : parsed.options.outbounds) {
    // The tag is streamed so a failure names which of the five entries was not marked unavailable.
    EXPECT_TRUE(std::holds_alternative<UnavailableOptions>(outbound.settings)) << outbound.tag;
  }
}

// An empty object yields exactly one outbound, a direct one, so routing always has somewhere to
// send traffic.
TEST(ConfigParse, NoOutboundsMeansDirect) {
  const auto parsed = parseOptions("{}");
  ASSERT_EQ(parsed.error, "");
  ASSERT_EQ(parsed.options.outbounds.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<DirectOptions>(parsed.options.outbounds[0].settings));
}

// Each selector lists the next; the last lists direct.
std::string chainedSelectors(std::size_t count) {
  // The chain is s0 -> s1 -> ... -> direct, so the nesting depth equals count; for count 2 it
  // yields s0 listing s1, s1 listing direct, then the direct entry itself.
  std::string outbounds;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string next = i + 1 < count ? "s" + std::to_string(i + 1) : "direct";
    outbounds += R"({"type": "selector", "tag": "s)" + std::to_string(i) + R"(", "outbounds": [")" + next + R"("]},)";
  }
  return R"({"outbounds": [)" + outbounds + R"({"type": "direct", "tag": "direct"}]})";
}

// Empty member lists are accepted for both group types, even when route.final names one of them.
TEST(ConfigParse, GroupsMayStartEmpty) {
  const auto parsed = parseOptions(R"({"outbounds": [
    {"type": "selector", "tag": "select", "outbounds": [], "interrupt_exist_connections": true},
    {"type": "urltest", "tag": "auto", "outbounds": []},
    {"type": "direct", "tag": "direct"}], "route": {"final": "select"}})");
  ASSERT_EQ(parsed.error, "");
  EXPECT_TRUE(std::get<SelectorOptions>(parsed.options.outbounds[0].settings).outbounds.empty());
  EXPECT_TRUE(std::get<UrlTestOptions>(parsed.options.outbounds[1].settings).outbounds.empty());
}

TEST(ConfigParse, GroupNestingHasALimit) {
  // 32 chained selectors is the deepest accepted; at 33 the error is reported at outbounds[0], the
  // top of the chain.
  EXPECT_EQ(parseOptions(chainedSelectors(32)).error, "");
  EXPECT_EQ(parseOptions(chainedSelectors(33)).error, "outbounds[0]: groups nest more than 32 levels deep");
}

// Each case pairs an input with the exact error text, so any change to wording or to the path
// prefix fails here. JSON faults give a byte offset, and a duplicate tag is reported at its second
// occurrence. For the 20000-selector chain the error names outbounds[19967], which is 20000 - 33:
// s19967 through s19999 are 33 selectors, the first point where the depth below passes 32.
TEST(ConfigParse, RefusalsNameTheFault) {
  const struct {
    std::string config;
    std::string error;
  } cases[] = {
      {"", "invalid JSON at byte 1"},
      {R"({"outbounds": [}])", "invalid JSON at byte 16"},
      {"[]", "configuration: expected an object, got array"},
      {R"({"inbounds": {}})", "inbounds: expected an array, got object"},
      {R"({"inbounds": [{"type": "tun", "listen_port": 1}]})", "inbounds[0].type: unsupported inbound type \"tun\""},
      {R"({"inbounds": [{"type": "mixed"}]})", "inbounds[0].listen_port: missing"},
      {R"({"inbounds": [{"type": "mixed", "listen_port": 70000}]})",
       "inbounds[0].listen_port: expected an integer from 1 to 65535, got 70000"},
      {R"({"inbounds": [{"type": "mixed", "listen": "localhost", "listen_port": 1}]})",
       "inbounds[0].listen: expected an IP address, got \"localhost\""},
      {R"({"inbounds": [{"type": "mixed", "listen": "0.0.0.0", "listen_port": 1}]})",
       "inbounds[0].listen: 0.0.0.0 is not a loopback address; set users to accept other hosts"},
      {R"({"outbounds": [{"tag": "x"}]})", "outbounds[0].type: missing"},
      {R"({"outbounds": [{"type": "direct"}]})", "outbounds[0].tag: missing"},
      {R"({"outbounds": [{"type": "direct", "tag": "d"}, {"type": 5, "tag": "x"}]})",
       "outbounds[1].type: expected a string, got number"},
      {R"({"outbounds": [{"type": "socks", "tag": "s", "server": "h", "server_port": "1080"}]})",
       "outbounds[0].server_port: expected an integer from 1 to 65535, got string"},
      {R"({"outbounds": [{"type": "shadowsocks", "tag": "s", "server": "h", "server_port": 1, "password": "p"}]})",
       "outbounds[0].method: missing"},
      {R"({"outbounds": [{"type": "direct", "tag": "d"}, {"type": "block", "tag": "d"}]})",
       "outbounds[1].tag: duplicate tag \"d\""},
      {R"({"outbounds": [{"type": "selector", "tag": "s"}]})", "outbounds[0].outbounds: missing"},
      {R"({"outbounds": [{"type": "socks", "tag": "s", "server": "h", "server_port": 1e400}]})",
       "outbounds[0].server_port: number overflow parsing '1e400'"},
      {R"({"route": {"rules": [{"domain_suffix": ["a"], "outbound": "direct"}, {"x": [0, 2, -1e999]}]}})",
       "route.rules[1].x[2]: number overflow parsing '-1e999'"},
      {"[1e400]", "configuration[0]: number overflow parsing '1e400'"},
      {R"({"outbounds": [{"type": "http", "tag": "h", "server": "x", "server_port": 1, "tls": {"enabled": "yes"}}]})",
       "outbounds[0].tls.enabled: expected a boolean, got string"},
      {chainedSelectors(20000), "outbounds[19967]: groups nest more than 32 levels deep"},
      {R"({"outbounds": [{"type": "selector", "tag": "s", "outbounds": ["d", "gone"]}, {"type": "direct", "tag": "d"}]})",
       "outbounds[0].outbounds[1]: unknown outbound \"gone\""},
      {R"({"outbounds": [{"type": "selector", "tag": "s", "outbounds": ["d"], "default": "b"},
                         {"type": "direct", "tag": "d"}, {"type": "block", "tag": "b"}]})",
       "outbounds[0].default: \"b\" is not one of its outbounds"},
      {R"({"outbounds": [{"type": "selector", "tag": "a", "outbounds": ["b"]}, {"type": "urltest", "tag": "b", "outbounds": ["a"]}]})",
       "outbounds[0]: group cycle a -> b -> a"},
      {R"({"outbounds": [{"type": "urltest", "tag": "u", "outbounds": ["u"], "interval": "soon"}]})",
       "outbounds[0].interval: invalid duration \"soon\""},
      {R"({"outbounds": [{"type": "urltest", "tag": "u", "outbounds": ["u2"], "url": "ftp://x/"}, {"type": "direct", "tag": "u2"}]})",
       "outbounds[0].url: expected an http:// or https:// URL, got \"ftp://x/\""},
      {R"({"route": {"rules": [{"domain_suffix": ["a.com"], "outbound": "proxy"}]}})",
       "route.rules[0].outbound: unknown outbound \"proxy\""},
      {R"({"route": {"rules": [{"domain_suffix": ["a.com", ""], "outbound": "direct"}]}})",
       "route.rules[0].domain_suffix[1]: empty suffix"},
      {R"({"route": {"rules": [{"domain_suffix": ["a.com"]}]}})", "route.rules[0].outbound: missing"},
      {R"({"route": {"final": "proxy"}})", "route.final: unknown outbound \"proxy\""},
      {R"({"experimental": {"clash_api": {"external_controller": "0.0.0.0:9090"}}})",
       "experimental.clash_api.external_controller: 0.0.0.0:9090 is not a loopback address"},
      {R"({"experimental": {"clash_api": {"external_controller": "13564"}}})",
       "experimental.clash_api.external_controller: expected host:port, got \"13564\""},
  };
  // The input is cut to 200 characters in the failure message, because the chained-selector case
  // would otherwise print a very long string.
  for (const auto& c : cases) EXPECT_EQ(parseOptions(c.config).error, c.error) << c.config.substr(0, 200);
}

TEST(ConfigParse, LoopbackControllerAndRemoteInboundWithUsers) {
  auto parsed = parseOptions(R"({"experimental": {"clash_api": {"external_controller": "localhost:9090"}},
    "inbounds": [{"type": "mixed", "listen": "::", "listen_port": 1, "users": [{"username": "u", "password": "p"}]}]})");
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.controller->host, "127.0.0.1");
  EXPECT_EQ(parsed.options.inbounds[0].users.size(), 1u);
  // parsed is reused; a bracketed IPv6 controller address is stored without its brackets, as
  // "::1".
  parsed = parseOptions(R"({"experimental": {"clash_api": {"external_controller": "[::1]:9090"}}})");
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.controller->host, "::1");
}

// The cases pin down defaults and trimming: the scheme is matched regardless of case, the port
// defaults to 80 or 443 from the scheme, a missing path becomes "/", the query is kept in target
// and the fragment is dropped. User info, port 0, ports above 65535, non-http schemes and an empty
// host are all refused.
TEST(HttpUrl, ReadsTheProbeForms) {
  const struct {
    const char* text;
    std::optional<HttpUrl> url;  // host, port, target, tls
  } cases[] = {
      {"http://www.gstatic.com/generate_204", HttpUrl{"www.gstatic.com", 80, "/generate_204", false}},
      {"HTTPS://cp.example/", HttpUrl{"cp.example", 443, "/", true}},
      {"http://127.0.0.1:8080", HttpUrl{"127.0.0.1", 8080, "/", false}},
      {"https://[::1]:8443/a?b=c#frag", HttpUrl{"::1", 8443, "/a?b=c", true}},
      {"http://host?x=1", HttpUrl{"host", 80, "/?x=1", false}},
      {"ftp://host/", std::nullopt},
      {"http://", std::nullopt},
      {"http://user@host/", std::nullopt},
      {"http://host:0/", std::nullopt},
      {"http://host:99999/", std::nullopt},
      {"host/path", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto url = parseHttpUrl(c.text);
    // ASSERT stops the test if presence differs, so the lines below never dereference an empty
    // c.url.
    ASSERT_EQ(url.has_value(), c.url.has_value()) << c.text;
    // Cases that expect refusal end here, once both sides are empty.
    if (!url) continue;
    EXPECT_EQ(url->host, c.url->host) << c.text;
    EXPECT_EQ(url->port, c.url->port) << c.text;
    EXPECT_EQ(url->target, c.url->target) << c.text;
    EXPECT_EQ(url->tls, c.url->tls) << c.text;
  }
}

// Units may be combined, as in 1h30m = 3,600,000 + 1,800,000 = 5,400,000 ms, or given with a
// fraction: 1.5h gives the same figure. A bare "0" is accepted, but a bare "10" with no unit, a
// lone unit, an unknown unit and a negative value are refused.
TEST(Duration, ReadsTheConfigurationForms) {
  using std::chrono::milliseconds;
  const struct {
    const char* text;
    std::optional<milliseconds> value;
  } cases[] = {
      {"30s", milliseconds(30000)}, {"3m", milliseconds(180000)},   {"1h30m", milliseconds(5400000)},
      {"250ms", milliseconds(250)}, {"1.5h", milliseconds(5400000)}, {"0", milliseconds(0)},
      {"", std::nullopt},           {"10", std::nullopt},           {"m", std::nullopt},
      {"5x", std::nullopt},         {"-1s", std::nullopt},
  };
  // Comparing the optionals directly checks both cases at once: a refusal must give nullopt, and a
  // value must match exactly in milliseconds.
  for (const auto& c : cases) EXPECT_EQ(parseDuration(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace ostrel::core
