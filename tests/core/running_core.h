// A core runtime on its own thread, listening on ports the system picks, for in-process tests.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "box/runtime.h"

namespace ostrel::test {

class RunningCore {
 public:
  // `config` is configuration text; every inbound and the controller get a free port.
  explicit RunningCore(const std::string& config, core::RuntimeTimeouts timeouts = {},
                       core::Resolver::Lookup lookup = core::Resolver::systemLookup);
  ~RunningCore();

  std::uint16_t proxyPort(std::size_t inbound = 0) const { return runtime_->inboundPort(inbound); }
  std::uint16_t controllerPort() const { return runtime_->controllerPort(); }

 private:
  std::unique_ptr<core::Runtime> runtime_;
  std::thread thread_;
};

// A configuration with one mixed inbound, the given outbounds and route, and a controller.
std::string coreConfig(const std::string& outbounds, const std::string& route = "{}", const std::string& secret = "");

}  // namespace ostrel::test
