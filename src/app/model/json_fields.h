/*
 * Reads typed values out of a service JSON object: find treats a missing key and a null value
 * alike as absent, and each typed reader throws std::invalid_argument naming the key when the
 * value is of another type. The write helpers turn an absent value back into JSON null.
 */
#pragma once

#include "uitls/json.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <stdexcept>

// Typed field reads for records built from service JSON: a missing or null key gives nothing, a key of
// another type is a format error.
namespace JsonFields {

inline const Json *find(const Json &object, const char *key) {
    // A record that is not an object is refused here, so every typed reader throws on it too.
    if (!object.is_object()) throw std::invalid_argument("record is not a JSON object");
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

inline std::optional<QString> text(const Json &object, const char *key) {
    const Json *v = find(object, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw std::invalid_argument(std::string("field ") + key + " is not a text");
    return QString::fromStdString(v->get<std::string>());
}

inline std::optional<qint64> integer(const Json &object, const char *key) {
    const Json *v = find(object, key);
    if (!v) return std::nullopt;
    if (!v->is_number_integer()) throw std::invalid_argument(std::string("field ") + key + " is not an integer");
    return v->get<qint64>();
}

inline std::optional<bool> boolean(const Json &object, const char *key) {
    const Json *v = find(object, key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) throw std::invalid_argument(std::string("field ") + key + " is not a boolean");
    return v->get<bool>();
}

// ISO-8601 text, converted to local time.
inline std::optional<QDateTime> dateTime(const Json &object, const char *key) {
    const auto raw = text(object, key);
    if (!raw) return std::nullopt;
    // A text that is not ISO-8601, with or without milliseconds, throws rather than giving
    // nothing.
    const QDateTime parsed = QDateTime::fromString(*raw, Qt::ISODateWithMs);
    if (!parsed.isValid()) throw std::invalid_argument(std::string("field ") + key + " is not an ISO-8601 date-time");
    return parsed.toLocalTime();
}

inline Json isoText(const std::optional<QDateTime> &value) {
    if (!value) return nullptr;
    // Written with the value's own UTC offset, so a local time at UTC+8 writes out ending in
    // +08:00.
    return value->toOffsetFromUtc(value->offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
}

inline Json textOrNull(const std::optional<QString> &value) {
    return value ? Json(value->toStdString()) : Json(nullptr);
}

} // namespace JsonFields
