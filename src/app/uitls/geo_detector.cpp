/*
 * Finds the public address's country by trying configured location services in a fixed order, with
 * a JSON record in preferences as a cache. Each Provider pairs a URL from Settings with a parser
 * that turns its body into a GeoInfo. detect returns the first reply that arrives within two
 * seconds, parses and is valid, after storing it. Parsers throw on malformed bodies, and detect
 * treats any throw as a reason to try the next provider.
 */
#include "geo_detector.h"

#include "component/sp_util.h"
#include "settings.h"
#include "uitls/cache_utils.h"
#include "uitls/plain_http.h"

#include <QCoreApplication>
#include <QMap>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QStringList>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {
// A missing key reads as ""; any value other than a text (null included) is refused.
QString textOrEmpty(const Json &object, const char *key) {
    // Callers pass only checked objects here (parseObject's result, or fromJson after its own
    // test).
    const auto it = object.find(key);
    if (it == object.end()) return {};
    if (!it->is_string()) throw std::invalid_argument(std::string("field ") + key + " is not a text");
    return QString::fromStdString(it->get<std::string>());
}

Json parseObject(const QByteArray &body) {
    Json json = Json::parse(body.begin(), body.end());
    if (!json.is_object()) throw std::invalid_argument("body is not a JSON object");
    return json;
}

struct Provider {
    QString url;
    GeoInfo (*parse)(const QByteArray &body);
};

GeoInfo parseIpApi(const QByteArray &body) {
    const Json json = parseObject(body);
    return {textOrEmpty(json, "query"), textOrEmpty(json, "countryCode"), textOrEmpty(json, "isp")};
}

// IPinfo and ipapi answer with the same keys.
GeoInfo parseIpCountryOrg(const QByteArray &body) {
    const Json json = parseObject(body);
    return {textOrEmpty(json, "ip"), textOrEmpty(json, "country"), textOrEmpty(json, "org")};
}

// Lines of name=value; a line with more than one "=" is ignored.
GeoInfo parseTrace(const QByteArray &body) {
    QMap<QString, QString> pairs;
    for (const QString &line : QString::fromUtf8(body).split(QLatin1Char('\n'))) {
        const QStringList parts = line.split(QLatin1Char('='));
        // A line such as "a=b=c" splits into three parts and is dropped; a key that never appears
        // reads as "".
        if (parts.size() == 2) pairs.insert(parts[0], parts[1]);
    }
    return {pairs.value(QStringLiteral("ip")), pairs.value(QStringLiteral("loc")), QStringLiteral("Cloudflare")};
}

QList<Provider> providers() {
    const Settings &s = Settings::get();
    return {{s.geoIpapi, parseIpApi}, {s.geoIpinfo, parseIpCountryOrg}, {s.geoIpapico, parseIpCountryOrg},
            {s.geoTrace, parseTrace}};
}

// Created lazily, with the application as parent; the QPointer turns null if that object is
// deleted, and the next call then makes a new manager.
QNetworkAccessManager &client() {
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

std::optional<GeoInfo> storedRecord() {
    try {
        // A missing key means no cache; a stored text that is not a JSON object, or has a non-text
        // field, throws and is caught below.
        const auto text = SpUtil::getData<QString>(PrefKey::cachedGeoInfo);
        if (!text) return std::nullopt;
        return GeoInfo::fromJson(parseObject(text->toUtf8()));
    } catch (const std::exception &) {
        return std::nullopt; // an unreadable record means detecting anew
    }
}
} // namespace

Json GeoInfo::toJson() const {
    return Json{{"ip", ip.toStdString()}, {"countryCode", countryCode.toStdString()}, {"isp", isp.toStdString()}};
}

GeoInfo GeoInfo::fromJson(const Json &json) {
    if (!json.is_object()) throw std::invalid_argument("location record is not a JSON object");
    return {textOrEmpty(json, "ip"), textOrEmpty(json, "countryCode"), textOrEmpty(json, "isp")};
}

QString GeoInfo::toString() const {
    return QStringLiteral("IP: %1, Country: %2, ISP: %3").arg(ip, countryCode, isp);
}

QCoro::Task<GeoInfo> GeoDetector::detect(bool forceRefresh) {
    try {
        co_await SpUtil::getInstance();
    } catch (const std::exception &) {
        // Without a store there is no cache to read or write; the providers still answer.
    }
    if (!forceRefresh) {
        // A cached record without ip or country code falls through to the providers as if nothing
        // were cached.
        if (const auto cached = storedRecord(); cached && cached->isValid()) co_return *cached;
    }
    for (const Provider &provider : providers()) {
        // TimeLimit::Whole: the two seconds cover the entire request, not just each wait for
        // progress.
        const PlainReply reply = co_await plainGet(&client(), QUrl(provider.url), 2s, TimeLimit::Whole);
        if (reply.failed()) continue;
        GeoInfo info;
        try {
            info = provider.parse(reply.body);
        } catch (const std::exception &) {
            continue;
        }
        // Valid needs both ip and countryCode; an answer missing either moves on to the next
        // provider.
        if (!info.isValid()) continue;
        try {
            co_await SpUtil::setData(PrefKey::cachedGeoInfo, jsonText(info.toJson()));
        } catch (const std::exception &) {
            // The answer stands even when it cannot be kept.
        }
        co_return info;
    }
    // Every provider failed: empty fields, and the stored record is left as it was.
    co_return GeoInfo{};
}
