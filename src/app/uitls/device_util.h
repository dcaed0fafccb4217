#pragma once

#include "model/login_info.h"

#include <qcoro/qcorotask.h>

#include <QString>

// This installation's device id and the device sign-in.
class DeviceUtil {
public:
    // The stored id; made (random UUID v4) and stored first when there is none.
    static QCoro::Task<QString> getDeviceId();
    // The stored id at once, or "" while none exists (making one is then started).
    static QString getDeviceIdFromCache();
    // The device sign-in; never fails: a failed sign-in gives a record with is_login_uid false.
    static QCoro::Task<LoginInfo> loginByUID(QString deviceId);
};
