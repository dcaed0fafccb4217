#pragma once

#include <qcoro/qcorotask.h>

// The service's configuration flags.
class ServerConfig {
public:
    // False when the service asks clients older than its minimum version to show the welcome notice.
    static QCoro::Task<bool> hasIsHideSoloViewFromServerConfig();
};
