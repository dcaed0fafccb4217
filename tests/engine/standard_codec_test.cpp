/*
 * Tests the standard codec, which turns QVariant values into tagged bytes and back, and the
 * method-call and result envelopes built on it. Round trips cover each supported type, with
 * integers widened to qint64 and hashes returned as maps. A byte-level test pins the wire format.
 * Unsupported types and excess depth must throw std::invalid_argument from each encoder.
 * Malformed, truncated or randomly corrupted input must decode to nullopt and never crash. The
 * helper same compares type as well as value, so widening and bitwise double differences are
 * caught.
 */
#include "engine/standard_codec.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>
#include <QUrl>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>

namespace {

// Equal in type as well as value; doubles compare bit for bit so NaN and -0.0 count.
::testing::AssertionResult same(const QVariant &actual, const QVariant &expected) {
    // Type is checked first, so an int where a qint64 is expected fails even when the numbers are
    // equal.
    if (actual.typeId() != expected.typeId())
        return ::testing::AssertionFailure()
               << "type " << actual.metaType().name() << ", expected " << expected.metaType().name();
    // Bitwise comparison, because == treats NaN as unequal to itself and -0.0 as equal to 0.0.
    if (expected.typeId() == QMetaType::Double) {
        const double a = actual.toDouble(), e = expected.toDouble();
        if (std::memcmp(&a, &e, sizeof a) != 0) return ::testing::AssertionFailure() << a << " != " << e;
        return ::testing::AssertionSuccess();
    }
    if (expected.typeId() == QMetaType::QVariantList) {
        // Elements are compared recursively, so their types are checked too. The innermost
        // position is appended first, so a message reads from inner to outer.
        const QVariantList a = actual.toList(), e = expected.toList();
        if (a.size() != e.size()) return ::testing::AssertionFailure() << "list size " << a.size() << " != " << e.size();
        for (qsizetype i = 0; i < e.size(); ++i)
            if (auto r = same(a[i], e[i]); !r) return r << " at [" << i << "]";
        return ::testing::AssertionSuccess();
    }
    if (expected.typeId() == QMetaType::QVariantMap) {
        const QVariantMap a = actual.toMap(), e = expected.toMap();
        // A QVariantMap keeps its keys sorted, so equal key sets compare equal whatever order they
        // were inserted in.
        if (a.keys() != e.keys()) return ::testing::AssertionFailure() << "map keys differ";
        for (auto it = e.cbegin(); it != e.cend(); ++it)
            if (auto r = same(a.value(it.key()), it.value()); !r) return r << " at key " << it.key().toStdString();
        return ::testing::AssertionSuccess();
    }
    // Other types fall back to QVariant equality.
    if (actual != expected) return ::testing::AssertionFailure() << "values differ";
    return ::testing::AssertionSuccess();
}

// depth 0 gives a null QVariant, depth 1 gives [null] and depth 2 gives [[null]]; each loop adds
// one list level.
QVariant nestedLists(int depth) {
    QVariant v; // null at the bottom
    for (int i = 0; i < depth; ++i) v = QVariantList{v};
    return v;
}

// Each int becomes one byte, so expected encodings can be written as hex literals.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(char(v));
    return out;
}

// Each value from 0 to 255 once, to check that no byte is altered or dropped.
QByteArray allByteValues() {
    QByteArray out;
    for (int i = 0; i < 256; ++i) out.append(char(i));
    return out;
}

// A nested value as sent, and as it decodes (integers widen to qint64).
QVariantMap sample(bool decoded = false) {
    // Integers go in as int and are expected back as qint64 when decoded is true; "big" is a
    // qint64 on both sides.
    const auto integer = [decoded](int n) { return decoded ? QVariant(qint64(n)) : QVariant(n); };
    return {
        {"name", QString::fromUtf8("Tōkyō 東京 😀")},
        {"port", integer(443)},
        {"big", qint64(1) << 40},
        {"ratio", 0.25},
        {"on", true},
        {"none", QVariant()},
        {"raw", allByteValues()},
        {"tags", QVariantList{QString("a"), QVariantMap{{"deep", QVariantList{integer(1), 2.5, QVariantList{}}}},
                              QVariantMap{}}},
    };
}

// input is what gets encoded, and expected is what decode must return, which differs where the
// codec converts types.
struct RoundTrip {
    const char *name;
    QVariant input;
    QVariant expected;
};

TEST(StandardCodec, RoundTripsEverySupportedValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Conversions pinned here: nullptr decodes as null, narrower or unsigned integers as qint64,
    // float as double, QStringList as a list of strings, and a hash as a map.
    const RoundTrip cases[] = {
        {"null", QVariant(), QVariant()},
        {"nullptr", QVariant::fromValue(nullptr), QVariant()},
        {"true", true, true},
        {"false", false, false},
        {"zero", 0, qint64(0)},
        {"negative", -1, qint64(-1)},
        {"int32 max", std::numeric_limits<qint32>::max(), qint64(std::numeric_limits<qint32>::max())},
        {"int32 min", std::numeric_limits<qint32>::min(), qint64(std::numeric_limits<qint32>::min())},
        {"just above int32", qint64(1) << 31, qint64(1) << 31},
        {"just below int32", -(qint64(1) << 31) - 1, -(qint64(1) << 31) - 1},
        {"int64 max", std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()},
        {"int64 min", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min()},
        {"signed char", QVariant::fromValue<qint8>(-5), qint64(-5)},
        {"uint above int32", 4'000'000'000u, qint64(4'000'000'000)},
        {"ulonglong at int64 max", qulonglong(std::numeric_limits<qint64>::max()), std::numeric_limits<qint64>::max()},
        {"double", 3.5, 3.5},
        {"negative zero", -0.0, -0.0},
        {"largest double", std::numeric_limits<double>::max(), std::numeric_limits<double>::max()},
        {"denormal", std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::denorm_min()},
        {"infinity", -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()},
        {"nan", nan, nan},
        {"float", 1.5f, 1.5},
        {"empty text", QString(""), QString("")},
        {"unicode text", QString::fromUtf8("héllo 中文 😀"), QString::fromUtf8("héllo 中文 😀")},
        {"text with NUL", QString::fromUtf8("a\0b", 3), QString::fromUtf8("a\0b", 3)},
        {"leading BOM kept", QString::fromUtf8("\xEF\xBB\xBFx"), QString::fromUtf8("\xEF\xBB\xBFx")},
        {"long text", QString(70'000, QChar(u'é')), QString(70'000, QChar(u'é'))},
        {"empty bytes", QByteArray(), QByteArray()},
        {"every byte", allByteValues(), allByteValues()},
        {"empty list", QVariantList{}, QVariantList{}},
        {"empty map", QVariantMap{}, QVariantMap{}},
        {"string list", QStringList{"a", "b"}, QVariantList{QString("a"), QString("b")}},
        {"hash", QVariantHash{{"k", 1}, {"j", "v"}}, QVariantMap{{"j", QString("v")}, {"k", qint64(1)}}},
        {"empty key", QVariantMap{{"", 1}}, QVariantMap{{"", qint64(1)}}},
        {"nested", sample(), sample(true)},
        {"deepest allowed", nestedLists(StandardCodec::kMaxDepth), nestedLists(StandardCodec::kMaxDepth)},
    };
    // Each case must encode, decode to some value, and match expected in type and value.
    for (const RoundTrip &c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = StandardCodec::decode(StandardCodec::encode(c.input));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(same(*decoded, c.expected));
    }
}

// Pins the wire format: type bytes, little-endian numbers, varint sizes, the integer width chosen.
TEST(StandardCodec, WritesTheDocumentedBytes) {
    struct Case {
        const char *name;
        QVariant value;
        QByteArray bytes;
    } cases[] = {
        {"null", QVariant(), bytes({0x00})},
        {"booleans", QVariantList{true, false}, bytes({0x08, 0x02, 0x01, 0x02})},
        {"small int as 32-bit", 1, bytes({0x03, 0x01, 0x00, 0x00, 0x00})},
        {"small qint64 as 32-bit", qint64(-2), bytes({0x03, 0xfe, 0xff, 0xff, 0xff})},
        {"big int as 64-bit", qint64(1) << 32, bytes({0x04, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00})},
        {"double", 2.0, bytes({0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40})},
        {"utf-8 text", QString::fromUtf8("é"), bytes({0x06, 0x02, 0xc3, 0xa9})},
        {"two-byte size", QByteArray(300, 'x'), bytes({0x07, 0xac, 0x02}) + QByteArray(300, 'x')},
        {"map", QVariantMap{{"a", QVariant()}}, bytes({0x09, 0x01, 0x01, 'a', 0x00})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as spaced hex, so a failure shows which byte differs.
        EXPECT_EQ(StandardCodec::encode(c.value).toHex(' '), c.bytes.toHex(' '));
    }
    // A hash is written in key order, so equal hashes give equal bytes.
    const QVariantHash hash{{"zeta", 1}, {"alpha", 2}, {"mid", 3}};
    // QHash iteration order is unspecified, so matching the map's bytes needs the encoder to order
    // keys itself.
    EXPECT_EQ(StandardCodec::encode(hash), StandardCodec::encode(QVariantMap{{"zeta", 1}, {"alpha", 2}, {"mid", 3}}));
}

TEST(StandardCodec, RefusesToEncodeWhatItCannotCarry) {
    // Covers unsupported types, unsigned values above qint64 max, bad values nested in a list or
    // map, and one list level past kMaxDepth.
    const struct {
        const char *name;
        QVariant value;
    } cases[] = {
        {"date", QDateTime::currentDateTimeUtc()},
        {"url", QUrl("https://example.invalid")},
        {"unsigned above int64", std::numeric_limits<qulonglong>::max()},
        {"unsupported inside a list", QVariantList{1, QUrl("x")}},
        {"unsupported inside a map", QVariantMap{{"when", QDateTime::currentDateTimeUtc()}}},
        {"too deep", nestedLists(StandardCodec::kMaxDepth + 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each of the four encoders must throw for each case, so no path lets such a value
        // through.
        EXPECT_THROW((void)StandardCodec::encode(c.value), std::invalid_argument);
        EXPECT_THROW((void)StandardCodec::encodeSuccessEnvelope(c.value), std::invalid_argument);
        EXPECT_THROW((void)StandardCodec::encodeMethodCall("m", c.value), std::invalid_argument);
        EXPECT_THROW((void)StandardCodec::encodeErrorEnvelope("c", "m", c.value), std::invalid_argument);
    }
}

TEST(StandardCodec, RejectsMalformedInput) {
    // Each input must decode to nullopt, whether it is cut short, has sizes or counts larger than
    // what follows, holds overlong varints, duplicate keys, invalid UTF-8 or trailing bytes, or
    // nests past kMaxDepth. The 200000-level case must fail the same way.
    const struct {
        const char *name;
        QByteArray input;
    } cases[] = {
        {"empty", QByteArray()},
        {"unknown tag", bytes({0x0a})},
        {"high tag", bytes({0xff})},
        {"truncated int32", bytes({0x03, 0x01, 0x02})},
        {"truncated int64", bytes({0x04, 0x01, 0x02, 0x03, 0x04})},
        {"truncated double", bytes({0x05, 0x00})},
        {"text longer than input", bytes({0x06, 0x05, 'a', 'b'})},
        {"bytes size over 2^31", bytes({0x07, 0xff, 0xff, 0xff, 0xff, 0x0f})},
        {"size just over 2^31 - 1", bytes({0x07, 0x80, 0x80, 0x80, 0x80, 0x08})},
        {"varint of six bytes", bytes({0x07, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00})},
        {"varint cut short", bytes({0x07, 0x80})},
        {"list count far beyond input", bytes({0x08, 0xff, 0xff, 0xff, 0x7f, 0x00})},
        {"map count far beyond input", bytes({0x09, 0xff, 0xff, 0xff, 0x7f, 0x00, 0x00})},
        {"list missing an element", bytes({0x08, 0x02, 0x00})},
        {"map key cut short", bytes({0x09, 0x01, 0x05, 'a'})},
        {"map value missing", bytes({0x09, 0x01, 0x01, 'a'})},
        {"duplicate map key", bytes({0x09, 0x02, 0x01, 'a', 0x00, 0x01, 'a', 0x01})},
        {"invalid utf-8 text", bytes({0x06, 0x02, 0xc3, 0x28})},
        {"invalid utf-8 key", bytes({0x09, 0x01, 0x01, 0xff, 0x00})},
        {"trailing byte", bytes({0x00, 0x00})},
        {"one level too deep", QByteArray("\x08\x01").repeated(StandardCodec::kMaxDepth + 1) + bytes({0x00})},
        {"very deep", QByteArray("\x08\x01").repeated(200'000) + bytes({0x00})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(StandardCodec::decode(c.input).has_value());
    }
}

TEST(StandardCodec, SurvivesTruncationAndNoise) {
    // Each strict prefix of a valid encoding, from empty up to one byte short, must be rejected.
    const QByteArray whole = StandardCodec::encode(sample());
    for (qsizetype n = 0; n < whole.size(); ++n)
        ASSERT_FALSE(StandardCodec::decode(whole.left(n)).has_value()) << "prefix of " << n << " bytes";

    // Flipped bytes must never crash; whatever decodes must encode again.
    std::mt19937 random(7);
    // 3000 rounds on a seed fixed at 7, so a failure reproduces. Each round overwrites three
    // random positions with random bytes, and positions may repeat.
    for (int round = 0; round < 3000; ++round) {
        QByteArray noisy = whole;
        for (int flips = 0; flips < 3; ++flips)
            noisy[random() % noisy.size()] = char(random() & 0xff);
        // Corrupted input may still decode. Whatever does decode must encode again without
        // throwing.
        if (const auto value = StandardCodec::decode(noisy)) {
            EXPECT_NO_THROW((void)StandardCodec::encode(*value));
        }
    }
}

TEST(StandardCodec, MethodCallRoundTripsAndRejectsBadShapes) {
    // Only "name" is compared, since the integers inside sample come back widened.
    const auto call = StandardCodec::decodeMethodCall(StandardCodec::encodeMethodCall("setProxy", sample()));
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->method, "setProxy");
    EXPECT_EQ(call->arguments.toMap().value("name"), sample().value("name"));

    const auto noArgs = StandardCodec::decodeMethodCall(StandardCodec::encodeMethodCall("stop", {}));
    ASSERT_TRUE(noArgs.has_value());
    // Null arguments come back as an invalid QVariant.
    EXPECT_FALSE(noArgs->arguments.isValid());

    // The bad cases below imply that a call is an encoded text name followed by exactly one
    // encoded value, with nothing after it.
    const QByteArray method = StandardCodec::encode(QString("m"));
    const struct {
        const char *name;
        QByteArray input;
    } bad[] = {
        {"empty", QByteArray()},
        {"name is not text", StandardCodec::encode(42) + StandardCodec::encode(QVariant())},
        {"arguments missing", method},
        {"trailing bytes", method + StandardCodec::encode(QVariant()) + bytes({0x00})},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(StandardCodec::decodeMethodCall(c.input).has_value());
    }
}

TEST(StandardCodec, EnvelopesCarryEachKindOfResult) {
    const MethodResult ok = StandardCodec::decodeEnvelope(StandardCodec::encodeSuccessEnvelope(QVariantList{1, "x"}));
    ASSERT_TRUE(ok.isSuccess());
    // The 1 sent comes back as qint64.
    EXPECT_TRUE(same(ok.value, QVariantList{qint64(1), QString("x")}));

    const MethodResult nullOk = StandardCodec::decodeEnvelope(StandardCodec::encodeSuccessEnvelope({}));
    ASSERT_TRUE(nullOk.isSuccess());
    EXPECT_FALSE(nullOk.value.isValid());

    const MethodResult err = StandardCodec::decodeEnvelope(
        StandardCodec::encodeErrorEnvelope("EPERM", "not allowed", QVariantMap{{"tool", "networksetup"}}));
    ASSERT_TRUE(err.isError());
    EXPECT_EQ(err.code, "EPERM");
    EXPECT_EQ(err.message, "not allowed");
    EXPECT_EQ(err.details.toMap().value("tool"), "networksetup");

    // An empty reply reads as not-implemented rather than malformed.
    EXPECT_TRUE(StandardCodec::decodeEnvelope(QByteArray()).isNotImplemented());

    // The start of an error envelope, its kind byte followed by an encoded code, so each case
    // breaks only what comes after it.
    const QByteArray errorHead = bytes({0x01}) + StandardCodec::encode(QString("c"));
    const struct {
        const char *name;
        QByteArray input;
    } malformed[] = {
        {"unknown kind", bytes({0x02, 0x00})},
        {"success without value", bytes({0x00})},
        {"success with trailing bytes", bytes({0x00, 0x00, 0x00})},
        {"error code not text", bytes({0x01, 0x00, 0x00, 0x00})},
        {"error without details", errorHead + StandardCodec::encode(QString("m"))},
        {"error message not text", errorHead + StandardCodec::encode(1) + StandardCodec::encode(QVariant())},
    };
    for (const auto &c : malformed) {
        SCOPED_TRACE(c.name);
        // A malformed envelope still yields a MethodResult, an error with code kMalformed, rather
        // than an empty value.
        const MethodResult r = StandardCodec::decodeEnvelope(c.input);
        EXPECT_TRUE(r.isError());
        EXPECT_EQ(r.code, MethodErrorCode::kMalformed);
    }
}

} // namespace
