// One running configuration: the I/O context and everything that lives on it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include "net/resolver.h"
#include "option/options.h"
#include "relay/connection_tracker.h"
#include "stats/traffic.h"

namespace ostrel::core {

class Controller;
class DelayProber;
class MixedInbound;
class Outbound;
class Router;

struct RuntimeTimeouts {
  // For a client's proxy handshake, and for each controller request (or the idle wait before it).
  std::chrono::steady_clock::duration handshake = std::chrono::seconds(10);
  std::chrono::steady_clock::duration connect = std::chrono::seconds(10);
  std::chrono::seconds idle{600};  // a relay quiet this long is closed
};

class Runtime {
 public:
  // `lookup` resolves host names; tests stand in for the system's.
  explicit Runtime(const Options& options, RuntimeTimeouts timeouts = {}, Resolver::Lookup lookup = Resolver::systemLookup);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Binds every listener; the error text names the one that failed.
  std::string listen();
  // Serves until requestStop; call on the thread that owns the runtime.
  void run();
  // From any thread: runs `stopping` on the I/O thread, closes everything and ends run().
  void requestStop(std::function<void()> stopping);

  // For tests that bind port 0.
  std::uint16_t inboundPort(std::size_t index) const;
  std::uint16_t controllerPort() const;

 private:
  void scheduleSweep();

  const Options options_;
  const RuntimeTimeouts timeouts_;
  // Declared before the I/O context so they outlive the handlers it destroys last.
  ConnectionTracker tracker_;
  TrafficCounters traffic_;
  asio::io_context io_;
  // Declared after it: they own sockets and timers, which must go while the context still exists.
  std::unique_ptr<Resolver> resolver_;
  std::unique_ptr<DelayProber> prober_;
  std::vector<std::unique_ptr<Outbound>> outbounds_;
  std::unique_ptr<Router> router_;
  std::vector<std::unique_ptr<MixedInbound>> inbounds_;
  std::unique_ptr<Controller> controller_;
  asio::steady_timer sweepTimer_;
};

}  // namespace ostrel::core
