// Which outbound a destination takes.
#include <gtest/gtest.h>

#include "net/address.h"
#include "outbound/outbound.h"
#include "route/router.h"

namespace ostrel::core {
namespace {

TEST(DomainSuffix, MatchesOnLabelBoundariesOnly) {
  // A leading dot, as in ".sub.org", matches only names below it; entries without one also match
  // themselves.
  const DomainSuffixMatcher matcher({"example.com", ".sub.org", "CN"});
  const struct {
    const char* domain;
    bool matches;
  } cases[] = {
      {"example.com", true},        {"www.example.com", true},  {"a.b.example.com", true},
      {"badexample.com", false},    {"example.com.evil", false}, {"EXAMPLE.Com", true},
      {"example.com.", true},       {"sub.org", false},         {"x.sub.org", true},
      {"xsub.org", false},          {"baidu.cn", true},         {"cn", true},
      {"example.co", false},        {"", false},                {".", false},
  };
  // Matching ignores case and a trailing dot, and whole labels must match, so "badexample.com"
  // fails against "example.com". Both "" and "." never match.
  for (const auto& c : cases) EXPECT_EQ(matcher.matches(c.domain), c.matches) << c.domain;
}

// An outbound that never dials; the router test only reads its tag.
class Named final : public Outbound {
 public:
  explicit Named(std::string tag) : Outbound(std::move(tag), "direct") {}
  void dial(const Destination&, DialTrace&, DialHandler) override {}
};

TEST(Router, FirstMatchingRuleWinsAndAddressesFallToFinal) {
  Named direct("direct"), proxy("proxy"), block("block"), fallback("final");
  std::vector<Router::Rule> rules;
  rules.push_back({DomainSuffixMatcher({"ads.example.com"}), &block, false});
  rules.push_back({DomainSuffixMatcher({"example.com"}), &proxy, false});
  rules.push_back({DomainSuffixMatcher({"example.com", "local"}), &direct, false});
  rules.push_back({DomainSuffixMatcher({"inert.test"}), nullptr, true});  // carries a matcher the core lacks
  const Router router(std::move(rules), fallback);
  const struct {
    Destination destination;
    const char* outbound;
  } cases[] = {
      {Destination::of("x.ads.example.com", 443), "block"},
      {Destination::of("www.example.com", 443), "proxy"},
      {Destination::of("printer.local", 631), "direct"},
      {Destination::of("inert.test", 80), "final"},
      {Destination::of("93.184.216.34", 443), "final"},
      {Destination::of("[2001:db8::1]", 443), "final"},
      {Destination::of("other.net", 80), "final"},
  };
  // IPv4 and IPv6 addresses match no domain-suffix rule and fall to final, as does the domain of
  // the rule that has no outbound.
  for (const auto& c : cases) EXPECT_EQ(router.route(c.destination).tag(), c.outbound) << c.destination.host;
}

}  // namespace
}  // namespace ostrel::core
