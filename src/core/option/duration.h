#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace ostrel::core {

// Durations as the configuration writes them: "30s", "3m", "1h30m", "250ms", "1.5h".
std::optional<std::chrono::milliseconds> parseDuration(std::string_view text);

}  // namespace ostrel::core
