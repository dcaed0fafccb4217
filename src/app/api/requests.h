#pragma once

#include "api/base_response.h"

#include <qcoro/qcorotask.h>

// The service's account calls.
class UserRequest {
public:
    // Signs out first, then adds `platform` and `device_id` to `body`.
    static QCoro::Task<BaseResponse> login(Json body);
    static QCoro::Task<BaseResponse> logout();
    static QCoro::Task<BaseResponse> getUserInfo();
    static QCoro::Task<BaseResponse> sendDeviceCode(Json body);
    static QCoro::Task<BaseResponse> bindAccount(Json body);
    static QCoro::Task<BaseResponse> forget(Json body);
    static QCoro::Task<BaseResponse> appleLogin(Json body);
};

// The node catalogue from the service.
class ProxyRequest {
public:
    // data: {"encrypted": …, "iv": …}
    static QCoro::Task<BaseResponse> getProxyList();
};

// Configuration flags, the catalogue mirror address and the latest version.
class CommonRequest {
public:
    // data: the full address of the encrypted catalogue on a mirror (text).
    static QCoro::Task<BaseResponse> getConfigPath();
    // data: an array of {"name", "val"} flags.
    static QCoro::Task<BaseResponse> getConfig();
    // data: {"version": latest}
    static QCoro::Task<BaseResponse> getVersion();
};

inline constexpr auto platformWord = "MacOS";
