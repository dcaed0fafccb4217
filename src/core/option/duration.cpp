/*
 * Parses a run of number-and-unit parts such as "1h30m" and sums them as milliseconds. Every part
 * needs digits, optionally with a fraction, and a known unit. A bare "0" is the only form without
 * a unit that is accepted, and totals above 1e12 ms are refused.
 */
#include "option/duration.h"

#include <cctype>
#include <cmath>
#include <utility>

namespace ostrel::core {

namespace {

// Each factor is milliseconds per one unit, so "1.5h" gives 1.5 × 3600e3 = 5,400,000 ms.
constexpr std::pair<std::string_view, double> kUnits[] = {
    {"ns", 1e-6}, {"us", 1e-3}, {"\u00b5s", 1e-3}, {"ms", 1.0}, {"s", 1e3}, {"m", 60e3}, {"h", 3600e3},
};

}  // namespace

std::optional<std::chrono::milliseconds> parseDuration(std::string_view text) {
  if (text == "0") return std::chrono::milliseconds(0);
  if (text.empty()) return std::nullopt;
  double total = 0;
  while (!text.empty()) {
    std::size_t i = 0;
    double value = 0;
    bool digits = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      value = value * 10 + (text[i++] - '0');
      digits = true;
    }
    // A fraction alone counts as digits, so ".5s" is accepted, while "." with no digits on either
    // side fails below.
    if (i < text.size() && text[i] == '.') {
      double scale = 0.1;
      for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, scale /= 10) {
        value += (text[i] - '0') * scale;
        digits = true;
      }
    }
    if (!digits) return std::nullopt;
    text.remove_prefix(i);
    // The longest unit that prefixes the rest ("ms" before "m").
    std::size_t unitLength = 0;
    double factor = 0;
    for (const auto& [unit, ms] : kUnits) {
      if (text.starts_with(unit) && unit.size() > unitLength) {
        unitLength = unit.size();
        factor = ms;
      }
    }
    if (unitLength == 0) return std::nullopt;
    text.remove_prefix(unitLength);
    total += value * factor;
  }
  if (total > 1e12) return std::nullopt;
  // Rounds to the nearest millisecond: "1500us" gives 1.5, which becomes 2 ms.
  return std::chrono::milliseconds(static_cast<long long>(std::llround(total)));
}

}  // namespace ostrel::core
