/*
 * Builds the host's tool paths from the environment, using the built-in path when a variable is
 * unset or set to an empty value.
 */
#include "host_settings.h"

#include <QtGlobal>

namespace {
QString env(const char *name, const char *fallback) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}
} // namespace

HostSettings HostSettings::current() {
    return HostSettings{
        .networksetup = env("OSTREL_NETWORKSETUP", "/usr/sbin/networksetup"),
        .osascript = env("OSTREL_OSASCRIPT", "/usr/bin/osascript"),
    };
}
