// The four entry points' state: the application's callback and port, and the running instance.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "box/status_poster.h"

namespace ostrel::desktop_proxy {
class DesktopProxy;
}

namespace ostrel::core {

class Instance;
struct MixedInboundOptions;

class Lifecycle {
 public:
  Lifecycle();
  ~Lifecycle();

  void setupOnce(const OstrelCoreApi* api);
  std::string setup(std::string baseDir, std::string workingDir, std::string tempDir, std::int64_t port);
  // A malformed configuration is refused without touching a running core. A well-formed one replaces
  // the running core: Stopping, Stopped, then Starting and Started.
  std::string start(std::string_view config);
  // Stopping while stopped answers "" and posts nothing. Puts the desktop's proxy settings back.
  std::string stop();

 private:
  // For an inbound with set_system_proxy; failures are logged, and the core runs all the same.
  void pointDesktopProxy(const MixedInboundOptions& inbound);
  void restoreDesktopProxy();

  std::mutex mutex_;
  const OstrelCoreApi* api_ = nullptr;
  std::int64_t port_ = 0;
  std::string baseDir_;
  std::string workingDir_;
  std::string tempDir_;
  std::unique_ptr<Instance> instance_;
  std::unique_ptr<desktop_proxy::DesktopProxy> desktopProxy_;  // while the desktop points at us
  bool reportedNoDesktopProxy_ = false;
};

}  // namespace ostrel::core
