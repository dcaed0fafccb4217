#include "net/resolver.h"

#include <netdb.h>

#include <cstring>
#include <thread>

#include <asio/post.hpp>

namespace ostrel::core {

namespace {

std::error_code lookupError(int status) {
  switch (status) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
      return asio::error::host_not_found;
    case EAI_AGAIN: return asio::error::host_not_found_try_again;
    case EAI_MEMORY: return asio::error::no_memory;
    default: return asio::error::no_recovery;
  }
}

Resolver::Endpoints lookup(const std::string& host, std::uint16_t port, std::error_code& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* result = nullptr;
  const int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &result);
  if (status != 0) {
    error = lookupError(status);
    return {};
  }
  Resolver::Endpoints endpoints;
  for (addrinfo* entry = result; entry; entry = entry->ai_next) {
    asio::ip::tcp::endpoint endpoint;
    if (entry->ai_addrlen > endpoint.capacity()) continue;
    std::memcpy(endpoint.data(), entry->ai_addr, entry->ai_addrlen);
    endpoint.resize(entry->ai_addrlen);
    endpoints.push_back(endpoint);
  }
  ::freeaddrinfo(result);
  if (endpoints.empty()) error = asio::error::host_not_found;
  return endpoints;
}

}  // namespace

Resolver::Resolver(asio::io_context& io) : gate_(std::make_shared<Gate>()) { gate_->io = &io; }

Resolver::~Resolver() {
  std::lock_guard lock(gate_->mutex);
  gate_->io = nullptr;
}

void Resolver::resolve(const std::string& host, std::uint16_t port, Handler handler) {
  std::error_code error;
  const auto address = asio::ip::make_address(host, error);
  if (!error) {
    std::lock_guard lock(gate_->mutex);
    asio::post(*gate_->io, [handler = std::move(handler), endpoint = asio::ip::tcp::endpoint(address, port)] {
      handler({}, {endpoint});
    });
    return;
  }
  std::thread([gate = gate_, host, port, handler = std::move(handler)]() mutable {
    std::error_code error;
    auto endpoints = lookup(host, port, error);
    std::lock_guard lock(gate->mutex);
    if (!gate->io) return;
    asio::post(*gate->io, [handler = std::move(handler), error, endpoints = std::move(endpoints)]() mutable {
      handler(error, std::move(endpoints));
    });
  }).detach();
}

}  // namespace ostrel::core
