/*
 * Maps each service call to its path and method on the shared HttpUtils client; sign-in and
 * account binding also stamp the body with the platform and this device's id.
 */
#include "requests.h"

#include "api/http_utils.h"
#include "uitls/device_util.h"

namespace {
HttpUtils &http() { return HttpUtils::getInstance(); }

// The fields every sign-in and binding carries, overwriting what the caller put there.
QCoro::Task<Json> withDevice(Json body) {
    // Overwrites what the caller set, so a caller's {"platform":"x"} is sent as "MacOS".
    body["platform"] = platformWord;
    body["device_id"] = (co_await DeviceUtil::getDeviceId()).toStdString();
    co_return body;
}
} // namespace

QCoro::Task<BaseResponse> UserRequest::login(Json body) {
    co_await logout(); // whatever it answers: the token held now ends before a new sign-in
    // The device id is read before the sign-in post is sent.
    co_return co_await http().post("/v1/login", co_await withDevice(std::move(body)));
}

// Posts with no body, so the request carries an empty one.
QCoro::Task<BaseResponse> UserRequest::logout() { co_return co_await http().post("/v1/auth/logout/1"); }
QCoro::Task<BaseResponse> UserRequest::getUserInfo() { co_return co_await http().get("/v1/auth/user"); }
QCoro::Task<BaseResponse> UserRequest::sendDeviceCode(Json body) { co_return co_await http().post("/v1/device_code", body); }

QCoro::Task<BaseResponse> UserRequest::bindAccount(Json body) {
    co_return co_await http().post("/v1/auth/user/bind", co_await withDevice(std::move(body)));
}

QCoro::Task<BaseResponse> UserRequest::forget(Json body) { co_return co_await http().post("/v1/forget", body); }
QCoro::Task<BaseResponse> UserRequest::appleLogin(Json body) { co_return co_await http().post("/v1/apple_login", body); }

QCoro::Task<BaseResponse> ProxyRequest::getProxyList() { co_return co_await http().get("/v2/proxy_all"); }

// A post with no body, unlike getConfig, which is a get.
QCoro::Task<BaseResponse> CommonRequest::getConfigPath() { co_return co_await http().post("/v1/auth/get_config"); }
QCoro::Task<BaseResponse> CommonRequest::getConfig() { co_return co_await http().get("/v2/config"); }
QCoro::Task<BaseResponse> CommonRequest::getVersion() {
    // Sent as /v1/version/MacOS.
    co_return co_await http().get(QStringLiteral("/v1/version/") + platformWord);
}
