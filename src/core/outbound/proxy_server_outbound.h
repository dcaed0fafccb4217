// Outbounds that reach the destination through a proxy server after a handshake: SOCKS5 and HTTP CONNECT.
#pragma once

#include "option/options.h"
#include "outbound/dial_support.h"

namespace ostrel::core {

using ProxyServerDialer = asio::awaitable<DialOutcome> (*)(DialEnvironment, ProxyServerOptions, Destination);

class ProxyServerOutbound final : public Outbound {
 public:
  ProxyServerOutbound(std::string tag, std::string type, ProxyServerOptions options, const DialEnvironment& environment,
                      ProxyServerDialer dialer);
  void dial(const Destination& destination, DialTrace& trace, DialHandler handler) override;

 private:
  ProxyServerOptions options_;
  DialEnvironment environment_;
  ProxyServerDialer dialer_;
};

// RFC 1928 CONNECT, with RFC 1929 user/password when a user name is set. Names stay names.
asio::awaitable<DialOutcome> dialSocks(DialEnvironment environment, ProxyServerOptions options, Destination destination);
// CONNECT host:port, with basic authentication when a user name is set.
asio::awaitable<DialOutcome> dialHttp(DialEnvironment environment, ProxyServerOptions options, Destination destination);

}  // namespace ostrel::core
