/*
 * Normalizes domain names and answers suffix queries from two hash sets: one for entries that
 * cover the name itself and its subdomains, one for dot-prefixed entries that cover only
 * subdomains.
 */
#include "route/domain_suffix.h"

#include <cctype>

namespace ostrel::core {

std::string normalizeDomain(std::string_view domain) {
  if (domain.ends_with('.')) domain.remove_suffix(1);
  std::string lower(domain);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

DomainSuffixMatcher::DomainSuffixMatcher(const std::vector<std::string>& suffixes) {
  for (const auto& suffix : suffixes) {
    // The leading dot is cut before normalizing, so ".Example.com" is stored as "example.com" in
    // the subdomains-only set.
    if (suffix.starts_with('.')) subdomainsOnly_.insert(normalizeDomain(std::string_view(suffix).substr(1)));
    else selfAndSubdomains_.insert(normalizeDomain(suffix));
  }
}

// Looks up each label-boundary suffix of the domain: "a.b.c" tries "a.b.c", "b.c", "c".
bool DomainSuffixMatcher::matches(std::string_view domain) const {
  const std::string name = normalizeDomain(domain);
  if (name.empty()) return false;
  // The full name is checked only against selfAndSubdomains_, which keeps ".example.com" from
  // matching "example.com" itself.
  if (selfAndSubdomains_.count(name)) return true;
  for (std::size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
    const std::string parent = name.substr(dot + 1);
    if (selfAndSubdomains_.count(parent) || subdomainsOnly_.count(parent)) return true;
  }
  return false;
}

}  // namespace ostrel::core
