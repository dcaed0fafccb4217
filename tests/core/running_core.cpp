/*
 * Starts a core runtime from configuration text for in-process tests. The constructor parses the
 * text, sets every inbound and the controller to port 0 so the system picks free ports, binds
 * them, and then runs the runtime on a background thread. The destructor asks the runtime to stop
 * and joins that thread. coreConfig builds the configuration text these tests pass in.
 */
#include "running_core.h"

#include <gtest/gtest.h>

#include "option/parse_options.h"

namespace ostrel::test {

RunningCore::RunningCore(const std::string& config, core::RuntimeTimeouts timeouts, core::Resolver::Lookup lookup) {
  auto parsed = core::parseOptions(config);
  // A parse error marks the test failed but does not stop construction, so the runtime is still
  // built from whatever options came back.
  if (!parsed.error.empty()) ADD_FAILURE() << parsed.error;
  for (auto& inbound : parsed.options.inbounds) inbound.listenPort = 0;
  if (parsed.options.controller) parsed.options.controller->port = 0;
  runtime_ = std::make_unique<core::Runtime>(parsed.options, timeouts, std::move(lookup));
  const std::string error = runtime_->listen();
  if (!error.empty()) ADD_FAILURE() << error;
  thread_ = std::thread([this] { runtime_->run(); });
}

RunningCore::~RunningCore() {
  runtime_->requestStop({});
  thread_.join();
}

std::string coreConfig(const std::string& outbounds, const std::string& route, const std::string& secret) {
  return R"({"inbounds": [{"type": "mixed", "tag": "in", "listen": "127.0.0.1", "listen_port": 1}],
             "outbounds": )" + outbounds + R"(, "route": )" + route +
         R"(, "experimental": {"clash_api": {"external_controller": "127.0.0.1:1", "secret": ")" + secret + R"("}}})";
}

}  // namespace ostrel::test
