#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace ostrel::service::crypto {

namespace {
const unsigned char *bytesOf(std::string_view text) { return reinterpret_cast<const unsigned char *>(text.data()); }
unsigned char *bytesOf(std::string &text) { return reinterpret_cast<unsigned char *>(text.data()); }
} // namespace

std::string randomBytes(std::size_t size) {
    std::string bytes(size, '\0');
    if (RAND_bytes(bytesOf(bytes), static_cast<int>(size)) != 1) throw std::runtime_error("no random bytes");
    return bytes;
}

std::string hex(std::string_view bytes) {
    static constexpr std::string_view digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0f]);
    }
    return out;
}

std::string base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0'); // EVP_EncodeBlock writes a final NUL
    const int written = EVP_EncodeBlock(bytesOf(out), bytesOf(bytes), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string encryptAes256Cbc(std::string_view plain, std::string_view key, std::string_view iv) {
    const EVP_CIPHER *cipher = EVP_aes_256_cbc();
    if (key.size() != static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher)) ||
        iv.size() != static_cast<std::size_t>(EVP_CIPHER_get_iv_length(cipher))) {
        throw std::runtime_error("AES-256-CBC needs a 32-byte key and a 16-byte IV");
    }
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                 &EVP_CIPHER_CTX_free);
    // Padding adds at most one block.
    std::string out(plain.size() + static_cast<std::size_t>(EVP_CIPHER_get_block_size(cipher)), '\0');
    int written = 0;
    int tail = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), cipher, nullptr, bytesOf(key), bytesOf(iv)) != 1 ||
        EVP_EncryptUpdate(context.get(), bytesOf(out), &written, bytesOf(plain), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), bytesOf(out) + written, &tail) != 1) {
        throw std::runtime_error("encryption failed");
    }
    out.resize(static_cast<std::size_t>(written + tail));
    return out;
}

std::string sha256Hex(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return hex(std::string_view(reinterpret_cast<const char *>(digest.data()), size));
}

std::string uuidV4() {
    std::string bytes = randomBytes(16);
    bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3f) | 0x80); // RFC 4122 variant
    const std::string digits = hex(bytes);
    return digits.substr(0, 8) + '-' + digits.substr(8, 4) + '-' + digits.substr(12, 4) + '-' + digits.substr(16, 4) +
           '-' + digits.substr(20);
}

std::string verificationCode() {
    // Rejection sampling keeps every code equally likely.
    constexpr std::uint32_t range = 1'000'000;
    constexpr std::uint32_t limit = UINT32_MAX - UINT32_MAX % range;
    std::uint32_t value = 0;
    do {
        const std::string bytes = randomBytes(sizeof value);
        value = 0;
        for (const char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
    } while (value >= limit);
    std::string code = std::to_string(value % range);
    return std::string(6 - code.size(), '0') + code;
}

bool sameSecret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace ostrel::service::crypto
