// Bytes moved by all relays; written on the hot path, so relaxed atomics and nothing more.
#pragma once

#include <atomic>
#include <cstdint>

namespace ostrel::core {

class TrafficCounters {
 public:
  struct Totals {
    std::uint64_t up = 0;    // client to remote
    std::uint64_t down = 0;  // remote to client
  };

  void addUp(std::uint64_t bytes) { up_.fetch_add(bytes, std::memory_order_relaxed); }
  void addDown(std::uint64_t bytes) { down_.fetch_add(bytes, std::memory_order_relaxed); }
  Totals totals() const {
    return {up_.load(std::memory_order_relaxed), down_.load(std::memory_order_relaxed)};
  }

 private:
  std::atomic<std::uint64_t> up_{0};
  std::atomic<std::uint64_t> down_{0};
};

}  // namespace ostrel::core
