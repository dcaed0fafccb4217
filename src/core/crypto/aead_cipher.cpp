/*
 * Implements the shadowsocks AEAD building blocks on OpenSSL. aeadMethod maps a method name to an
 * EVP cipher getter and key size, deriveMasterKey turns the password into a master key, and
 * deriveSubkey mixes it with a per-session salt through HKDF. An AeadCipher then seals or opens
 * chunks with that subkey. Each AeadCipher owns one EVP context keyed once in the constructor;
 * seal and open load the current nonce and then step it, so both peers must process chunks in the
 * same order for the nonces to match.
 */
#include "crypto/aead_cipher.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <stdexcept>

namespace ostrel::core {

std::optional<AeadMethod> aeadMethod(std::string_view name) {
  if (name == "aes-128-gcm") return AeadMethod{&EVP_aes_128_gcm, 16};
  if (name == "aes-256-gcm") return AeadMethod{&EVP_aes_256_gcm, 32};
  if (name == "chacha20-ietf-poly1305") return AeadMethod{&EVP_chacha20_poly1305, 32};
  return std::nullopt;
}

std::vector<std::uint8_t> deriveMasterKey(std::string_view password, std::size_t keySize) {
  std::vector<std::uint8_t> key;
  std::vector<std::uint8_t> block;
  // Example for keySize 32 with 16-byte MD5 blocks: block1 = MD5(password), block2 = MD5(block1 +
  // password), key = block1 + block2.
  while (key.size() < keySize) {
    std::vector<std::uint8_t> input = block;
    input.insert(input.end(), password.begin(), password.end());
    block.resize(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), block.data(), &length, EVP_md5(), nullptr);
    block.resize(length);
    key.insert(key.end(), block.begin(), block.end());
  }
  // Trims the last block when keySize is not a multiple of 16, e.g. 24 keeps 24 of 32 bytes.
  key.resize(keySize);
  return key;
}

std::vector<std::uint8_t> deriveSubkey(std::span<const std::uint8_t> masterKey, std::span<const std::uint8_t> salt) {
  // sizeof minus one leaves out the terminating NUL, so the info is the nine visible characters.
  static constexpr char kInfo[] = "ss-subkey";
  // The subkey has the same length as the master key.
  std::vector<std::uint8_t> subkey(masterKey.size());
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* context = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
  char digest[] = "SHA1";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(masterKey.data()), masterKey.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(kInfo), sizeof kInfo - 1),
      OSSL_PARAM_construct_end(),
  };
  // A failed fetch leaves context null, which short-circuits to derived = false.
  const bool derived = context && EVP_KDF_derive(context, subkey.data(), subkey.size(), params) == 1;
  // Context and KDF are released before the throw below.
  EVP_KDF_CTX_free(context);
  EVP_KDF_free(kdf);
  if (!derived) throw std::runtime_error("HKDF-SHA1 is not available");
  return subkey;
}

AeadCipher::AeadCipher(const AeadMethod& method, std::span<const std::uint8_t> key, bool encrypt)
    : context_(EVP_CIPHER_CTX_new()) {
  // The key is set once here with no IV; seal and open supply the nonce for each chunk.
  if (!context_ || EVP_CipherInit_ex(context_, method.cipher(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1) {
    EVP_CIPHER_CTX_free(context_);
    throw std::runtime_error("cipher set-up failed");
  }
}

AeadCipher::~AeadCipher() { EVP_CIPHER_CTX_free(context_); }

void AeadCipher::seal(std::span<const std::uint8_t> plain, std::uint8_t* out) {
  int length = 0;
  // An enc value of -1 keeps the direction chosen at construction and only loads the nonce.
  EVP_CipherInit_ex(context_, nullptr, nullptr, nullptr, nonce_, -1);
  EVP_CipherUpdate(context_, out, &length, plain.data(), static_cast<int>(plain.size()));
  EVP_CipherFinal_ex(context_, out + length, &length);
  // These ciphers produce ciphertext as long as the plaintext, so the tag goes right after it at
  // out + plain.size().
  EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_AEAD_GET_TAG, kAeadTagSize, out + plain.size());
  advanceNonce();
}

bool AeadCipher::open(std::span<const std::uint8_t> sealed, std::uint8_t* out) {
  const std::size_t size = sealed.size() - kAeadTagSize;
  int length = 0;
  EVP_CipherInit_ex(context_, nullptr, nullptr, nullptr, nonce_, -1);
  EVP_CipherUpdate(context_, out, &length, sealed.data(), static_cast<int>(size));
  EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_AEAD_SET_TAG, kAeadTagSize, const_cast<std::uint8_t*>(sealed.data() + size));
  // Authenticity is decided in the final step, which checks the tag set just before.
  const bool authentic = EVP_CipherFinal_ex(context_, out + length, &length) == 1;
  // The nonce steps whether or not the tag matched.
  advanceNonce();
  return authentic;
}

void AeadCipher::advanceNonce() {
  // Little-endian increment with carry. Example: {0xFF, 0x00, ...} becomes {0x00, 0x01, ...}.
  for (auto& byte : nonce_) {
    if (++byte != 0) break;
  }
}

}  // namespace ostrel::core
