#include "global_service.h"

#include "engine/clock.h"
#include "engine/loading_overlay.h"
#include "service/core_service.h"

using namespace std::chrono_literals;

GlobalService::GlobalService() = default;
GlobalService::~GlobalService() = default;

QCoro::Task<GlobalService *> GlobalService::init() {
    initLoading();
    co_await listenCoreConnection();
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
    co_await sleepFor(100ms);
    coreService->watchConnectionStatus(this, [this](const QString &status) {
        if (status.isEmpty()) return;
        connectionStatus.set(status);
        if (status == QLatin1String("Started") && !isConnected.value()) isConnected.set(true);
        if (status == QLatin1String("Stopped") && isConnected.value()) isConnected.set(false);
    });
}

QCoro::Task<bool> GlobalService::isFromCN() {
    co_return false; // location detection arrives with the catalogue work
}
