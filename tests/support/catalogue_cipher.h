#pragma once

// Encrypts a catalogue the way the service does, written against OpenSSL directly so that it checks the
// application's decryption instead of mirroring it.

#include "fake_http_server.h"
#include "settings.h"
#include "uitls/json.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace catalogue_cipher {

inline std::string base64(const std::string &bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                  reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

inline std::string randomBytes(size_t size) {
    std::string bytes(size, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), static_cast<int>(size)) != 1)
        throw std::runtime_error("RAND_bytes failed");
    return bytes;
}

// AES-256-CBC with PKCS#7 under the configured catalogue key; answers the raw ciphertext.
inline std::string encrypt(const std::string &plain, const std::string &iv) {
    const std::string key = Settings::get().catalogueKey.toStdString();
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    std::string out(plain.size() + 16, '\0');
    int n = 0, tail = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char *>(key.data()),
                           reinterpret_cast<const unsigned char *>(iv.data())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char *>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), o + n, &tail) != 1)
        throw std::runtime_error("encryption failed");
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

// The envelope {"encrypted", "iv"} for a plaintext, with a fresh random IV.
inline Json envelope(const std::string &plain) {
    const std::string iv = randomBytes(16);
    return Json{{"encrypted", base64(encrypt(plain, iv))}, {"iv", base64(iv)}};
}

// The mirror's reply for a catalogue of direct nodes, one per (region, title) pair, in that order.
inline FakeHttpServer::Reply mirrorOfDirectNodes(const std::vector<std::pair<std::string, std::string>> &regionAndTitle) {
    Json nodes = Json::array();
    for (const auto &[region, title] : regionAndTitle)
        nodes.push_back({{"title", title}, {"source", region}, {"c_json", Json{{"tag", title}, {"type", "direct"}}.dump()}});
    return {200, envelope(nodes.dump()).dump(), "application/json", {}};
}

} // namespace catalogue_cipher
