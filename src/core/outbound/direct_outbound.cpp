/*
 * Dials the destination itself over plain TCP, as a coroutine whose socket is wrapped as a stream.
 */
#include "outbound/direct_outbound.h"

#include "net/tcp_connect.h"
#include "net/tcp_stream.h"

namespace ostrel::core {

namespace {

// Parameters are by value so they live in the coroutine frame; the environment's io and resolver
// are references that must outlive the dial.
asio::awaitable<DialOutcome> dialDirect(DialEnvironment environment, Destination destination) {
  auto connected = co_await connectTcp(&environment.resolver, destination, environment.connectTimeout);
  if (connected.error) co_return DialOutcome{connected.error, nullptr};
  co_return DialOutcome{{}, std::make_unique<TcpStream>(std::move(*connected.socket))};
}

}  // namespace

DirectOutbound::DirectOutbound(std::string tag, const DialEnvironment& environment)
    : Outbound(std::move(tag), "direct"), environment_(environment) {}

// The trace is left untouched, since a direct dial passes through no group.
void DirectOutbound::dial(const Destination& destination, DialTrace&, DialHandler handler) {
  spawnDial(environment_.io, dialDirect(environment_, destination), std::move(handler));
}

}  // namespace ostrel::core
