#pragma once

#include "uitls/json.h"

#include <qcoro/qcorotask.h>

#include <QString>

// Where the machine's public address is, as a location service saw it.
struct GeoInfo {
    QString ip;
    QString countryCode;
    QString isp;

    [[nodiscard]] bool isValid() const { return !ip.isEmpty() && !countryCode.isEmpty(); }
    [[nodiscard]] Json toJson() const;
    // Missing keys read as ""; a value that is not a text throws.
    static GeoInfo fromJson(const Json &json);
    // "IP: …, Country: …, ISP: …"
    [[nodiscard]] QString toString() const;

    bool operator==(const GeoInfo &) const = default;
};

// Finds the country of the public address by asking location services one at a time.
class GeoDetector {
public:
    // The stored record when valid (unless forced), else the first usable provider answer, which is
    // stored. Never fails: with no usable answer every field is "" and the stored record stays.
    static QCoro::Task<GeoInfo> detect(bool forceRefresh = false);
};
