// How an automatic group picks its member.
#include <gtest/gtest.h>

#include "outbound/urltest_group.h"

namespace ostrel::core {
namespace {

// chooseMember keeps the current index when that member answered within 50 ms of the fastest, so
// 150 against 100 stays and 151 against 100 moves. Otherwise it takes the fastest answer, with
// ties going to the lowest index. When nothing answered, it keeps the current index.
TEST(UrlTestChoice, FastestWinsUnlessTheCurrentIsWithinTolerance) {
  using Delays = std::vector<std::optional<std::uint16_t>>;
  constexpr auto none = std::nullopt;
  const struct {
    const char* name;
    std::size_t current;
    Delays delays;
    std::size_t chosen;
  } cases[] = {
      {"fastest of all", 0, {300, 120, 200}, 1},
      {"current within tolerance stays", 0, {140, 100}, 0},
      {"current exactly at tolerance stays", 0, {150, 100}, 0},
      {"current beyond tolerance moves", 0, {151, 100}, 1},
      {"current failed moves", 1, {400, none, 380}, 2},
      {"nothing answered keeps current", 2, {none, none, none}, 2},
      {"ties go to the first", 3, {none, 90, 90, 200}, 1},
      {"only the current answered", 1, {none, 900}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chooseMember(c.current, c.delays, std::chrono::milliseconds(50)), c.chosen) << c.name;
  }
}

}  // namespace
}  // namespace ostrel::core
