#pragma once

#include <memory>
#include <vector>

#include "crypto/aead_cipher.h"
#include "option/options.h"
#include "outbound/dial_support.h"

namespace ostrel::core {

// Reaches the destination through a shadowsocks server (AEAD ciphers). The destination travels as
// the server should see it: names stay names.
class ShadowsocksOutbound final : public Outbound {
 public:
  ShadowsocksOutbound(std::string tag, const ShadowsocksOptions& options, const DialEnvironment& environment);
  void dial(const Destination& destination, DialTrace& trace, DialHandler handler) override;

 private:
  Destination server_;
  AeadMethod method_;
  std::shared_ptr<const std::vector<std::uint8_t>> masterKey_;  // derived once, shared by streams
  DialEnvironment environment_;
};

}  // namespace ostrel::core
