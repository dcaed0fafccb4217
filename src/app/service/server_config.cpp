/*
 * Reads the service's configuration flags and, by comparing the client's version with the flag for
 * this platform, answers whether the welcome notice stays hidden. isSoloViewHidden wraps the check
 * so any thrown error counts as hidden.
 */
#include "server_config.h"

#include "api/requests.h"
#include "component/sp_util.h"
#include "engine/async.h"
#include "service/global_service.h"
#include "uitls/cache_utils.h"
#include "uitls/log.h"
#include "uitls/version_com.h"

QCoro::Task<bool> ServerConfig::hasIsHideSoloViewFromServerConfig() {
    const BaseResponse reply = co_await CommonRequest::getConfig();
    // A nonzero reply code counts as hidden without looking at the data.
    if (reply.code != 0) co_return true;
    if (!reply.data || !reply.data->is_array()) throw std::invalid_argument("configuration flags are not an array");
    // Only a flag whose name exactly matches this prefix plus platformWord in lower case is
    // compared.
    const std::string flagName = "show_client_version_" + QString::fromLatin1(platformWord).toLower().toStdString();
    for (const Json &flag : *reply.data) {
        if (!flag.is_object() || flag.value("name", Json()) != flagName) continue;
        const QString own = GlobalService::ownVersion();
        // Each matching flag starts storing the own version without waiting for it.
        detach(SpUtil::setData(PrefKey::version, own));
        const Json &val = flag.value("val", Json());
        const QString gate = val.is_string() ? QString::fromStdString(val.get<std::string>()) : QString();
        log().debug("version " + gate + " " + own);
        // An empty gate or empty own version skips that flag.
        if (gate.isEmpty() || own.isEmpty()) continue;
        // An own version that compares below the gate answers false at once; an equal or newer one
        // keeps looking.
        if (VersionCom::parse(own).compareTo(VersionCom::parse(gate)) < 0) co_return false;
    }
    co_return true;
}

QCoro::Task<bool> ServerConfig::isSoloViewHidden() {
    try {
        co_return co_await hasIsHideSoloViewFromServerConfig();
    } catch (const std::exception &e) {
        log().warning(QStringLiteral("server configuration flags: ") + QString::fromUtf8(e.what()));
        co_return true;
    }
}
