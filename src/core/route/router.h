// Picks the outbound for a destination: the first rule that matches, else the final outbound.
#pragma once

#include <vector>

#include "route/domain_suffix.h"

namespace ostrel::core {

class Outbound;
struct Destination;

class Router {
 public:
  struct Rule {
    DomainSuffixMatcher domainSuffix;
    Outbound* outbound;
    bool inert;  // carries a matcher the core does not evaluate
  };

  Router(std::vector<Rule> rules, Outbound& finalOutbound);

  Outbound& route(const Destination& destination) const;

 private:
  std::vector<Rule> rules_;
  Outbound& final_;
};

}  // namespace ostrel::core
