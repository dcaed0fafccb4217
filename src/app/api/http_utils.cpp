/*
 * Sends every service call through one network manager and turns each outcome into an envelope.
 * send builds the request, lets the interceptors add headers, waits for the reply, and hands a 2xx
 * body to the interceptors to unwrap. Any other outcome, including a body that fails to unwrap,
 * goes to the interceptors' error report. It then answers a copy of the one shared failure
 * envelope, code 99999, whose message a failed post can overwrite.
 */
#include "http_utils.h"

#include "api/logs_interceptors.h"
#include "settings.h"
#include "uitls/log.h"

#include <qcoro/qcoronetworkreply.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopedPointer>
#include <QUrl>

namespace {
constexpr auto platformHeader = "MacOS";

// What went wrong, in words a log reader understands; time-outs say so.
QString failureMessage(const QNetworkReply &reply) {
    if (reply.error() == QNetworkReply::OperationCanceledError || reply.error() == QNetworkReply::TimeoutError)
        return QStringLiteral("request time out after %1 s").arg(HttpUtils::timeoutMs / 1000);
    return reply.errorString();
}
} // namespace

// Function-local static built on the first call and shared by every caller, which is why the
// constructor is private.
HttpUtils &HttpUtils::getInstance() {
    static HttpUtils instance;
    return instance;
}

HttpUtils::HttpUtils()
    : client_(std::make_unique<QNetworkAccessManager>()), interceptors_(std::make_unique<LogsInterceptors>()) {
    failureResponse_.code = BaseResponse::failureCode;
}

HttpUtils::~HttpUtils() = default;

QCoro::Task<BaseResponse> HttpUtils::get(QString path) { co_return co_await send(Method::Get, path, std::nullopt); }

QCoro::Task<BaseResponse> HttpUtils::post(QString path, std::optional<Json> data) {
    co_return co_await send(Method::Post, path, data);
}

QCoro::Task<BaseResponse> HttpUtils::send(Method method, QString path, std::optional<Json> data) {
    QNetworkRequest request(QUrl(Settings::get().apiBase + path));
    // One limit covers connecting, sending and receiving: the transfer is abandoned after 5 s idle.
    request.setTransferTimeout(timeoutMs);
    request.setRawHeader("X-CLIENT-PLATFORM", platformHeader);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    interceptors_->onRequest(request);

    // Without data the post goes out with an empty body.
    const QByteArray body = data ? QByteArray::fromStdString(data->dump()) : QByteArray();
    // Released later: Qt still uses a reply after its finished signal returns.
    const QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(method == Method::Get ? client_->get(request) : client_->post(request, body));
    co_await reply.get();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray replyBody = reply->readAll();
    QString failure;
    QString step;
    std::optional<BaseResponse> response;
    // Only a transport success with a 2xx status is unwrapped; a 404 reply, for example, is
    // reported as "HTTP status 404".
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299) {
        try {
            response = interceptors_->onResponse(status, replyBody);
        } catch (const std::exception &e) {
            step = QStringLiteral("onResponse");
            failure = QStringLiteral("reply is not a JSON object: %1").arg(QString::fromUtf8(e.what()));
        }
    } else {
        step = QStringLiteral("%1 %2").arg(method == Method::Get ? "GET" : "POST", path);
        failure = reply->error() == QNetworkReply::NoError ? QStringLiteral("HTTP status %1").arg(status) : failureMessage(*reply);
    }
    if (response) co_return *response;

    interceptors_->onError(step, failure);
    if (method == Method::Get) {
        log().debug("get请求发生错误：" + path + " " + failure);
    } else {
        log().debug("post请求发生错误：" + reply->errorString() + " message: " + QString::fromUtf8(replyBody) +
                    ", msg: " + failure);
        // Only posts store their failure, so a later failed get answers code 99999 with this same
        // message.
        if (!failure.isEmpty()) failureResponse_.message = failure;
    }
    BaseResponse shared = failureResponse_; // a copy: the shared envelope must keep its message
    co_return shared;
}
