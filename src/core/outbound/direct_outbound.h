#pragma once

#include "outbound/dial_support.h"

namespace ostrel::core {

// Connects to the destination itself, resolving names locally.
class DirectOutbound final : public Outbound {
 public:
  DirectOutbound(std::string tag, const DialEnvironment& environment);
  void dial(const Destination& destination, DialTrace& trace, DialHandler handler) override;

 private:
  DialEnvironment environment_;
};

}  // namespace ostrel::core
