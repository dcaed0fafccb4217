// Any text as a configuration: accepted and buildable, or refused with an error, never a crash or a
// library exception passed through.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "box/runtime.h"
#include "option/parse_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = ostrel::core::parseOptions(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.error.empty()) return 0;
  // Building links groups, rules and listeners by tag; nothing is bound or dialled.
  const ostrel::core::Runtime runtime(parsed.options);
  return 0;
}
