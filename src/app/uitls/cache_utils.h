#pragma once

#include "model/login_info.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <optional>

// Named accessors for the preferences several parts of the application share.
class CacheUtils {
public:
    static QCoro::Task<bool> setCurrentConfig(QString config);
    // Nothing when no configuration was stored yet.
    static std::optional<QString> getCurrentConfig();

    static QCoro::Task<> setCurrentProxyNode(QString tag);
    // The selected node or regional group; a first run picks a random region and stores it.
    static QCoro::Task<QString> getCurrentProxyNode();
    static QCoro::Task<> setCurrentProxyShowName(QString showName);
    // "name,tag" of the selection; a first run picks a random region and stores it.
    static QCoro::Task<QString> getCurrentProxyShowName();

    // Stores the login record as a credential (and its proxy user id, when it has one).
    static QCoro::Task<bool> cacheLoginInfo(LoginInfo info);
    // The stored login record; a record kept in plain preferences by older versions is read and moved.
    static QCoro::Task<LoginInfo> getLoginInfo();

    static QCoro::Task<bool> cacheUUID(QString uuid);
    static QString getUUID();
};

// The preference keys; their texts are part of the stored-data format.
namespace PrefKey {
inline constexpr auto currentConfig = "current_config";
inline constexpr auto selectProxyNodeName = "pel_select_proxy_node_name";
inline constexpr auto selectProxyShowName = "pel_select_proxy_show_name";
inline constexpr auto token = "ostrel_token";
inline constexpr auto tokenSubUuid = "ostrel_token_sub_uuid";
inline constexpr auto deviceId = "chasing_uuid";
inline constexpr auto version = "version";
inline constexpr auto lan = "lan";
inline constexpr auto welcomeDialogShown = "welcome_dialog_shown";
inline constexpr auto themeMode = "theme_mode";
inline constexpr auto cachedGeoInfo = "cached_geo_info";
inline constexpr auto appLaunchCount = "appLaunchCount";
inline constexpr auto reviewCount = "reviewCount";
inline constexpr auto consecutiveRejections = "consecutiveRejections";
inline constexpr auto lastReviewRequestTime = "lastReviewRequestTime";
inline constexpr auto hasRated = "hasRated";
inline constexpr auto net1 = "net_1";
inline constexpr auto net2 = "net_2";
} // namespace PrefKey
