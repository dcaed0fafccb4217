#pragma once

#include <qcoro/qcorotask.h>

// Opens the application's write-a-review page in the store, on the user's request.
class RateUtils {
public:
    // Does nothing when the platform cannot open the store link.
    static QCoro::Task<> jump();
};
