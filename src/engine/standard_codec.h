#pragma once

#include "engine_export.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>

// A call travelling over a method channel.
struct MethodCall {
    QString method;
    QVariant arguments;
};

// The answer to a method call: a value, an error, or "this side does not know the method".
struct MethodResult {
    enum class Kind { Success, Error, NotImplemented };

    Kind kind = Kind::NotImplemented;
    QVariant value;
    QString code;
    QString message;
    QVariant details;

    static MethodResult success(QVariant value = {}) {
        MethodResult r;
        r.kind = Kind::Success;
        r.value = std::move(value);
        return r;
    }
    static MethodResult error(QString code, QString message = {}, QVariant details = {}) {
        MethodResult r;
        r.kind = Kind::Error;
        r.code = std::move(code);
        r.message = std::move(message);
        r.details = std::move(details);
        return r;
    }
    static MethodResult notImplemented() { return {}; }

    [[nodiscard]] bool isSuccess() const { return kind == Kind::Success; }
    [[nodiscard]] bool isError() const { return kind == Kind::Error; }
    [[nodiscard]] bool isNotImplemented() const { return kind == Kind::NotImplemented; }
};

// Error codes the channel layer reports on its own behalf.
namespace MethodErrorCode {
inline constexpr char kHandlerFailed[] = "handler_failed";   // the handler threw
inline constexpr char kEncodingFailed[] = "encoding_failed"; // a value the codec cannot carry
inline constexpr char kMalformed[] = "malformed_message";    // bytes that do not decode
} // namespace MethodErrorCode

// Binary encoding of channel values. Each value is a type byte followed by its payload:
//
//   0x00 null            0x01 true             0x02 false
//   0x03 int32 (4 bytes little-endian)         0x04 int64 (8 bytes little-endian)
//   0x05 double (8 bytes little-endian IEEE-754, unpadded)
//   0x06 text: size, UTF-8 bytes               0x07 bytes: size, raw bytes
//   0x08 list: count, values                   0x09 map: count, (key size, UTF-8 key, value) per entry
//
// Sizes and counts are unsigned LEB128 varints of at most 5 bytes, capped at 2^31 - 1.
//
// Encodable QVariants: invalid (null), std::nullptr_t, bool, every integer type (unsigned values above
// INT64_MAX are refused), float and double, QString, QByteArray, QVariantList, QStringList,
// QVariantMap and QVariantHash (hash keys are written sorted, so output is deterministic).
// Decoding yields null as an invalid QVariant, every integer as qint64 (whatever width it was
// sent with), QStringList as QVariantList and QVariantHash as QVariantMap.
class OSTREL_ENGINE_EXPORT StandardCodec {
public:
    // Containers nested deeper than this are refused both ways, which bounds the decoder's recursion.
    static constexpr int kMaxDepth = 64;

    // Throws std::invalid_argument for a value it cannot carry (unsupported type, nesting too deep).
    [[nodiscard]] static QByteArray encode(const QVariant &value);
    // nullopt for anything but exactly one well-formed value: truncated input, trailing bytes, an
    // unknown type byte, invalid UTF-8, a duplicate map key, nesting deeper than kMaxDepth.
    [[nodiscard]] static std::optional<QVariant> decode(const QByteArray &bytes);

    // A call is the method name as a text value followed by the arguments value.
    // Throws std::invalid_argument when the arguments cannot be encoded.
    [[nodiscard]] static QByteArray encodeMethodCall(const QString &method, const QVariant &arguments);
    [[nodiscard]] static std::optional<MethodCall> decodeMethodCall(const QByteArray &bytes);

    // Reply envelopes: 0x00 then the value for success; 0x01 then code, message (text values) and
    // details for an error; an empty reply means "not implemented".
    // Both throw std::invalid_argument when the value or details cannot be encoded.
    [[nodiscard]] static QByteArray encodeSuccessEnvelope(const QVariant &value);
    [[nodiscard]] static QByteArray encodeErrorEnvelope(const QString &code, const QString &message = {},
                                                        const QVariant &details = {});
    // A malformed envelope decodes to an error with code MethodErrorCode::kMalformed.
    [[nodiscard]] static MethodResult decodeEnvelope(const QByteArray &bytes);
};
