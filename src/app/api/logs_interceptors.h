#pragma once

#include "api/base_response.h"

#include <QByteArray>
#include <QString>

class QNetworkRequest;

// Adds the per-request headers, unwraps replies into the envelope, acts on a forced sign-out, and
// reports failures.
class LogsInterceptors {
public:
    void onRequest(QNetworkRequest &request) const;
    // For a reply with a 2xx status; throws when the body is not a JSON object.
    BaseResponse onResponse(int status, const QByteArray &body) const;
    void onError(const QString &step, const QString &message) const;

    static constexpr qint64 tooManyDevicesCode = 1507;
};
