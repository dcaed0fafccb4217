#include "box/lifecycle.h"

#include "box/instance.h"
#include "option/parse_options.h"

namespace ostrel::core {

Lifecycle::Lifecycle() = default;
Lifecycle::~Lifecycle() = default;

void Lifecycle::setupOnce(const OstrelCoreApi* api) {
  std::lock_guard lock(mutex_);
  api_ = api;
}

std::string Lifecycle::setup(std::string baseDir, std::string workingDir, std::string tempDir, std::int64_t port) {
  std::lock_guard lock(mutex_);
  baseDir_ = std::move(baseDir);
  workingDir_ = std::move(workingDir);
  tempDir_ = std::move(tempDir);
  port_ = port;
  return {};
}

std::string Lifecycle::start(std::string_view config) {
  std::lock_guard lock(mutex_);
  auto parsed = parseOptions(config);
  if (!parsed.error.empty()) return parsed.error;
  if (instance_) {
    instance_->stop();
    instance_.reset();
  }
  return Instance::start(std::move(parsed.options), StatusPoster(api_, port_), instance_);
}

std::string Lifecycle::stop() {
  std::lock_guard lock(mutex_);
  if (!instance_) return {};
  instance_->stop();
  instance_.reset();
  return {};
}

}  // namespace ostrel::core
