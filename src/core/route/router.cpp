/*
 * Rules are tried in order, and only domain destinations are tested, so an address destination
 * always goes to the final outbound.
 */
#include "route/router.h"

#include "net/address.h"

namespace ostrel::core {

Router::Router(std::vector<Rule> rules, Outbound& finalOutbound) : rules_(std::move(rules)), final_(finalOutbound) {}

Outbound& Router::route(const Destination& destination) const {
  if (destination.isDomain) {
    for (const auto& rule : rules_) {
      if (!rule.inert && rule.domainSuffix.matches(destination.host)) return *rule.outbound;
    }
  }
  return final_;
}

}  // namespace ostrel::core
