/*
 * Keeps a per-installation id in preferences, creating a random UUID the first time one is needed.
 * It also signs in with that id, sending it as both the account and the account key.
 */
#include "device_util.h"

#include "api/requests.h"
#include "component/sp_util.h"
#include "engine/async.h"
#include "uitls/cache_utils.h"

#include <QUuid>

namespace {
constexpr auto deviceAccountType = "APPLE_UID";
constexpr qint64 alreadySignedInCode = 1503;
} // namespace

QCoro::Task<QString> DeviceUtil::getDeviceId() {
    co_await SpUtil::getInstance();
    const QString stored = SpUtil::getData<QString>(PrefKey::deviceId, QString()).value();
    if (!stored.isEmpty()) co_return stored;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    co_await SpUtil::setData(PrefKey::deviceId, made);
    co_return made;
}

QString DeviceUtil::getDeviceIdFromCache() {
    const QString stored = SpUtil::getData<QString>(PrefKey::deviceId, QString()).value();
    // This call still returns the empty value; the detached task stores a new id, so a later call
    // returns that id.
    if (stored.isEmpty()) detach(getDeviceId());
    return stored;
}

QCoro::Task<LoginInfo> DeviceUtil::loginByUID(QString deviceId) {
    const Json body = {{"account", deviceId.toStdString()},
                       {"account_key", deviceId.toStdString()},
                       {"account_type", deviceAccountType}};
    const BaseResponse reply = co_await UserRequest::login(body);
    // Code 0 and alreadySignedInCode both count as success, but only when the data is a JSON
    // object.
    if ((reply.code == 0 || reply.code == alreadySignedInCode) && reply.data && reply.data->is_object()) {
        try {
            LoginInfo record = LoginInfo::fromJson(*reply.data);
            // is_login_uid set here is the success marker; every failure path returns a default
            // LoginInfo.
            record.is_login_uid = true;
            co_return record;
        } catch (const std::exception &) {
            // a malformed record is a failed sign-in
        }
    }
    co_return LoginInfo{};
}
