/*
 * Holds app-wide connection state and its start-up. init configures the loading overlay, creates
 * the core service and subscribes to its status texts, then after 2 s starts watching network
 * connectivity. Status texts update connectionStatus and switch isConnected on "Started" and
 * "Stopped". A connectivity change tries to log in again and fires LoginEvent. The service also
 * checks the app version against the server and tells whether the user is from CN.
 */
#include "global_service.h"

#include "api/requests.h"
#include "component/sp_util.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/loading_overlay.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/plugins.h"
#include "model/events.h"
#include "service/core_service.h"
#include "service/user_controller.h"
#include "uitls/cache_utils.h"
#include "uitls/geo_detector.h"
#include "uitls/log.h"
#include "uitls/version_com.h"

using namespace std::chrono_literals;

GlobalService::GlobalService() = default;
GlobalService::~GlobalService() = default;

QCoro::Task<GlobalService *> GlobalService::init() {
    initLoading();
    co_await listenCoreConnection();
    // The 2 s delay uses this as context, so the connectivity watch does not start if the service
    // is destroyed first.
    Clock::instance().singleShot(2s, this, [this] { listenNet(); });
    co_return this;
}

void GlobalService::initLoading() {
    LoadingStyle style;
    style.displayTimeMs = 2000;
    style.indicatorSize = 45;
    style.cornerRadius = 10;
    style.dark = true;
    style.toastPosition = LoadingStyle::Position::Top;
    style.userInteraction = true;
    style.dismissOnTap = false;
    LoadingOverlay::instance().configure(style);
}

QCoro::Task<> GlobalService::listenCoreConnection() {
    coreService = CoreService::create(*this);
    // create has started the core's init without awaiting it; this waits a fixed 100 ms before
    // subscribing.
    co_await sleepFor(100ms);
    coreService->watchConnectionStatus(this, [this](const QString &status) {
        if (status.isEmpty()) return;
        connectionStatus.set(status);
        // isConnected is set only when it actually changes, so its subscribers are not told the
        // same state twice; any other status text only updates connectionStatus.
        if (status == QLatin1String("Started") && !isConnected.value()) isConnected.set(true);
        if (status == QLatin1String("Stopped") && isConnected.value()) isConnected.set(false);
    });
}

void GlobalService::listenNet() {
    if (auto *connectivity = PluginRegistry::instance().find<ConnectivityPlugin>())
        connectivity->watch(this, [this](const QStringList &kinds) { onConnectivity(kinds); });
}

void GlobalService::onConnectivity(const QStringList &kinds) {
    log().info("connectivity: [" + kinds.join(", ") + "]");
    // A logged-out user triggers a login by UUID, which runs on without being awaited.
    if (UserController *user = UserController::to(); user && !user->isLogin) detach(user->loginByUUID());
    // One LoginEvent fires 2 s later for each kind other than "none": ["a", "none", "b"] fires
    // two.
    for (const QString &kind : kinds) {
        if (kind == QLatin1String("none")) continue;
        Clock::instance().singleShot(2s, this, [this] { eventBus.fire(LoginEvent{}); });
    }
}

QString GlobalService::ownVersion() {
    auto *package = PluginRegistry::instance().find<PackageInfoPlugin>();
    return package ? package->version() : QString();
}

QCoro::Task<> GlobalService::checkVersion() {
    const QString own = ownVersion();
    // The own version is stored before the server is asked, and the store is not awaited.
    detach(SpUtil::setData(PrefKey::version, own));
    const BaseResponse reply = co_await CommonRequest::getVersion();
    // A non-zero code ends quietly; a successful reply without an object body throws
    // std::invalid_argument to the caller.
    if (reply.code != 0) co_return;
    if (!reply.data || !reply.data->is_object()) throw std::invalid_argument("version reply is not an object");
    const Json &latestJson = reply.data->value("version", Json());
    const QString latest = latestJson.is_string() ? QString::fromStdString(latestJson.get<std::string>()) : QString();
    // An empty own or latest version leaves hasNewVersion as it was.
    if (latest.isEmpty() || own.isEmpty()) co_return;
    // True only when the own version compares older than the latest, by VersionCom's ordering.
    hasNewVersion = VersionCom::parse(own).compareTo(VersionCom::parse(latest)) < 0;
}

QCoro::Task<bool> GlobalService::isFromCN() {
    try {
        const GeoInfo geo = co_await GeoDetector::detect();
        // The detected country decides first; only when it is not CN does the user's recorded
        // source decide, and any exception along the way gives false.
        if (geo.countryCode.toUpper() == QLatin1String("CN")) co_return true;
        const UserController *user = UserController::to();
        if (!user) co_return false;
        co_return user->userInfo.value().source.toUpper() == QLatin1String("CN");
    } catch (const std::exception &e) {
        log().debug(QStringLiteral("isFromCN: ") + e.what());
        co_return false;
    }
}
