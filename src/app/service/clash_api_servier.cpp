/*
 * Talks to the proxy core's local HTTP controller through one shared network manager: a delay test
 * of the selector group, switching that group's node, and a long-lived traffic stream. Each
 * request is built on baseUrl, which a test can redirect. The delay test also stores its results
 * in GlobalService and announces them on its event bus. The stream's reply is deleted by its own
 * finished handler, while the caller gets the pointer to watch or abort it.
 */
#include "clash_api_servier.h"

#include "engine/clock.h"
#include "engine/registry.h"
#include "service/global_service.h"
#include "settings.h"
#include "uitls/log.h"

#include <qcoro/qcoronetworkreply.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopedPointer>
#include <QTimer>
#include <QUrl>

using namespace std::chrono_literals;

namespace {
constexpr auto selectorGroup = "select";

QNetworkAccessManager &client() {
    // Created on first use and shared by every request in this file.
    static QNetworkAccessManager manager;
    return manager;
}

QNetworkRequest request(const QString &path, std::chrono::milliseconds timeout) {
    QNetworkRequest req(QUrl(ClashApiService::baseUrl() + path));
    // setTransferTimeout aborts a transfer that receives no data for that long, here 10 s or 2 s;
    // the traffic stream builds its request without it.
    req.setTransferTimeout(static_cast<int>(timeout.count()));
    return req;
}

// The probe URL with the slash before generate_204 written as %2F, as the controller expects it.
QString probeQueryValue() {
    QString probe = Settings::get().probeUrl;
    // Only the slash before generate_204 is encoded; the rest of the probe URL goes into the query
    // as it stands.
    probe.replace(QStringLiteral("/generate_204"), QStringLiteral("%2Fgenerate_204"));
    return probe;
}

// One decimal place: 12.345 gives "12.3".
QString rounded(double value) { return QString::number(value, 'f', 1); }

// Resumes once the reply's headers arrived or it ended; a reply that does neither in time is aborted.
struct StreamBegins {
    QNetworkReply *reply;
    std::chrono::milliseconds limit;

    // Ready at once if the reply has already finished or already has headers, so a signal emitted
    // before the await is not missed.
    bool await_ready() const { return reply->isFinished() || !reply->rawHeaderPairs().isEmpty(); }
    void await_suspend(std::coroutine_handle<> handle) const {
        // watch is a throwaway context: deleting it drops both connections and the timer, and the
        // shared flag lets only the first of headers or finish resume the coroutine.
        auto *watch = new QObject;
        auto resumed = std::make_shared<bool>(false);
        auto resume = [handle, watch, resumed] {
            if (std::exchange(*resumed, true)) return;
            watch->deleteLater();
            handle.resume();
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, watch, resume);
        QObject::connect(reply, &QNetworkReply::finished, watch, resume);
        // At the limit the reply is aborted, which emits finished and resumes through the same
        // lambda; once watch is deleted the timer no longer fires.
        QTimer::singleShot(limit, watch, [r = reply] { r->abort(); });
    }
    void await_resume() const {}
};
} // namespace

namespace {
QString &baseUrlOverride() {
    static QString url;
    return url;
}
} // namespace

QString ClashApiService::baseUrl() {
    return baseUrlOverride().isEmpty() ? QStringLiteral("http://127.0.0.1:13564") : baseUrlOverride();
}

void ClashApiService::setBaseUrlForTesting(const QString &url) { baseUrlOverride() = url; }

QCoro::Task<Json> ClashApiService::urlTest() {
    auto *global = ServiceRegistry::instance().find<GlobalService>();
    // Without GlobalService, or while disconnected, nothing is sent and an empty object is
    // returned.
    if (!global || !global->isConnected.value()) co_return Json::object();
    const QString path =
        QStringLiteral("/group/%1/delay?url=%2&timeout=5000").arg(QLatin1String(selectorGroup), probeQueryValue());
    // QScopedPointerDeleteLater hands the reply to deleteLater when the coroutine leaves this
    // scope, on every return path.
    const QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(client().get(request(path, 10s)));
    co_await reply.get();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    log().debug(QStringLiteral("proxies %1  changed ret: %2 %3").arg(QLatin1String(selectorGroup)).arg(status).arg(QString::fromUtf8(body)));
    if (reply->error() != QNetworkReply::NoError || status != 200) co_return Json::object();
    try {
        const Json delays = Json::parse(body.toStdString());
        if (!delays.is_object()) co_return Json::object();
        QMap<QString, int> map = global->nodeDelays.value();
        // Existing delays are kept; each integer in the reply overwrites its tag's entry after
        // division by 10, so 235 becomes 23. Values that are not integers are skipped.
        for (const auto &[tag, delay] : delays.items())
            if (delay.is_number_integer()) map[QString::fromStdString(tag)] = static_cast<int>(delay.get<qint64>() / 10);
        global->nodeDelays.set(map);
        global->eventBus.fire(UpdateDelayEvent{map});
        // The caller receives the raw reply, not the divided map.
        co_return delays;
    } catch (const std::exception &) {
        co_return Json::object();
    }
}

QCoro::Task<bool> ClashApiService::changeSelect(QString name) {
    const QByteArray body = QByteArray::fromStdString(Json{{"name", name.toStdString()}}.dump());
    // Up to five PUTs, each with a 2 s transfer timeout and 2 s sleeps between them, so at most
    // four pauses, 8 s, plus the requests themselves.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        QNetworkRequest req = request(QStringLiteral("/proxies/%1").arg(QLatin1String(selectorGroup)), 2s);
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        const QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(client().put(req, body));
        co_await reply.get();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Only 204 counts as accepted; any other status is retried just like a network failure.
        if (status == 204) co_return true;
        // A warning is logged only for a failure that produced no HTTP status; a refused status is
        // retried without logging.
        if (status == 0 && reply->error() != QNetworkReply::NoError)
            log().warning(QStringLiteral("Attempt %1 %2 failed: %3").arg(QLatin1String(selectorGroup), name, reply->errorString()));
        if (attempt < 5) co_await sleepFor(2s);
    }
    co_return false;
}

QCoro::Task<QNetworkReply *> ClashApiService::fetchTrafficStream(std::function<void(const QString &, const QString &)> onRates) {
    QNetworkReply *reply = client().get(QNetworkRequest(QUrl(baseUrl() + QStringLiteral("/traffic"))));
    // The wait lasts only until headers arrive or 30 s pass; after that the body arrives through
    // readyRead.
    co_await StreamBegins{reply, std::chrono::seconds(30)};
    if (reply->error() != QNetworkReply::NoError || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        Log::console("Initial connection error: " + reply->errorString());
        reply->deleteLater();
        co_return nullptr;
    }
    // One rates object per line; a line that is not one is dropped and reading goes on.
    auto pending = std::make_shared<QByteArray>();
    auto handleLine = [onRates](const QByteArray &line) {
        if (line.trimmed().isEmpty()) return;
        try {
            const Json rates = Json::parse(line.toStdString());
            if (!rates.is_object() || !rates.value("up", Json()).is_number_integer() ||
                !rates.value("down", Json()).is_number_integer())
                return;
            // Each rate is turned into display text before the callback: up 2048 gives "2.0 k/s".
            onRates(getKb(rates["up"].get<qint64>()), getKb(rates["down"].get<qint64>()));
        } catch (const std::exception &) {
        }
    };
    auto consume = [reply, pending, handleLine] {
        // After an abort the device is closed, so consume returns before reading.
        if (!reply->isOpen()) return; // aborted: nothing more to read
        pending->append(reply->readAll());
        qsizetype end;
        while ((end = pending->indexOf('\n')) >= 0) {
            handleLine(pending->left(end));
            // The line feed is removed along with the line: "a\nb" passes on "a" and leaves "b"
            // pending.
            pending->remove(0, end + 1);
        }
    };
    auto done = [reply, pending, consume, handleLine] {
        consume();
        handleLine(std::exchange(*pending, QByteArray())); // a last line without its line feed
        // The server closing the stream counts as a normal end, the same as no error.
        if (reply->error() == QNetworkReply::NoError || reply->error() == QNetworkReply::RemoteHostClosedError)
            Log::console("Stream is done.");
        else
            Log::console("Stream error: " + reply->errorString());
        reply->deleteLater();
    };
    // Both connections use the reply as context, so they end when done deletes it.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, consume);
    QObject::connect(reply, &QNetworkReply::finished, reply, done);
    // Reads data that arrived with or after the headers, before these connections existed.
    consume();
    if (reply->isFinished()) done(); // everything arrived while the headers were awaited
    co_return reply;
}

// Gives k/s up to 1000 KiB, then m/s up to 1000 MiB, then GB: 5,242,880 gives 5120 k, which is
// over 1000, so the result is "5.0 m/s".
QString ClashApiService::getKb(qint64 bytesPerSecond) {
    const double k = static_cast<double>(bytesPerSecond) / 1024.0;
    if (k <= 1000) return rounded(k) + " k/s";
    const double m = k / 1024.0;
    if (m > 1000) return rounded(m / 1024.0) + " GB";
    return rounded(m) + " m/s";
}
