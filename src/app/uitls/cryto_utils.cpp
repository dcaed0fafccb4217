#include "cryto_utils.h"

#include "settings.h"

#include <cstring>
#include <openssl/evp.h>

#include <QByteArray>
#include <QCryptographicHash>

#include <memory>
#include <string>
#include <string_view>

namespace {
// Taken as a reader of the plaintext may read a little past its end (a fast JSON reader does).
constexpr qsizetype readSlack = 64;

// OpenSSL's block decoder: on catalogue-sized input Qt's is about fifteen times slower. It checks every
// character but takes "=" anywhere in the last group, so padding is checked here.
QByteArray fromBase64(std::string_view ascii, const char *what) {
    const std::size_t padding = ascii.ends_with("==") ? 2 : ascii.ends_with('=') ? 1 : 0;
    const std::size_t firstPad = ascii.find('=');
    if (ascii.size() % 4 != 0 || (firstPad != std::string_view::npos && firstPad < ascii.size() - padding)) {
        throw DecryptError(std::string(what) + " is not Base64");
    }
    QByteArray bytes(static_cast<qsizetype>(ascii.size() / 4 * 3), Qt::Uninitialized);
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(bytes.data()),
                                        reinterpret_cast<const unsigned char *>(ascii.data()),
                                        static_cast<int>(ascii.size()));
    if (written < 0) throw DecryptError(std::string(what) + " is not Base64");
    bytes.truncate(written - static_cast<int>(padding));
    return bytes;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
} // namespace

QString CrytoUtils::decryptAES(const QString &encrypted, const QString &iv) {
    return QString::fromUtf8(decryptAESToUtf8(encrypted, iv));
}

QByteArray CrytoUtils::decryptAESToUtf8(const QString &encrypted, const QString &iv) {
    // Anything outside Latin-1 becomes '?', which is refused.
    const QByteArray encryptedAscii = encrypted.toLatin1(), ivAscii = iv.toLatin1();
    return decryptAESToUtf8(std::string_view(encryptedAscii.constData(), static_cast<std::size_t>(encryptedAscii.size())),
                            std::string_view(ivAscii.constData(), static_cast<std::size_t>(ivAscii.size())));
}

QByteArray CrytoUtils::decryptAESToUtf8(std::string_view encrypted, std::string_view iv) {
    const QByteArray key = Settings::get().catalogueKey.toUtf8();
    const QByteArray ivBytes = fromBase64(iv, "iv");
    const QByteArray cipherText = fromBase64(encrypted, "encrypted");
    const EVP_CIPHER *cipher = EVP_aes_256_cbc();
    if (key.size() != EVP_CIPHER_get_key_length(cipher)) throw DecryptError("the catalogue key is not 32 bytes");
    if (ivBytes.size() != EVP_CIPHER_get_iv_length(cipher)) throw DecryptError("iv is not 16 bytes");

    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context) throw DecryptError("cannot create a cipher context");
    const auto *keyData = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *ivData = reinterpret_cast<const unsigned char *>(ivBytes.constData());
    if (EVP_DecryptInit_ex(context.get(), cipher, nullptr, keyData, ivData) != 1) {
        throw DecryptError("cannot start decryption");
    }
    // Room for the ciphertext plus one block, as the update call may hold one back, plus the slack a
    // reader may scan past the end.
    QByteArray plain(cipherText.size() + EVP_CIPHER_get_block_size(cipher) + readSlack, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(plain.data());
    int written = 0;
    if (EVP_DecryptUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char *>(cipherText.constData()),
                          static_cast<int>(cipherText.size())) != 1) {
        throw DecryptError("decryption failed");
    }
    int tail = 0;
    if (EVP_DecryptFinal_ex(context.get(), out + written, &tail) != 1) throw DecryptError("bad padding");
    // The slack is read (never used) by the catalogue reader: zeroed, so nothing uninitialised is looked at.
    const qsizetype used = written + tail;
    std::memset(plain.data() + used, 0, static_cast<std::size_t>(plain.size() - used));
    plain.truncate(used);
    if (!plain.isValidUtf8()) plain = QString::fromUtf8(plain).toUtf8(); // replaces what is malformed
    return plain;
}

QString CrytoUtils::generateMd5(const QString &text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}
