#pragma once

#include "engine/clock.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

// The outcome of a GET made outside the service client (no base address, no service headers).
struct PlainReply {
    int status = 0; // 0 when no HTTP answer came
    QByteArray body;
    QString error; // empty on success; else a transport failure, the time limit or an HTTP error status
    [[nodiscard]] bool failed() const { return !error.isEmpty(); }
};

enum class TimeLimit {
    Whole, // the request from start to finish
    Idle,  // every wait for progress: connecting, sending, receiving
};

// Never throws. The limit is measured on the engine clock; a reply that comes later is dropped.
QCoro::Task<PlainReply> plainGet(QNetworkAccessManager *client, QUrl url, Clock::Duration limit,
                                 TimeLimit kind);
