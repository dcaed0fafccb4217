/*
 * Shared outbound behavior: display names, a bounded delay history, and group dialing that
 * forwards to the current member.
 */
#include "outbound/outbound.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "net/errors.h"
#include "outbound/dial_support.h"

namespace ostrel::core {

namespace {
constexpr std::size_t kHistoryLength = 10;
}  // namespace

std::string Outbound::displayType() const {
  static const std::map<std::string, std::string, std::less<>> kNames = {
      {"direct", "Direct"}, {"block", "Reject"}, {"socks", "SOCKS"}, {"http", "HTTP"},
      {"shadowsocks", "Shadowsocks"}, {"selector", "Selector"}, {"urltest", "URLTest"},
  };
  if (auto found = kNames.find(type_); found != kNames.end()) return found->second;
  // Unlisted types keep their own name with the first letter upper-cased: "foo" shows as "Foo".
  std::string name = type_;
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

void Outbound::recordDelay(std::uint16_t delay) {
  history_.push_back({std::chrono::system_clock::now(), delay});
  // Only the newest 10 results are kept.
  if (history_.size() > kHistoryLength) history_.pop_front();
}

Outbound* Group::member(std::string_view tag) const {
  auto found = std::find_if(members_.begin(), members_.end(), [&](const Outbound* o) { return o->tag() == tag; });
  return found == members_.end() ? nullptr : *found;
}

void Group::dial(const Destination& destination, DialTrace& trace, DialHandler handler) {
  // Each group adds itself before forwarding, so nested groups appear outermost first.
  trace.groups.push_back(this);
  if (Outbound* member = now()) return member->dial(destination, trace, std::move(handler));
  // With no current member the dial fails with blocked, posted so that it still completes outside
  // dial().
  postDialError(io_, ProxyError::blocked, std::move(handler));
}

}  // namespace ostrel::core
