#pragma once

#include "api/base_response.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class LogsInterceptors;

// The one client for the service API: base address, time-outs, headers and the envelope. A transport
// failure never reaches a caller: it answers the shared failure envelope (code 99999).
class HttpUtils {
public:
    static HttpUtils &getInstance();

    QCoro::Task<BaseResponse> get(QString path);
    QCoro::Task<BaseResponse> post(QString path, std::optional<Json> data = std::nullopt);

    // The envelope every failed call answers; a failed post with a message leaves it here.
    [[nodiscard]] const BaseResponse &failureResponse() const { return failureResponse_; }

    static constexpr int timeoutMs = 5000;

private:
    HttpUtils();
    ~HttpUtils();

    enum class Method { Get, Post };
    QCoro::Task<BaseResponse> send(Method method, QString path, std::optional<Json> data);

    std::unique_ptr<QNetworkAccessManager> client_;
    std::unique_ptr<LogsInterceptors> interceptors_;
    BaseResponse failureResponse_;
};
