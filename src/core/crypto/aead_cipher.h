// The AEAD pieces of the shadowsocks protocol: key derivation and a sealing/opening direction with
// its own nonce counter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

typedef struct evp_cipher_st EVP_CIPHER;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace ostrel::core {

struct AeadMethod {
  const EVP_CIPHER* (*cipher)();
  std::size_t keySize;  // the salt has the same size
};

constexpr std::size_t kAeadTagSize = 16;
constexpr std::size_t kAeadNonceSize = 12;

std::optional<AeadMethod> aeadMethod(std::string_view name);

// EVP_BytesToKey with MD5 and no salt: MD5 blocks of (previous block, password) until long enough.
std::vector<std::uint8_t> deriveMasterKey(std::string_view password, std::size_t keySize);
// HKDF-SHA1(master key, salt, "ss-subkey").
std::vector<std::uint8_t> deriveSubkey(std::span<const std::uint8_t> masterKey, std::span<const std::uint8_t> salt);

// One direction of a session. The nonce starts at zero and counts up, little-endian, after each use.
class AeadCipher {
 public:
  AeadCipher(const AeadMethod& method, std::span<const std::uint8_t> key, bool encrypt);
  ~AeadCipher();
  AeadCipher(const AeadCipher&) = delete;
  AeadCipher& operator=(const AeadCipher&) = delete;

  // Writes plain.size() + kAeadTagSize bytes to out.
  void seal(std::span<const std::uint8_t> plain, std::uint8_t* out);
  // `sealed` holds ciphertext then tag; writes sealed.size() - kAeadTagSize bytes. False if forged.
  bool open(std::span<const std::uint8_t> sealed, std::uint8_t* out);

 private:
  void advanceNonce();

  EVP_CIPHER_CTX* context_;
  std::uint8_t nonce_[kAeadNonceSize] = {};
};

}  // namespace ostrel::core
