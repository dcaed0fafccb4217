#include "user_controller.h"

#include "engine/registry.h"
#include "uitls/cache_utils.h"
#include "uitls/log.h"

UserController *UserController::to() { return ServiceRegistry::instance().find<UserController>(); }

QCoro::Task<UserController *> UserController::init() {
    co_await loadTokenInfo();
    co_return this;
}

QCoro::Task<> UserController::loadTokenInfo() {
    LoginInfo stored;
    try {
        stored = co_await CacheUtils::getLoginInfo();
    } catch (const std::exception &e) {
        log().warning(QStringLiteral("stored login record is unreadable: ") + e.what());
    }
    loginInfo = stored;
    authorization = stored.token;
    isLogin = !authorization.isEmpty();
}

bool UserController::hasUserInfo() const {
    const auto &id = userInfo.value().id;
    return id && !id->isEmpty();
}

QCoro::Task<UserInfo> UserController::getUserInfo(bool forceUpdate) {
    // Fetching arrives with the service client.
    (void)forceUpdate;
    co_return userInfo.value();
}
