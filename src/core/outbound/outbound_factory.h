// Turns outbound options into live outbounds, with group members linked by tag.
#pragma once

#include <memory>
#include <vector>

#include "option/options.h"
#include "outbound/dial_support.h"

namespace ostrel::core {

class DelayProber;

std::vector<std::unique_ptr<Outbound>> createOutbounds(const std::vector<OutboundOptions>& options,
                                                       const DialEnvironment& environment, DelayProber& prober);

}  // namespace ostrel::core
