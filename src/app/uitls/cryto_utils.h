#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <string_view>

// A catalogue that cannot be decrypted: bad Base64, a wrong key or IV length, or bad padding.
class DecryptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CrytoUtils {
public:
    // AES-256-CBC with PKCS#7 padding under the catalogue key; both arguments are Base64. Malformed
    // UTF-8 in the plaintext is replaced, not refused. Throws DecryptError.
    static QString decryptAES(const QString &encrypted, const QString &iv);
    // The same plaintext as UTF-8 bytes, for parsing without a detour through UTF-16.
    static QByteArray decryptAESToUtf8(const QString &encrypted, const QString &iv);
    // The same from Base64 texts in ASCII, as a catalogue envelope holds them. The result has room after
    // its end for readers that read a little past it.
    static QByteArray decryptAESToUtf8(std::string_view encrypted, std::string_view iv);
    // 32 lower-case hex digits of the MD5 of the text's UTF-8 bytes.
    static QString generateMd5(const QString &text);
};
