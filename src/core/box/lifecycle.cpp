/*
 * Serialises the application's setup, start and stop calls behind one mutex and owns at most one
 * running Instance. start parses the configuration and replaces any running instance. When an
 * inbound asks for it, start also points the desktop's proxy settings at that inbound; those
 * settings are restored whenever the instance is stopped or replaced.
 */
#include "box/lifecycle.h"

#include <algorithm>
#include <optional>
#include <cstdio>

#include "box/instance.h"
#include "desktop_proxy/desktop_proxy.h"
#include "net/address.h"
#include "option/parse_options.h"

namespace ostrel::core {

namespace {

void report(const std::string& line) { std::fprintf(stderr, "ostrel core: %s\n", line.c_str()); }

}  // namespace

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
    // The desktop settings are restored before the new instance starts, so a replacement
    // configuration without a system proxy leaves the desktop as it was.
    restoreDesktopProxy();
  }
  const auto& inbounds = parsed.options.inbounds;
  // Only the first inbound with setSystemProxy is used. It is copied because the options are moved
  // into the instance on the next lines.
  const auto systemProxy = std::find_if(inbounds.begin(), inbounds.end(), [](const auto& in) { return in.setSystemProxy; });
  const std::optional<MixedInboundOptions> proxied =
      systemProxy == inbounds.end() ? std::nullopt : std::optional<MixedInboundOptions>(*systemProxy);
  std::string error = Instance::start(std::move(parsed.options), StatusPoster(api_, port_), instance_);
  // The proxy is pointed only after a clean start, so a failed start leaves the desktop settings
  // untouched.
  if (error.empty() && proxied) pointDesktopProxy(*proxied);
  return error;
}

std::string Lifecycle::stop() {
  std::lock_guard lock(mutex_);
  if (!instance_) return {};
  instance_->stop();
  instance_.reset();
  restoreDesktopProxy();
  return {};
}

void Lifecycle::pointDesktopProxy(const MixedInboundOptions& inbound) {
  if (workingDir_.empty()) {
    report("desktop proxy not set: no working folder to keep its saved settings in");
    return;
  }
  auto proxy = std::make_unique<desktop_proxy::DesktopProxy>(desktop_proxy::stateFileIn(workingDir_));
  // A wildcard listener is reached through loopback like any other.
  const std::string host = isLoopbackAddress(inbound.listen) ? inbound.listen : "127.0.0.1";
  const auto result = proxy->point(host, inbound.listenPort);
  if (result.outcome == desktop_proxy::Outcome::NotAvailable) {
    // This is reported once per Lifecycle, so repeated restarts do not repeat the message.
    if (!reportedNoDesktopProxy_) report("desktop proxy not set: " + result.message);
    reportedNoDesktopProxy_ = true;
    return;
  }
  if (result.outcome == desktop_proxy::Outcome::Failed) report("desktop proxy: " + result.message);
  // Kept after a partial failure too, so stopping puts back whatever did change.
  desktopProxy_ = std::move(proxy);
}

void Lifecycle::restoreDesktopProxy() {
  if (!desktopProxy_) return;
  const auto result = desktopProxy_->restore();
  if (result.outcome != desktop_proxy::Outcome::Done) report("desktop proxy not restored: " + result.message);
  desktopProxy_.reset();
}

}  // namespace ostrel::core
