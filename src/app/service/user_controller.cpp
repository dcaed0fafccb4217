/*
 * Keeps the signed-in account. init reads the stored login record. It then fetches the user record
 * when a token is held, or signs in with the device id, and refreshes the record every
 * refreshPeriodSeconds. Each sign-in path ends in _fetchUserInfo; on a "no rows" refusal it signs
 * out, signs in again by device and retries, up to a cap kept in noRowsSignIns_. resetLogin and
 * limitLogin clear the state, stop the core and sign back in by device. announceLogin fires login
 * events on GlobalService's bus only when that service is registered.
 */
#include "user_controller.h"

#include "api/requests.h"
#include "component/sp_util.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/registry.h"
#include "model/events.h"
#include "service/core_service.h"
#include "service/global_service.h"
#include "uitls/cache_utils.h"
#include "uitls/device_util.h"
#include "uitls/log.h"

#include <QPointer>

using namespace std::chrono_literals;

namespace {
// Set by each constructor and cleared only by the destructor of the controller it points to, so an
// older controller destroyed later does not clear a newer one.
UserController *current = nullptr;

// Reply code for a refused user record; combined with a "no rows" message it leads to a fresh
// device sign-in.
constexpr qint64 userRecordRefusedCode = 1400;
} // namespace

UserController::UserController() { current = this; }

UserController::~UserController() {
    if (current == this) current = nullptr;
}

UserController *UserController::to() { return current; }

QCoro::Task<UserController *> UserController::init() {
    co_await loadTokenInfo();
    // The refresh starts on the next turn of the loop and runs for the life of the process.
    Clock::instance().singleShot(0ms, this, [this] {
        // Each tick runs a detached task holding a QPointer, so the controller is not touched
        // after the await once it has been destroyed.
        Clock::instance().every(std::chrono::seconds(refreshPeriodSeconds), this, [this] {
            detach([](QPointer<UserController> self) -> QCoro::Task<> {
                co_await self->_fetchUserInfo();
                // Checked again because the controller may have been destroyed while the fetch was
                // awaited.
                if (self) self->announceLogin();
            }, QPointer(this));
        });
    });
    co_return this;
}

QCoro::Task<> UserController::loadTokenInfo() {
    LoginInfo stored;
    // An unreadable record is only logged, and `stored` stays default-constructed.
    try {
        stored = co_await CacheUtils::getLoginInfo();
    } catch (const std::exception &e) {
        log().warning(QStringLiteral("stored login record is unreadable: ") + e.what());
    }
    loginInfo = stored;
    authorization = stored.token;
    // A non-empty token alone counts as signed in; without one, the device sign-in runs detached
    // and init does not wait for it.
    isLogin = !authorization.isEmpty();
    if (isLogin) co_await _fetchUserInfo();
    else detach(loginByUUID());
}

QCoro::Task<bool> UserController::loginByUUID() {
    // Gives up when already signed in, when no device id is available, or when the returned record
    // is not marked as a device login; true only after handing the record to setLogin, which runs
    // detached.
    if (isLogin) co_return false;
    const QString id = co_await DeviceUtil::getDeviceId();
    if (id.isEmpty()) co_return false;
    const LoginInfo record = co_await DeviceUtil::loginByUID(id);
    if (!record.is_login_uid) co_return false;
    log().debug("loginByUID success >>>>>>>>>");
    detach(setLogin(record));
    co_return true;
}

QCoro::Task<> UserController::setLogin(LoginInfo record) {
    // Caching runs detached, so the in-memory login state below is set without waiting for the
    // record to be stored.
    detach(CacheUtils::cacheLoginInfo(record)); // stores the proxy user id too
    isLogin = true;
    authorization = record.token;
    // The token is taken from record before loginInfo takes the record by move.
    loginInfo = std::move(record);
    co_await _fetchUserInfo();
    announceLogin();
}

void UserController::announceLogin() {
    // The bus belongs to the global state service, registered after this controller.
    if (auto *global = ServiceRegistry::instance().find<GlobalService>()) {
        global->eventBus.fire(LoginEvent{});
        global->eventBus.fire(UpdateUserInfoEvent{});
    }
}

QCoro::Task<UserInfo> UserController::getUserInfo(bool forceUpdate) {
    // Fetches when forced or when the cached record has no non-empty id; otherwise answers from
    // the cache with no request.
    if (forceUpdate || !hasUserInfo()) co_return co_await _fetchUserInfo();
    co_return userInfo.value();
}

QCoro::Task<UserInfo> UserController::_fetchUserInfo() {
    // Signed out: the record is reset to empty without asking the service.
    if (!isLogin) {
        userInfo.set(UserInfo{});
        co_return userInfo.value();
    }
    const BaseResponse reply = co_await UserRequest::getUserInfo();
    if (reply.code == 0) {
        // Any successful reply ends the no-rows streak, even when the body is not an object and
        // the record is left unchanged.
        noRowsSignIns_ = 0;
        if (reply.data && reply.data->is_object()) {
            try {
                const UserInfo fetched = UserInfo::fromJson(*reply.data);
                userInfo.set(fetched);
                if (!fetched.uuid.isEmpty()) co_await CacheUtils::cacheUUID(fetched.uuid);
            } catch (const std::exception &e) {
                log().warning(QStringLiteral("user record is malformed: ") + e.what());
            }
        }
    } else if (reply.code == userRecordRefusedCode && reply.messageText().contains(QLatin1String("no rows"))) {
        // No-rows refusal: sign out, clear the stored preferences, then sign in by device and
        // fetch again. With maxNoRowsSignIns 3, the fourth refusal in a row makes the counter 4,
        // which exceeds 3, so the record is emptied and no sign-in is tried.
        isLogin = false;
        detach(SpUtil::clear());
        if (++noRowsSignIns_ > maxNoRowsSignIns) {
            log().error(QStringLiteral("the service has no record of %1 fresh device sign-ins in a row; no further sign-in until a user record arrives")
                            .arg(maxNoRowsSignIns));
            userInfo.set(UserInfo{});
            co_return userInfo.value();
        }
        co_await loginByUUID();
        // The recursion is bounded: each pass either gets a successful reply, which resets the
        // counter, or raises the counter towards the cap.
        co_return co_await _fetchUserInfo();
    } else if (reply.code == userRecordRefusedCode) {
        // Other refusals with this code only empty the record; the login flag and token are kept.
        userInfo.set(UserInfo{});
    }
    // Any other non-zero code leaves the record and the login state as they were.
    log().debug(QStringLiteral("getUserInfo: code %1, message %2").arg(reply.code).arg(reply.messageText()));
    co_return userInfo.value();
}

bool UserController::hasUserInfo() const {
    const auto &id = userInfo.value().id;
    // An absent id and an empty id both count as having no user record.
    return id && !id->isEmpty();
}

QCoro::Task<> UserController::resetLogin() {
    log().debug("resetLogin >>>>>>>>>>>> ");
    isLogin = false;
    authorization.clear();
    detach(SpUtil::clear());
    userInfo.force(UserInfo{});
    // Stopping the core and the device sign-in happen 200 ms later in a detached task, so
    // resetLogin returns before either; a failed stop is logged and the sign-in still runs.
    Clock::instance().singleShot(200ms, this, [this] {
        detach([](QPointer<UserController> self) -> QCoro::Task<> {
            if (auto *global = ServiceRegistry::instance().find<GlobalService>(); global && global->coreService) {
                try {
                    co_await global->coreService->stop();
                } catch (const std::exception &e) {
                    log().error(QStringLiteral("stopping the core on sign-out: ") + e.what());
                }
            }
            // Skipped when the controller was destroyed during the stop.
            if (self) detach(self->loginByUUID());
        }, QPointer(this));
    });
    co_return;
}

QCoro::Task<> UserController::limitLogin(QString message) {
    // isLimitLogin is never cleared here, so only the first limit message logs out and is shown.
    if (isLimitLogin) co_return;
    isLimitLogin = true;
    co_await UserRequest::logout();
    co_await resetLogin();
    if (auto *global = ServiceRegistry::instance().find<GlobalService>()) global->eventBus.fire(TipsInfoEvent{message});
}
