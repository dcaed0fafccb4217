#pragma once

#include <string>
#include <string_view>

// The few primitives the service needs, on OpenSSL. Each throws std::runtime_error when OpenSSL fails.
namespace ostrel::service::crypto {

std::string randomBytes(std::size_t size);
// Lower-case hexadecimal.
std::string hex(std::string_view bytes);
std::string base64(std::string_view bytes);
// AES-256-CBC with PKCS#7 padding; the key is 32 bytes, the IV 16.
std::string encryptAes256Cbc(std::string_view plain, std::string_view key, std::string_view iv);
// Lower-case hex of SHA-256: tokens are stored only as this.
std::string sha256Hex(std::string_view text);
// A random version-4 UUID in its 36-character lower-case form.
std::string uuidV4();
// Six random decimal digits.
std::string verificationCode();
// Compares secrets without leaking where they differ.
bool sameSecret(std::string_view a, std::string_view b);

} // namespace ostrel::service::crypto
