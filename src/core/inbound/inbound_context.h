// What an inbound connection needs once its request is read: where to send it and where to count it.
#pragma once

#include <chrono>
#include <vector>

#include "option/options.h"

namespace ostrel::core {

class ConnectionTracker;
class Router;
class TrafficCounters;

struct InboundContext {
  const Router& router;
  ConnectionTracker& tracker;
  TrafficCounters& traffic;
  std::chrono::steady_clock::duration handshakeTimeout = std::chrono::seconds(10);
};

}  // namespace ostrel::core
