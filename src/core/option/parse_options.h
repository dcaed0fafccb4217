// Reads a configuration text into Options, refusing what the core would misread.
#pragma once

#include <string>
#include <string_view>

#include "option/options.h"

namespace ostrel::core {

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the text was accepted; otherwise names the place and the fault
};

ParsedOptions parseOptions(std::string_view text);

}  // namespace ostrel::core
