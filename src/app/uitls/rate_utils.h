#pragma once

#include <qcoro/qcorotask.h>

#include <QUrl>

// Opens the application's write-a-review page in the store on the user's request.
class RateUtils {
public:
    // The store's write-a-review link for this application.
    static QUrl reviewUrl();
    // Opens the link when the platform has something that opens it; otherwise does nothing.
    static QCoro::Task<> jump();
};
