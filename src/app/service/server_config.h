#pragma once

#include <qcoro/qcorotask.h>

// The service's configuration flags.
class ServerConfig {
public:
    // False when the service asks clients older than its minimum version to show the welcome notice.
    static QCoro::Task<bool> hasIsHideSoloViewFromServerConfig();
    // The same, for screens: a malformed flag list is logged and counts as hidden.
    static QCoro::Task<bool> isSoloViewHidden();
};
