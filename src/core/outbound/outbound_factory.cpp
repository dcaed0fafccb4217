/*
 * Builds every outbound from its options in two passes: first one object per option kind, then
 * group members wired by tag and selector defaults applied. Members are plain pointers to objects
 * owned by the returned vector, so that vector must stay alive while any group is used. Automatic
 * groups also receive the delay prober for their tests.
 */
#include "outbound/outbound_factory.h"

#include <map>

#include "net/errors.h"
#include "outbound/delay_prober.h"
#include "outbound/direct_outbound.h"
#include "outbound/refusing_outbound.h"
#include "outbound/proxy_server_outbound.h"
#include "outbound/selector_group.h"
#include "outbound/shadowsocks_outbound.h"
#include "outbound/urltest_group.h"

namespace ostrel::core {

namespace {

// Merges several lambdas into one visitor, so std::visit calls the one matching the settings
// alternative.
template <typename... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
// Clang before 17 deduces no aggregate's template arguments by itself.
template <typename... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

std::unique_ptr<Outbound> create(const OutboundOptions& options, const DialEnvironment& environment,
                                 DelayProber& prober) {
  const std::string& tag = options.tag;
  return std::visit(
      Overloaded{
          [&](const DirectOptions&) -> std::unique_ptr<Outbound> {
            return std::make_unique<DirectOutbound>(tag, environment);
          },
          [&](const BlockOptions&) -> std::unique_ptr<Outbound> {
            // Block and unavailable options share RefusingOutbound and differ only in the error
            // each dial gets.
            return std::make_unique<RefusingOutbound>(tag, options.type, environment.io, ProxyError::blocked);
          },
          [&](const SocksOptions& socks) -> std::unique_ptr<Outbound> {
            // SOCKS and HTTP share ProxyServerOutbound; only the dialing coroutine passed in
            // differs.
            return std::make_unique<ProxyServerOutbound>(tag, options.type, socks, environment, &dialSocks);
          },
          [&](const HttpOptions& http) -> std::unique_ptr<Outbound> {
            return std::make_unique<ProxyServerOutbound>(tag, options.type, http, environment, &dialHttp);
          },
          [&](const ShadowsocksOptions& shadowsocks) -> std::unique_ptr<Outbound> {
            return std::make_unique<ShadowsocksOutbound>(tag, shadowsocks, environment);
          },
          [&](const SelectorOptions& selector) -> std::unique_ptr<Outbound> {
            return std::make_unique<SelectorGroup>(tag, selector.interruptExistConnections, environment.io);
          },
          [&](const UrlTestOptions& test) -> std::unique_ptr<Outbound> {
            return std::make_unique<UrlTestGroup>(tag, test.tolerance, test.interval, parseHttpUrl(test.url),
                                                  test.interruptExistConnections, environment.io, prober);
          },
          [&](const UnavailableOptions&) -> std::unique_ptr<Outbound> {
            return std::make_unique<RefusingOutbound>(tag, options.type, environment.io, ProxyError::unavailable);
          },
      },
      options.settings);
}

std::vector<std::string> membersOf(const OutboundOptions& options) {
  if (auto* selector = std::get_if<SelectorOptions>(&options.settings)) return selector->outbounds;
  if (auto* test = std::get_if<UrlTestOptions>(&options.settings)) return test->outbounds;
  return {};
}

}  // namespace

std::vector<std::unique_ptr<Outbound>> createOutbounds(const std::vector<OutboundOptions>& options,
                                                       const DialEnvironment& environment, DelayProber& prober) {
  std::vector<std::unique_ptr<Outbound>> outbounds;
  std::map<std::string, Outbound*, std::less<>> byTag;
  // All outbounds exist before any group is wired, so a group may name a member listed after it.
  for (const auto& option : options) {
    outbounds.push_back(create(option, environment, prober));
    // The pointer is to the heap object, so it stays valid as outbounds grows.
    byTag[option.tag] = outbounds.back().get();
  }
  // Tags were checked when the options were read, so every member exists.
  for (std::size_t i = 0; i < options.size(); ++i) {
    Group* group = outbounds[i]->asGroup();
    if (!group) continue;
    std::vector<Outbound*> members;
    // at throws if a tag is absent instead of adding a null member.
    for (const auto& tag : membersOf(options[i])) members.push_back(byTag.at(tag));
    group->setMembers(std::move(members));
    if (auto* selector = std::get_if<SelectorOptions>(&options[i].settings); selector && !selector->defaultTag.empty()) {
      // The cast holds because create turns SelectorOptions into a SelectorGroup.
      static_cast<SelectorGroup*>(group)->select(selector->defaultTag);
    }
  }
  return outbounds;
}

}  // namespace ostrel::core
