/*
 * Runs the server half of a SOCKS5 handshake as a state machine that counts bytes, and wraps it in
 * coroutines that do the socket I/O. acceptSocks5 reads exactly wanted() bytes, passes them to
 * feed(), writes any reply feed() built, and repeats until wanted() is 0. Refusals are answered
 * inside feed(); the final reply is sent later by replySocks5, once the caller has dialled, with
 * socks5ReplyCode turning the dial error into a code.
 */
#include "inbound/socks5_server.h"

#include <algorithm>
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
constexpr unsigned char kLoginVersion = 1;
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

// The bound address is not meaningful through a proxy; clients ignore the zeros.
std::string replyBytes(unsigned char code) {
  // Ten bytes: version, reply code, a reserved zero, address type IPv4, four zero address bytes
  // and a zero port.
  const char reply[] = {kVersion, static_cast<char>(code), 0, socks::kIpv4, 0, 0, 0, 0, 0, 0};
  return std::string(reply, sizeof reply);
}

bool sameSecret(const std::string& expected, std::string_view given) {
  // A size mismatch returns at once, so only the length can show in timing; equal sizes go to
  // CRYPTO_memcmp, whose time does not depend on where the bytes differ.
  return expected.size() == given.size() && CRYPTO_memcmp(expected.data(), given.data(), given.size()) == 0;
}

// A name a resolver can take: printable, no spaces, no NUL.
bool plausibleDomain(const std::string& name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) { return c > 0x20 && c < 0x7F; });
}

}  // namespace

std::string Socks5Handshake::feed(std::span<const unsigned char> bytes) {
  std::string reply;
  step(bytes, reply);
  // Parts of length zero (an empty name or password) are taken at once.
  while (wanted_ == 0 && step_ != Step::done) step({}, reply);
  return reply;
}

// Moving to done forces wanted_ to 0 whatever `bytes` says, which ends both the read loop in
// acceptSocks5 and the zero-length loop in feed().
void Socks5Handshake::expect(Step step, std::size_t bytes) {
  step_ = step;
  wanted_ = step == Step::done ? 0 : bytes;
}

void Socks5Handshake::refuse(unsigned char code, std::string& reply) {
  reply += replyBytes(code);
  expect(Step::done, 0);
}

void Socks5Handshake::step(std::span<const unsigned char> bytes, std::string& reply) {
  switch (step_) {
    case Step::methodCount:
      // The first byte counts the methods that follow, e.g. 2 means the next part is two method
      // bytes; a count of 0 ends the handshake with no reply.
      return expect(bytes[0] == 0 ? Step::done : Step::methods, bytes[0]);
    case Step::methods: {
      // With any users configured only user/password is accepted, without users only no-auth, so
      // the client must list that one method.
      const unsigned char wanted = users_.empty() ? kNoAuth : kUserPassword;
      const bool offered = std::find(bytes.begin(), bytes.end(), wanted) != bytes.end();
      reply += {static_cast<char>(kVersion), static_cast<char>(offered ? wanted : kNoAcceptableMethod)};
      if (!offered) return expect(Step::done, 0);
      return wanted == kUserPassword ? expect(Step::loginHeader, 2) : expect(Step::request, 4);
    }
    // RFC 1929: version 1, then length-prefixed name and password.
    case Step::loginHeader:
      // bytes[1] is the name length; a wrong login version ends the handshake with no reply, since
      // expect() drops the length for done.
      return expect(bytes[0] == kLoginVersion ? Step::name : Step::done, bytes[1]);
    case Step::name:
      name_.assign(bytes.begin(), bytes.end());
      return expect(Step::passwordLength, 1);
    case Step::passwordLength:
      return expect(Step::password, bytes[0]);
    case Step::password: {
      const std::string_view password(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      bool accepted = false;
      // No early exit: every configured user is compared, so the time taken does not show which
      // entry matched.
      for (const auto& user : users_) {
        // Both compared every time, so timing tells nothing about which part was wrong.
        const bool nameMatches = sameSecret(user.username, name_);
        const bool passwordMatches = sameSecret(user.password, password);
        accepted |= nameMatches && passwordMatches;
      }
      reply += {static_cast<char>(kLoginVersion), static_cast<char>(accepted ? 0 : 1)};
      return expect(accepted ? Step::request : Step::done, 4);
    }
    case Step::request:  // version, command, reserved, address type
      if (bytes[0] != kVersion) return refuse(kGeneralFailure, reply);
      // The command is only checked at the port step, after the whole request has been read, so
      // the refusal follows the client's full message.
      command_ = bytes[1];
      addressType_ = bytes[3];
      switch (addressType_) {
        case socks::kIpv4: return expect(Step::address, 4);
        case socks::kIpv6: return expect(Step::address, 16);
        case socks::kDomain: return expect(Step::domainLength, 1);
        default: return refuse(kAddressTypeNotSupported, reply);
      }
    case Step::domainLength:
      // A length of 0 makes wanted_ 0, so feed() runs the address step at once with no bytes; the
      // empty name then fails plausibleDomain and gets kGeneralFailure.
      return expect(Step::address, bytes[0]);
    case Step::address:
      if (addressType_ == socks::kDomain) {
        host_.assign(bytes.begin(), bytes.end());
        if (!plausibleDomain(host_)) return refuse(kGeneralFailure, reply);
      } else if (addressType_ == socks::kIpv4) {
        host_ = asio::ip::address_v4({bytes[0], bytes[1], bytes[2], bytes[3]}).to_string();
      } else {
        asio::ip::address_v6::bytes_type address;
        std::copy(bytes.begin(), bytes.end(), address.begin());
        host_ = asio::ip::address_v6(address).to_string();
      }
      return expect(Step::port, 2);
    case Step::port:
      if (command_ != kConnect) return refuse(kCommandNotSupported, reply);
      // Big-endian port, e.g. bytes 0x01 0xBB give 443; Destination::of classifies the host again,
      // so a domain name that is an IP literal is stored as an address.
      destination_ = Destination::of(host_, static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]));
      return expect(Step::done, 0);
    case Step::done:
      return;
  }
}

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

asio::awaitable<std::optional<Destination>> acceptSocks5(tcp::socket* stream, std::vector<UserOptions> users) {
  tcp::socket& socket = *stream;
  Socks5Handshake handshake(users);
  // Each size the handshake asks for is a single byte's value, at most 255, or a fixed 1, 2, 4 or
  // 16.
  std::array<unsigned char, 255> part;  // no message part is longer
  while (const std::size_t size = handshake.wanted()) {
    std::error_code error;
    co_await asio::async_read(socket, asio::buffer(part.data(), size), asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return std::nullopt;
    const std::string reply = handshake.feed(std::span(part).first(size));
    if (!reply.empty()) {
      co_await asio::async_write(socket, asio::buffer(reply), asio::redirect_error(asio::use_awaitable, error));
      if (error) co_return std::nullopt;
    }
  }
  // Empty when the handshake was refused; on success the request itself has not been answered yet,
  // which replySocks5 does after the dial.
  co_return handshake.destination();
}

asio::awaitable<std::error_code> replySocks5(tcp::socket* stream, std::error_code dialError) {
  tcp::socket& socket = *stream;
  const std::string reply = replyBytes(socks5ReplyCode(dialError));
  std::error_code error;
  co_await asio::async_write(socket, asio::buffer(reply), asio::redirect_error(asio::use_awaitable, error));
  co_return error;
}

}  // namespace ostrel::core
