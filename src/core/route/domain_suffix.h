// Matches a domain against suffixes on label boundaries: "example.com" covers the name itself and its
// subdomains, ".example.com" only the subdomains.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ostrel::core {

class DomainSuffixMatcher {
 public:
  explicit DomainSuffixMatcher(const std::vector<std::string>& suffixes);

  bool matches(std::string_view domain) const;
  bool empty() const { return selfAndSubdomains_.empty() && subdomainsOnly_.empty(); }

 private:
  std::unordered_set<std::string> selfAndSubdomains_;
  std::unordered_set<std::string> subdomainsOnly_;  // stored without the leading dot
};

// Lower-cased, without a trailing root dot.
std::string normalizeDomain(std::string_view domain);

}  // namespace ostrel::core
