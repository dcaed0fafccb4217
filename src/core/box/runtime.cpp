/*
 * Builds everything for one configuration on a single io_context: the resolver, prober, outbounds,
 * router, inbounds and optional controller, in that order, because each takes references to those
 * built before it. listen() binds every socket first. run() then starts accepting connections, the
 * periodic tests and the idle sweep, and keeps the context going until requestStop posts the
 * shutdown onto the same thread.
 */
#include "box/runtime.h"

#include <cstdio>
#include <map>

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>

#include "controller/controller.h"
#include "inbound/mixed_inbound.h"
#include "outbound/delay_prober.h"
#include "outbound/outbound_factory.h"
#include "outbound/urltest_group.h"
#include "route/router.h"

namespace ostrel::core {

namespace {

constexpr std::chrono::seconds kSweepPeriod{1};

std::unique_ptr<Router> createRouter(const RouteOptions& route, const std::vector<std::unique_ptr<Outbound>>& outbounds) {
  // Maps each tag to its outbound. A rule or final tag that names no outbound makes at() throw
  // std::out_of_range, and construction of the runtime fails.
  std::map<std::string, Outbound*, std::less<>> byTag;
  for (const auto& outbound : outbounds) byTag[outbound->tag()] = outbound.get();
  std::vector<Router::Rule> rules;
  for (const auto& rule : route.rules) {
    // A rule with an unsupported matcher or no outbound is kept, with a null target, and flagged
    // inert.
    const bool inert = rule.hasUnsupportedMatcher || rule.outbound.empty();
    rules.push_back({DomainSuffixMatcher(rule.domainSuffix), inert ? nullptr : byTag.at(rule.outbound), inert});
  }
  // Without a final tag, traffic that matches no rule goes to the first configured outbound.
  Outbound& finalOutbound = route.finalTag.empty() ? *outbounds.front() : *byTag.at(route.finalTag);
  return std::make_unique<Router>(std::move(rules), finalOutbound);
}

std::string describe(const std::string& place, const std::string& address, std::uint16_t port, std::error_code error) {
  // IPv6 addresses are bracketed: "::1" on port 9090 reads "listen [::1]:9090: " followed by the
  // system's error text.
  const std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  return place + ": listen " + host + ":" + std::to_string(port) + ": " + error.message();
}

}  // namespace

Runtime::Runtime(const Options& options, RuntimeTimeouts timeouts, Resolver::Lookup lookup)
    : options_(options),
      timeouts_(timeouts),
      resolver_(std::make_unique<Resolver>(io_, std::move(lookup))),
      prober_(std::make_unique<DelayProber>(io_)),
      sweepTimer_(io_) {
  const DialEnvironment environment{io_, *resolver_, timeouts_.connect};
  outbounds_ = createOutbounds(options_.outbounds, environment, *prober_);
  router_ = createRouter(options_.route, outbounds_);
  for (const auto& outbound : outbounds_) {
    if (Group* group = outbound->asGroup(); group && group->interruptExistConnections()) {
      // Switching such a group closes every tracked connection that went through it.
      group->onSwitch([this](const Group& switched) { tracker_.closeThrough(&switched); });
    }
  }
  const InboundContext context{*router_, tracker_, traffic_, timeouts_.handshake};
  for (const auto& inbound : options_.inbounds) inbounds_.push_back(std::make_unique<MixedInbound>(io_, inbound, context));
  if (options_.controller) {
    controller_ = std::make_unique<Controller>(io_, *options_.controller,
                                               Controller::Dependencies{outbounds_, traffic_, *prober_},
                                               timeouts_.handshake);
  }
}

Runtime::~Runtime() = default;

std::string Runtime::listen() {
  for (std::size_t i = 0; i < inbounds_.size(); ++i) {
    // Stops at the first failure. The index matches options_.inbounds because inbounds_ was built
    // from it in the same order.
    if (auto error = inbounds_[i]->listen()) {
      const auto& inbound = options_.inbounds[i];
      return describe("inbounds[" + std::to_string(i) + "]", inbound.listen, inbound.listenPort, error);
    }
  }
  if (controller_) {
    if (auto error = controller_->listen()) {
      const auto& controller = *options_.controller;
      return describe("experimental.clash_api.external_controller", controller.host, controller.port, error);
    }
  }
  return {};
}

void Runtime::run() {
  for (auto& inbound : inbounds_) inbound->start();
  if (controller_) controller_->start();
  for (auto& outbound : outbounds_) {
    if (auto* test = dynamic_cast<UrlTestGroup*>(outbound.get())) test->startPeriodicTests();
  }
  scheduleSweep();
  // Keeps run() from returning while no handler is pending, so only io_.stop() in requestStop ends
  // it.
  auto work = asio::make_work_guard(io_);
  // A handler that throws must not end the core; log it and carry on.
  for (;;) {
    try {
      // After an exception, run() is entered again on the same context, which still holds its
      // pending handlers.
      io_.run();
      return;
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "ostrel core: unexpected failure: %s\n", failure.what());
    }
  }
}

void Runtime::requestStop(std::function<void()> stopping) {
  // Posted so that every close happens on the I/O thread. stopping runs first, so its status comes
  // before anything the shutdown triggers.
  asio::post(io_, [this, stopping = std::move(stopping)] {
    if (stopping) stopping();
    for (auto& inbound : inbounds_) inbound->close();
    if (controller_) controller_->close();
    for (auto& outbound : outbounds_) {
      if (auto* test = dynamic_cast<UrlTestGroup*>(outbound.get())) test->stopPeriodicTests();
    }
    sweepTimer_.cancel();
    tracker_.closeAll();
    io_.stop();
  });
}

// at() throws std::out_of_range for an index past the last inbound.
std::uint16_t Runtime::inboundPort(std::size_t index) const { return inbounds_.at(index)->localEndpoint().port(); }

std::uint16_t Runtime::controllerPort() const { return controller_ ? controller_->localEndpoint().port() : 0; }

void Runtime::scheduleSweep() {
  sweepTimer_.expires_after(kSweepPeriod);
  sweepTimer_.async_wait([this](std::error_code error) {
    // A timer cancelled by requestStop ends the cycle instead of rescheduling it.
    if (error) return;
    // Passes the idle limit counted in sweep periods: 600 s divided by 1 s gives 600.
    tracker_.sweep(static_cast<std::uint64_t>(timeouts_.idle / kSweepPeriod));
    scheduleSweep();
  });
}

}  // namespace ostrel::core
