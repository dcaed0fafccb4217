#include "net/tcp_listen.h"

namespace ostrel::core {

std::error_code listenOn(asio::ip::tcp::acceptor& acceptor, const std::string& ip, std::uint16_t port) {
  std::error_code error;
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(ip, error), port);
  if (error) return error;
  acceptor.open(endpoint.protocol(), error);
  // Lets a restart bind again while old connections linger in TIME_WAIT; a live listener still conflicts.
  if (!error) acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    std::error_code ignored;
    acceptor.close(ignored);
  }
  return error;
}

}  // namespace ostrel::core
