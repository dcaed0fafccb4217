/*
 * Reads and writes shared preferences through SpUtil under the PrefKey names, and keeps the login
 * record in the credential store instead. The proxy-node and show-name getters treat a missing or
 * "auto" value as unset. In that case they pick a random default region and store both its tag and
 * its show name, so each getter returns that same pick from then on. The login reader moves a
 * record it finds in the plain preferences into the credential store, and deletes the plain copy
 * only after the write succeeds.
 */
#include "cache_utils.h"

#include "component/credential_store.h"
#include "component/sp_util.h"
#include "engine/plugins/preference_store.h"

#include <QRandomGenerator>

#include <array>

namespace {
// One default region: its tag is stored as the node name and its showName as the show name.
struct Region {
    const char *tag;
    const char *showName;
};
constexpr std::array<Region, 3> defaultRegions{{
    {"HK-auto", "香港,HK-auto"},
    {"SG-auto", "新加坡,SG-auto"},
    {"JP-auto", "日本,JP-auto"},
}};

// Picks one of the default regions and stores it as the selection.
QCoro::Task<Region> pickDefaultRegion() {
    // bounded(3) yields 0, 1 or 2, so each of the three defaults is equally likely.
    const Region pick = defaultRegions[QRandomGenerator::global()->bounded(int(defaultRegions.size()))];
    // Both keys are written for the same pick, so whichever getter ran first, the other one
    // afterwards finds a matching non-"auto" value.
    co_await SpUtil::setData(PrefKey::selectProxyNodeName, QString::fromUtf8(pick.tag));
    co_await SpUtil::setData(PrefKey::selectProxyShowName, QString::fromUtf8(pick.showName));
    co_return pick;
}

// Serves both as the read default for a missing key and as a stored value meaning no explicit
// choice; either way a random region is picked.
constexpr auto autoValue = "auto";
} // namespace

QCoro::Task<bool> CacheUtils::setCurrentConfig(QString config) {
    co_return co_await SpUtil::setData(PrefKey::currentConfig, config);
}

std::optional<QString> CacheUtils::getCurrentConfig() { return SpUtil::getData<QString>(PrefKey::currentConfig); }

QCoro::Task<> CacheUtils::setCurrentProxyNode(QString tag) {
    co_await SpUtil::setData(PrefKey::selectProxyNodeName, tag);
}

QCoro::Task<QString> CacheUtils::getCurrentProxyNode() {
    const QString stored = *SpUtil::getData<QString>(PrefKey::selectProxyNodeName, QString(autoValue));
    if (stored != autoValue) co_return stored;
    // After the pick, the stored node name is the region's tag, so later calls return it directly
    // instead of picking again.
    co_return QString::fromUtf8((co_await pickDefaultRegion()).tag);
}

QCoro::Task<> CacheUtils::setCurrentProxyShowName(QString showName) {
    co_await SpUtil::setData(PrefKey::selectProxyShowName, showName);
}

QCoro::Task<QString> CacheUtils::getCurrentProxyShowName() {
    const QString stored = *SpUtil::getData<QString>(PrefKey::selectProxyShowName, QString(autoValue));
    if (stored != autoValue) co_return stored;
    co_return QString::fromUtf8((co_await pickDefaultRegion()).showName);
}

QCoro::Task<bool> CacheUtils::cacheLoginInfo(LoginInfo info) {
    // The record first: where the credential store answers at once, it is stored before the caller goes on.
    const bool stored = co_await CredentialStore::instance().write(PrefKey::token, jsonText(info.toJson()));
    // The uuid is cached only when non-empty, and the result of that write is not part of the
    // returned bool, which reports the credential write alone.
    if (!info.uuid.isEmpty()) co_await cacheUUID(info.uuid);
    co_return stored;
}

QCoro::Task<LoginInfo> CacheUtils::getLoginInfo() {
    auto &credentials = CredentialStore::instance();
    std::optional<QString> text = co_await credentials.read(PrefKey::token);
    if (!text) {
        // Awaited before the synchronous getData below, as getDeviceId also does before reading.
        co_await SpUtil::getInstance();
        // Older versions kept the record in the plain preferences: read it and move it.
        text = SpUtil::getData<QString>(PrefKey::token);
        if (text && !text->isEmpty()) {
            const bool moved = co_await credentials.write(PrefKey::token, *text); // not inside && (GCC 12)
            // The plain copy is removed only after the credential write succeeds, so a failed move
            // leaves the record readable from preferences next time.
            if (moved) co_await SpUtil::remove(PrefKey::token);
        }
    }
    // Missing or empty text yields the record parsed from an empty object; non-empty malformed
    // text makes Json::parse throw out of the task.
    if (!text || text->isEmpty()) co_return LoginInfo::fromJson(Json::object());
    co_return LoginInfo::fromJson(Json::parse(text->toStdString()));
}

QCoro::Task<bool> CacheUtils::cacheUUID(QString uuid) {
    co_return co_await SpUtil::setData(PrefKey::tokenSubUuid, uuid);
}

// A missing id reads as an empty string.
QString CacheUtils::getUUID() { return *SpUtil::getData<QString>(PrefKey::tokenSubUuid, QString()); }
