#include "relay/connection_tracker.h"

#include "relay/relay.h"

namespace ostrel::core {

ConnectionTracker::Handle ConnectionTracker::add(Relay* relay) { return relays_.insert(relays_.end(), relay); }

void ConnectionTracker::remove(Handle handle) { relays_.erase(handle); }

// Closing only cancels pending operations; relays leave the list later, from their destructors.
void ConnectionTracker::closeAll() {
  for (Relay* relay : relays_) relay->close();
}

void ConnectionTracker::closeThrough(const Outbound* group) {
  for (Relay* relay : relays_) {
    if (relay->passesThrough(group)) relay->close();
  }
}

void ConnectionTracker::sweep(std::uint64_t idleTicks) {
  ++tick_;
  for (Relay* relay : relays_) {
    if (tick_ - relay->lastActiveTick() > idleTicks) relay->close();
  }
}

}  // namespace ostrel::core
