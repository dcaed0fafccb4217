// A SOCKS5 client's bytes after the version byte, handed to the handshake in the parts it asks for,
// as the mixed inbound does. The first byte chooses whether the inbound asks for a login.
#include <cstddef>
#include <cstdint>
#include <span>

#include "inbound/socks5_server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel::core;
  if (size == 0) return 0;
  static const std::vector<UserOptions> login{{"user", "pa55"}};
  static const std::vector<UserOptions> open;
  Socks5Handshake handshake(data[0] & 1 ? login : open);
  std::span<const std::uint8_t> input(data + 1, size - 1);
  while (const std::size_t wanted = handshake.wanted()) {
    if (wanted > 255) __builtin_trap();  // the inbound reads each part into 255 bytes
    if (input.size() < wanted) return 0;
    handshake.feed(input.first(wanted));
    input = input.subspan(wanted);
  }
  if (const auto& destination = handshake.destination(); destination && destination->host.empty()) __builtin_trap();
  return 0;
}
