/*
 * Performs a GET whose time limit is measured on the engine clock. A shared Watch holds the reply,
 * the limit and the last progress time. A clock timer rechecks the idle time and aborts the reply
 * once it reaches the limit. The coroutine then turns the finished reply into a PlainReply with
 * status, body and error.
 */
#include "plain_http.h"

#include <qcoro/qcoronetworkreply.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

namespace {
struct Watch {
    QPointer<QNetworkReply> reply;
    Clock::Duration limit;
    std::int64_t lastProgressMs;
    bool expired = false;
};

// Checks again when the limit would next run out, so a long transfer costs one timer per limit.
void scheduleCheck(const std::shared_ptr<Watch> &watch, Clock::Duration wait) {
    // Example: with a 2000 ms limit and progress at 1500 ms, the check at 2000 ms finds 500 ms
    // idle and reschedules itself for 1500 ms later, at 3500 ms.
    Clock::instance().singleShot(wait, watch->reply, [watch] {
        // In Whole mode lastProgressMs never moves from the start time, so the first check aborts
        // a reply still running at the limit.
        const Clock::Duration idle(Clock::instance().nowMs() - watch->lastProgressMs);
        if (idle < watch->limit) {
            scheduleCheck(watch, watch->limit - idle);
            return;
        }
        watch->expired = true;
        watch->reply->abort();
    });
}
} // namespace

QCoro::Task<PlainReply> plainGet(QNetworkAccessManager *client, QUrl url, Clock::Duration limit,
                                 TimeLimit kind) {
    QNetworkRequest request(url);
    // Qt's own idle timer as a backstop for the engine clock.
    request.setTransferTimeout(static_cast<int>(limit.count()));
    QNetworkReply *reply = client->get(request);

    // Shared so the timer and progress lambdas keep the Watch alive independently of this
    // coroutine frame.
    auto watch = std::make_shared<Watch>(Watch{reply, limit, Clock::instance().nowMs()});
    if (kind == TimeLimit::Idle) {
        const auto progressed = [watch] { watch->lastProgressMs = Clock::instance().nowMs(); };
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, progressed);
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, progressed);
    }
    scheduleCheck(watch, limit);

    co_await reply;

    PlainReply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->isOpen()) result.body = reply->readAll(); // an aborted reply is closed
    // Expiry is tested first, so an aborted reply reports the time limit rather than the abort's
    // own error.
    if (watch->expired) {
        result.error = QStringLiteral("no answer within %1 ms").arg(limit.count());
    } else if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->errorString();
        // Falls back to the numeric error code when Qt gives no text.
        if (result.error.isEmpty()) result.error = QStringLiteral("network error %1").arg(int(reply->error()));
    }
    // Deleted through the event loop, after this coroutine has read everything from it.
    reply->deleteLater();
    co_return result;
}
