#pragma once

#include "uitls/json.h"

#include <qcoro/qcorotask.h>

#include <QMap>
#include <QString>

#include <functional>
#include <memory>

class QNetworkReply;

// Carries the delay map after each successful delay test.
struct UpdateDelayEvent {
    QMap<QString, int> delays;
};

// The core's local controller: delay tests, selector switching and the live rates.
class ClashApiService {
public:
    // The controller's address: fixed, unless a test points it elsewhere.
    static QString baseUrl();
    static void setBaseUrlForTesting(const QString &url);

    // Measures the members of `select`; the reply object, or an empty object.
    static QCoro::Task<Json> urlTest();
    // Switches `select` to `name`; true once the controller accepted it (up to five attempts).
    static QCoro::Task<bool> changeSelect(QString name);
    // Streams the rates to `onRates(up, down)`; the open reply, or null when the stream did not begin.
    static QCoro::Task<QNetworkReply *> fetchTrafficStream(std::function<void(const QString &, const QString &)> onRates);
    // Bytes per second as display text.
    static QString getKb(qint64 bytesPerSecond);
};
