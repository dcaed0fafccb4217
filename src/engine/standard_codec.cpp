/*
 * Encodes QVariant values into the tagged binary format and decodes them back, as single values,
 * method calls and reply envelopes. Writer appends a type byte and its payload to a buffer the
 * caller owns, recursing through lists and maps with a depth counter. Reader walks a byte range
 * with a cursor and returns nullopt at the first byte that does not fit. A call is two values back
 * to back, and an envelope is a kind byte followed by one or three values. Each decoder requires
 * the input to be used up exactly, so trailing bytes fail the whole message.
 */
#include "standard_codec.h"

#include <QStringDecoder>
#include <QStringList>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

// Type bytes that open every encoded value; Reader::value rejects any byte outside this set.
enum Tag : quint8 {
    Null = 0x00,
    True = 0x01,
    False = 0x02,
    Int32 = 0x03,
    Int64 = 0x04,
    Double = 0x05,
    Text = 0x06,
    Bytes = 0x07,
    List = 0x08,
    Map = 0x09,
};

// The first byte of a reply envelope, not a value tag, so it is written with Writer::byte and read
// with Reader::byte.
enum EnvelopeKind : quint8 { SuccessEnvelope = 0x00, ErrorEnvelope = 0x01 };

// Largest size or count either side accepts; a five-byte varint can hold up to 2^35 - 1, so the
// decoder compares against this after assembling the number.
constexpr quint32 kMaxSize = std::numeric_limits<qint32>::max();
// A hostile count must not make us reserve much before the elements prove to exist.
constexpr qsizetype kMaxReserve = 1024;

// Encoding failures end here, so every encoder throws std::invalid_argument naming the offending
// type.
[[noreturn]] void refuse(const QVariant &value, const char *why) {
    throw std::invalid_argument(std::string("cannot encode a value of type ") +
                                (value.metaType().name() ? value.metaType().name() : "unknown") + ": " + why);
}

// `depth` counts the containers around the current value and starts at 0 at the top.
class Writer {
public:
    explicit Writer(QByteArray &out) : out_(out) {}

    void value(const QVariant &v, int depth) {
        switch (v.typeId()) {
        // An invalid QVariant and std::nullptr_t both become Null, which decodes as an invalid
        // QVariant.
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            byte(Null);
            return;
        case QMetaType::Bool:
            byte(v.toBool() ? True : False);
            return;
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::Short:
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
            // All signed widths share one path, and integer() picks the wire width from the value,
            // so the width sent says nothing of the C++ type.
            integer(v.toLongLong());
            return;
        case QMetaType::UChar:
        case QMetaType::UShort:
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong: {
            const qulonglong u = v.toULongLong();
            // Values up to INT64_MAX pass as signed; 2^63, for instance, is refused instead of
            // wrapping to a negative number.
            if (u > qulonglong(std::numeric_limits<qint64>::max())) refuse(v, "above the 64-bit signed range");
            integer(qint64(u));
            return;
        }
        case QMetaType::Float:
        case QMetaType::Double:
            byte(Double);
            // A float is widened to double and decodes as double; bit_cast writes the exact IEEE
            // bits, so -0.0 and NaN payloads survive.
            number(std::bit_cast<quint64>(v.toDouble()));
            return;
        case QMetaType::QString:
            byte(Text);
            // The size counts UTF-8 bytes, not QChars.
            blob(v.toString().toUtf8());
            return;
        case QMetaType::QByteArray:
            byte(Bytes);
            blob(v.toByteArray());
            return;
        case QMetaType::QVariantList:
            list(v, v.toList(), depth);
            return;
        // Rebuilt as a QVariantList so it shares the list path, which is why the receiver gets a
        // QVariantList of texts.
        case QMetaType::QStringList: {
            QVariantList items;
            for (const QString &s : v.toStringList()) items.append(s);
            list(v, items, depth);
            return;
        }
        case QMetaType::QVariantMap:
            map(v, v.toMap(), depth);
            return;
        case QMetaType::QVariantHash: {
            // QVariantMap orders its keys, which makes the bytes deterministic.
            const QVariantHash hash = v.toHash();
            QVariantMap sorted;
            for (auto it = hash.cbegin(); it != hash.cend(); ++it) sorted.insert(it.key(), it.value());
            map(v, sorted, depth);
            return;
        }
        default:
            refuse(v, "unsupported type");
        }
    }

    // Public because the envelope encoders write their kind byte outside any value.
    void byte(quint8 b) { out_.append(char(b)); }

private:
    // Narrowest width wins: -1 becomes 03 FF FF FF FF, while 2^31 needs Int64 and takes nine bytes
    // in all.
    void integer(qint64 n) {
        if (n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max()) {
            byte(Int32);
            number(quint32(qint32(n)));
        } else {
            byte(Int64);
            number(quint64(n));
        }
    }

    template <class U> void number(U n) {
        const U le = qToLittleEndian(n);
        out_.append(reinterpret_cast<const char *>(&le), sizeof le);
    }

    // Unsigned LEB128, seven bits per byte, low bits first, high bit set while more follow: 300 is
    // written AC 02, and the do-while makes 0 a single 00 byte. The owner only names the type if
    // the size is refused.
    void size(const QVariant &owner, qsizetype n) {
        if (quint64(n) > kMaxSize) refuse(owner, "larger than 2^31 - 1");
        auto u = quint32(n);
        do {
            quint8 b = u & 0x7f;
            u >>= 7;
            if (u) b |= 0x80;
            byte(b);
        } while (u);
    }

    void blob(const QByteArray &bytes) {
        size(bytes, bytes.size());
        out_.append(bytes);
    }

    // Checked before the tag is written, so the top container is depth 0 and at most kMaxDepth
    // containers nest; scalars are never checked.
    void enter(const QVariant &v, int depth) {
        if (depth >= StandardCodec::kMaxDepth) refuse(v, "nested too deeply");
    }

    void list(const QVariant &v, const QVariantList &items, int depth) {
        enter(v, depth);
        byte(List);
        size(v, items.size());
        for (const QVariant &item : items) value(item, depth + 1);
    }

    // Keys are written as a bare size and UTF-8 bytes with no tag byte, in the QVariantMap's
    // sorted order.
    void map(const QVariant &v, const QVariantMap &entries, int depth) {
        enter(v, depth);
        byte(Map);
        size(v, entries.size());
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            blob(it.key().toUtf8());
            value(it.value(), depth + 1);
        }
    }

    QByteArray &out_;
};

// pos_ and end_ point into the caller's QByteArray, which must outlive the Reader. Each read
// checks what remains before advancing, and every failure is a nullopt, never an exception.
class Reader {
public:
    explicit Reader(const QByteArray &in) : pos_(in.constData()), end_(in.constData() + in.size()) {}

    [[nodiscard]] bool atEnd() const { return pos_ == end_; }

    std::optional<quint8> byte() {
        if (pos_ == end_) return std::nullopt;
        return quint8(*pos_++);
    }

    // A missing payload or an unknown tag gives nullopt, which propagates up through every
    // enclosing list and map.
    std::optional<QVariant> value(int depth) {
        const auto tag = byte();
        if (!tag) return std::nullopt;
        switch (*tag) {
        case Null:
            return QVariant();
        case True:
            return QVariant(true);
        case False:
            return QVariant(false);
        case Int32:
            // Sign-extended through qint32: FF FF FF FF reads as -1, not 4294967295.
            if (auto n = number<quint32>()) return QVariant(qint64(qint32(*n)));
            return std::nullopt;
        case Int64:
            if (auto n = number<quint64>()) return QVariant(qint64(*n));
            return std::nullopt;
        case Double:
            if (auto n = number<quint64>()) return QVariant(std::bit_cast<double>(*n));
            return std::nullopt;
        case Text:
            if (auto s = text()) return QVariant(*s);
            return std::nullopt;
        case Bytes:
            if (auto b = blob()) return QVariant(*b);
            return std::nullopt;
        case List:
            return list(depth);
        case Map:
            return map(depth);
        default:
            return std::nullopt;
        }
    }

    // Untagged, so it serves both map keys and the payload after a Text tag.
    std::optional<QString> text() {
        const auto bytes = blob();
        if (!bytes) return std::nullopt;
        // Keep a leading U+FEFF: it is part of the text, not a marker.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                      QStringConverter::Flag::ConvertInitialBom);
        QString s = utf8(*bytes);
        if (utf8.hasError()) return std::nullopt;
        return s;
    }

    // An exhausted input yields nullopt, which also compares unequal to Text, so end of input
    // fails here.
    std::optional<QString> textValue() {
        if (byte() != quint8(Text)) return std::nullopt;
        return text();
    }

private:
    [[nodiscard]] qsizetype remaining() const { return end_ - pos_; }

    // memcpy reads from a cursor that may be unaligned, then converts from little-endian.
    template <class U> std::optional<U> number() {
        if (remaining() < qsizetype(sizeof(U))) return std::nullopt;
        U raw;
        std::memcpy(&raw, pos_, sizeof raw);
        pos_ += sizeof raw;
        return qFromLittleEndian(raw);
    }

    // At most five bytes (shifts 0 to 28); a sixth continuation bit or a value above kMaxSize
    // fails. AC 02 gives 0x2C | 2 << 7 = 300.
    std::optional<qsizetype> size() {
        quint64 n = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            const auto b = byte();
            if (!b) return std::nullopt;
            n |= quint64(*b & 0x7f) << shift;
            if (!(*b & 0x80)) {
                if (n > kMaxSize) return std::nullopt;
                return qsizetype(n);
            }
        }
        return std::nullopt;
    }

    std::optional<QByteArray> blob() {
        const auto n = size();
        // The length is checked against what remains before any copy, so a claimed size past the
        // end allocates nothing.
        if (!n || *n > remaining()) return std::nullopt;
        QByteArray bytes(pos_, *n);
        pos_ += *n;
        return bytes;
    }

    std::optional<QVariant> list(int depth) {
        if (depth >= StandardCodec::kMaxDepth) return std::nullopt;
        const auto count = size();
        // Every element takes at least one byte.
        if (!count || *count > remaining()) return std::nullopt;
        QVariantList items;
        // A count of 1,000,000 with 20 bytes left was already refused above; a plausible count
        // reserves at most kMaxReserve slots, and the list grows only as elements decode.
        items.reserve(std::min(*count, kMaxReserve));
        for (qsizetype i = 0; i < *count; ++i) {
            auto item = value(depth + 1);
            if (!item) return std::nullopt;
            items.append(std::move(*item));
        }
        return QVariant(items);
    }

    std::optional<QVariant> map(int depth) {
        if (depth >= StandardCodec::kMaxDepth) return std::nullopt;
        const auto count = size();
        // Every entry takes at least a key size and a type byte.
        if (!count || *count > remaining() / 2) return std::nullopt;
        QVariantMap entries;
        for (qsizetype i = 0; i < *count; ++i) {
            auto key = text();
            if (!key) return std::nullopt;
            auto item = value(depth + 1);
            // A repeated key fails the whole decode instead of letting the later entry replace the
            // earlier one.
            if (!item || entries.contains(*key)) return std::nullopt;
            entries.insert(*key, std::move(*item));
        }
        return QVariant(entries);
    }

    const char *pos_;
    const char *end_;
};

} // namespace

QByteArray StandardCodec::encode(const QVariant &value) {
    QByteArray out;
    // If Writer throws partway, `out` is discarded with the exception, so no caller sees a partial
    // buffer.
    Writer(out).value(value, 0);
    return out;
}

std::optional<QVariant> StandardCodec::decode(const QByteArray &bytes) {
    Reader in(bytes);
    auto value = in.value(0);
    if (!value || !in.atEnd()) return std::nullopt;
    return value;
}

// The name goes through value(), so it carries the Text tag that decodeMethodCall demands.
QByteArray StandardCodec::encodeMethodCall(const QString &method, const QVariant &arguments) {
    QByteArray out;
    Writer w(out);
    w.value(method, 0);
    w.value(arguments, 0);
    return out;
}

std::optional<MethodCall> StandardCodec::decodeMethodCall(const QByteArray &bytes) {
    Reader in(bytes);
    auto method = in.textValue();
    if (!method) return std::nullopt;
    auto arguments = in.value(0);
    if (!arguments || !in.atEnd()) return std::nullopt;
    return MethodCall{std::move(*method), std::move(*arguments)};
}

QByteArray StandardCodec::encodeSuccessEnvelope(const QVariant &value) {
    QByteArray out;
    Writer w(out);
    w.byte(SuccessEnvelope);
    w.value(value, 0);
    return out;
}

QByteArray StandardCodec::encodeErrorEnvelope(const QString &code, const QString &message, const QVariant &details) {
    QByteArray out;
    Writer w(out);
    w.byte(ErrorEnvelope);
    w.value(code, 0);
    w.value(message, 0);
    w.value(details, 0);
    return out;
}

MethodResult StandardCodec::decodeEnvelope(const QByteArray &bytes) {
    // An empty reply means not-implemented, kept apart from malformed; any first byte but the two
    // kinds is malformed.
    if (bytes.isEmpty()) return MethodResult::notImplemented();
    const auto malformed = [] { return MethodResult::error(MethodErrorCode::kMalformed, "malformed reply"); };
    Reader in(bytes);
    const auto kind = in.byte();
    if (kind == quint8(SuccessEnvelope)) {
        auto value = in.value(0);
        if (!value || !in.atEnd()) return malformed();
        return MethodResult::success(std::move(*value));
    }
    if (kind == quint8(ErrorEnvelope)) {
        auto code = in.textValue();
        // Each field is read only when the one before decoded, so a failure anywhere leaves
        // details empty and ends in malformed().
        auto message = code ? in.textValue() : std::nullopt;
        auto details = message ? in.value(0) : std::nullopt;
        if (!details || !in.atEnd()) return malformed();
        return MethodResult::error(std::move(*code), std::move(*message), std::move(*details));
    }
    return malformed();
}
