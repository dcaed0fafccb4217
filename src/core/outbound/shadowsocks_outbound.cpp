/*
 * Dials a shadowsocks server over TCP and wraps the socket in a ShadowsocksStream. The master key
 * is derived once from the password at the method's key size and shared by every stream; dial
 * encodes the destination as a SOCKS address header that the stream sends ahead of the first data.
 */
#include "outbound/shadowsocks_outbound.h"

#include "net/socks_address.h"
#include "outbound/shadowsocks_stream.h"

namespace ostrel::core {

namespace {

// Parameters are by value, so the coroutine frame holds its own copies once dial has returned; a
// failed connect yields the error and no stream.
asio::awaitable<DialOutcome> dialShadowsocks(DialEnvironment environment, Destination server, AeadMethod method,
                                             std::shared_ptr<const std::vector<std::uint8_t>> masterKey,
                                             std::string addressHeader) {
  auto connected = co_await connectTcp(&environment.resolver, server, environment.connectTimeout);
  if (connected.error) co_return DialOutcome{connected.error, nullptr};
  co_return DialOutcome{{}, std::make_unique<ShadowsocksStream>(std::move(*connected.socket), method, std::move(masterKey),
                                                                std::move(addressHeader))};
}

}  // namespace

ShadowsocksOutbound::ShadowsocksOutbound(std::string tag, const ShadowsocksOptions& options,
                                         const DialEnvironment& environment)
    : Outbound(std::move(tag), "shadowsocks"),
      server_(Destination::of(options.endpoint.server, options.endpoint.serverPort)),
      method_(*aeadMethod(options.method)),
      masterKey_(std::make_shared<const std::vector<std::uint8_t>>(deriveMasterKey(options.password, method_.keySize))),
      environment_(environment) {}

void ShadowsocksOutbound::dial(const Destination& destination, DialTrace&, DialHandler handler) {
  std::string addressHeader;
  // A destination that cannot be encoded fails the dial without any connection.
  if (auto error = appendSocksAddress(addressHeader, destination)) {
    return postDialError(environment_.io, error, std::move(handler));
  }
  spawnDial(environment_.io, dialShadowsocks(environment_, server_, method_, masterKey_, std::move(addressHeader)),
            std::move(handler));
}

}  // namespace ostrel::core
