/*
 * Generic outbound for proxy servers: each dial runs the protocol coroutine chosen at construction
 * with this outbound's environment and options.
 */
#include "outbound/proxy_server_outbound.h"

namespace ostrel::core {

ProxyServerOutbound::ProxyServerOutbound(std::string tag, std::string type, ProxyServerOptions options,
                                         const DialEnvironment& environment, ProxyServerDialer dialer)
    : Outbound(std::move(tag), std::move(type)), options_(std::move(options)), environment_(environment), dialer_(dialer) {}

void ProxyServerOutbound::dial(const Destination& destination, DialTrace&, DialHandler handler) {
  spawnDial(environment_.io, dialer_(environment_, options_, destination), std::move(handler));
}

}  // namespace ostrel::core
