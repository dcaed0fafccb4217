#include "inbound/socks5_server.h"

#include <array>

#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <openssl/crypto.h>

#include "net/errors.h"
#include "net/socks_address.h"

namespace ostrel::core {

namespace {

constexpr unsigned char kVersion = 5;
constexpr unsigned char kNoAuth = 0;
constexpr unsigned char kUserPassword = 2;
constexpr unsigned char kNoAcceptableMethod = 0xFF;
constexpr unsigned char kConnect = 1;

enum Reply : unsigned char {
  kSucceeded = 0,
  kGeneralFailure = 1,
  kNotAllowed = 2,
  kNetworkUnreachable = 3,
  kHostUnreachable = 4,
  kConnectionRefused = 5,
  kTtlExpired = 6,
  kCommandNotSupported = 7,
  kAddressTypeNotSupported = 8,
};

using asio::ip::tcp;

asio::awaitable<bool> readExactly(tcp::socket& socket, void* data, std::size_t size) {
  std::error_code error;
  co_await asio::async_read(socket, asio::buffer(data, size), asio::redirect_error(asio::use_awaitable, error));
  co_return !error;
}

asio::awaitable<void> writeBytes(tcp::socket& socket, std::string_view bytes) {
  std::error_code ignored;
  co_await asio::async_write(socket, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ignored));
}

// The bound address is not meaningful through a proxy; clients ignore the zeros.
asio::awaitable<std::error_code> writeReply(tcp::socket& socket, unsigned char code) {
  const char reply[] = {kVersion, static_cast<char>(code), 0, socks::kIpv4, 0, 0, 0, 0, 0, 0};
  std::error_code error;
  co_await asio::async_write(socket, asio::buffer(reply, sizeof reply), asio::redirect_error(asio::use_awaitable, error));
  co_return error;
}

asio::awaitable<void> replyCode(tcp::socket& socket, unsigned char code) { co_await writeReply(socket, code); }

bool sameSecret(const std::string& expected, const std::string& given) {
  return expected.size() == given.size() && CRYPTO_memcmp(expected.data(), given.data(), given.size()) == 0;
}

// RFC 1929: version 1, then length-prefixed name and password.
asio::awaitable<bool> authenticate(tcp::socket& socket, const std::vector<UserOptions>& users) {
  unsigned char header[2];
  // GCC 12 miscompiles co_await inside short-circuit operators, so each wait stands alone.
  if (!co_await readExactly(socket, header, 2)) co_return false;
  if (header[0] != 1) co_return false;
  std::string name(header[1], '\0');
  unsigned char passwordLength = 0;
  if (!co_await readExactly(socket, name.data(), name.size())) co_return false;
  if (!co_await readExactly(socket, &passwordLength, 1)) co_return false;
  std::string password(passwordLength, '\0');
  if (!co_await readExactly(socket, password.data(), password.size())) co_return false;
  bool accepted = false;
  for (const auto& user : users) accepted |= sameSecret(user.username, name) & sameSecret(user.password, password);
  const char status[] = {1, static_cast<char>(accepted ? 0 : 1)};
  co_await writeBytes(socket, std::string_view(status, 2));
  co_return accepted;
}

// A name a resolver can take: printable, no spaces, no NUL.
bool plausibleDomain(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= 0x20 || c >= 0x7F) return false;
  }
  return true;
}

}  // namespace

unsigned char socks5ReplyCode(std::error_code dialError) {
  if (!dialError) return kSucceeded;
  if (dialError == ProxyError::blocked) return kNotAllowed;
  if (dialError == asio::error::connection_refused) return kConnectionRefused;
  if (dialError == asio::error::network_unreachable) return kNetworkUnreachable;
  if (dialError == asio::error::host_unreachable || dialError == asio::error::host_not_found ||
      dialError == asio::error::host_not_found_try_again) {
    return kHostUnreachable;
  }
  if (dialError == asio::error::timed_out) return kTtlExpired;
  return kGeneralFailure;
}

asio::awaitable<std::optional<Destination>> acceptSocks5(tcp::socket& socket, const std::vector<UserOptions>& users) {
  unsigned char methodCount = 0;
  if (!co_await readExactly(socket, &methodCount, 1)) co_return std::nullopt;
  if (methodCount == 0) co_return std::nullopt;
  std::array<unsigned char, 255> methods{};
  if (!co_await readExactly(socket, methods.data(), methodCount)) co_return std::nullopt;
  const unsigned char wanted = users.empty() ? kNoAuth : kUserPassword;
  const bool offered = std::find(methods.begin(), methods.begin() + methodCount, wanted) != methods.begin() + methodCount;
  const char choice[] = {kVersion, static_cast<char>(offered ? wanted : kNoAcceptableMethod)};
  co_await writeBytes(socket, std::string_view(choice, 2));
  if (!offered) co_return std::nullopt;
  if (wanted == kUserPassword) {
    const bool accepted = co_await authenticate(socket, users);
    if (!accepted) co_return std::nullopt;
  }

  unsigned char request[4];  // version, command, reserved, address type
  if (!co_await readExactly(socket, request, 4)) co_return std::nullopt;
  if (request[0] != kVersion) {
    co_await replyCode(socket, kGeneralFailure);
    co_return std::nullopt;
  }
  std::string host;
  if (request[3] == socks::kIpv4 || request[3] == socks::kIpv6) {
    const bool v4 = request[3] == socks::kIpv4;
    std::array<unsigned char, 16> bytes{};
    const std::size_t size = v4 ? 4 : 16;
    if (!co_await readExactly(socket, bytes.data(), size)) co_return std::nullopt;
    if (v4) host = asio::ip::address_v4({bytes[0], bytes[1], bytes[2], bytes[3]}).to_string();
    else host = asio::ip::address_v6(bytes).to_string();
  } else if (request[3] == socks::kDomain) {
    unsigned char length = 0;
    if (!co_await readExactly(socket, &length, 1)) co_return std::nullopt;
    host.resize(length);
    if (!co_await readExactly(socket, host.data(), length)) co_return std::nullopt;
    if (!plausibleDomain(host)) {
      co_await replyCode(socket, kGeneralFailure);
      co_return std::nullopt;
    }
  } else {
    co_await replyCode(socket, kAddressTypeNotSupported);
    co_return std::nullopt;
  }
  unsigned char port[2];
  if (!co_await readExactly(socket, port, 2)) co_return std::nullopt;
  if (request[1] != kConnect) {
    co_await replyCode(socket, kCommandNotSupported);
    co_return std::nullopt;
  }
  co_return Destination::of(host, static_cast<std::uint16_t>(port[0] << 8 | port[1]));
}

asio::awaitable<std::error_code> replySocks5(tcp::socket& socket, std::error_code dialError) {
  co_return co_await writeReply(socket, socks5ReplyCode(dialError));
}

}  // namespace ostrel::core
