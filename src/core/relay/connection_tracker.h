// The open relays, so they can be closed together, by group, or when idle for too long.
#pragma once

#include <cstdint>
#include <list>

namespace ostrel::core {

class Outbound;
class Relay;

class ConnectionTracker {
 public:
  using Handle = std::list<Relay*>::iterator;

  Handle add(Relay* relay);
  void remove(Handle handle);

  void closeAll();
  // Closes the relays whose path went through `group` (its selection changed).
  void closeThrough(const Outbound* group);

  // A coarse clock advanced by the idle sweep; relays stamp it when they move bytes.
  std::uint64_t tick() const { return tick_; }
  // Advances the clock and closes relays quiet for more than `idleTicks`.
  void sweep(std::uint64_t idleTicks);

 private:
  std::list<Relay*> relays_;
  std::uint64_t tick_ = 0;
};

}  // namespace ostrel::core
