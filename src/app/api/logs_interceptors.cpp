/*
 * Hooks that HttpUtils calls around each request: onRequest before sending, onResponse for a 2xx
 * reply and onError for everything else. The last two first dismiss the loading overlay.
 * onResponse also passes a message to UserController::limitLogin when the service answers the
 * too-many-devices code.
 */
#include "logs_interceptors.h"

#include "component/sp_util.h"
#include "engine/async.h"
#include "engine/loading_overlay.h"
#include "service/user_controller.h"
#include "translation/my_translations.h"
#include "uitls/cache_utils.h"
#include "uitls/device_util.h"
#include "uitls/log.h"

#include <QNetworkRequest>

namespace {
constexpr auto forcedOfflineDefault = "您好，登录设备超出指定数量，该设备已被强制下线";
}

void LogsInterceptors::onRequest(QNetworkRequest &request) const {
    // Without a signed-in user or token, no Authorization header is sent.
    if (const UserController *user = UserController::to(); user && !user->authorization.isEmpty())
        request.setRawHeader("Authorization", user->authorization.toUtf8());
    const QString lan = SpUtil::getData<QString>(PrefKey::lan).value_or(QString());
    if (!lan.isEmpty()) {
        request.setRawHeader("Content-Language", lan.toUtf8());
        // The same preferred language goes out twice, as a header and as a cookie beside
        // dark_mode=1.
        request.setRawHeader("Cookie", ("i18n=" + lan + "; dark_mode=1").toUtf8());
    }
    const QString version = SpUtil::getData<QString>(PrefKey::version, QString()).value();
    if (!version.isEmpty()) request.setRawHeader("X-CLIENT-VERSION", version.toUtf8());
    request.setRawHeader("X-Device-Id", DeviceUtil::getDeviceIdFromCache().toUtf8());
}

BaseResponse LogsInterceptors::onResponse(int status, const QByteArray &body) const {
    LoadingOverlay::instance().dismiss();
    if (body.isEmpty() && status != 200) log().debug("onResponse: " + QString::fromUtf8(body));
    const BaseResponse response = BaseResponse::fromJson(Json::parse(body.toStdString()));
    if (response.code == tooManyDevicesCode) {
        log().debug("登录设备超出指定数量，强制下线: " + response.toString());
        const QString message =
            response.messageText().isEmpty() ? QString::fromUtf8(forcedOfflineDefault) : response.messageText();
        // Detached, not awaited, so the reply still returns to its caller at once.
        if (UserController *user = UserController::to()) detach(user->limitLogin(message));
    }
    return response;
}

void LogsInterceptors::onError(const QString &step, const QString &message) const {
    LoadingOverlay::instance().dismiss();
    log().debug("请求异常: " + step + " \n请求异常信息: " + message);
    // Matches the text failureMessage builds for time-outs; other failures are only logged.
    if (message.contains(QLatin1String("time out")))
        LoadingOverlay::instance().showError(tr("Network error, please try again"));
}
