/*
 * Builds Settings from environment variables with built-in defaults, and keeps one process-wide
 * copy in a function-local optional. That copy is filled on the first get() unless override() has
 * already stored values there.
 */
#include "settings.h"

#include <QtGlobal>

#include <optional>

namespace {
QString env(const char *name, const char *fallback) {
    const QString value = qEnvironmentVariable(name);
    // An empty variable counts as unset: it cannot blank a value, and the default is used instead.
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

std::optional<Settings> &current() {
    // Function-local so it is built on first use, whichever translation unit calls get() or
    // override() first.
    static std::optional<Settings> settings;
    return settings;
}
} // namespace

Settings Settings::fromEnvironment() {
    return Settings{
        .apiBase = env("OSTREL_API_BASE", "https://api.ostrel.app/api"),
        .mirrorUrl = env("OSTREL_MIRROR_URL", "https://mirror.ostrel.app/nodes"),
        .webUrl = env("OSTREL_WEB_URL", "https://www.ostrel.app"),
        .probeUrl = env("OSTREL_PROBE_URL", "http://connectivitycheck.gstatic.com/generate_204"),
        .storeId = env("OSTREL_STORE_ID", "6478023157"),
        .storeScheme = env("OSTREL_STORE_SCHEME", "itms-apps"),
        .storeHost = env("OSTREL_STORE_HOST", "apps.apple.com"),
        .catalogueKey = env("OSTREL_CATALOGUE_KEY", "qopal-vn-drumlet-bright-oxeye-07"),
        .geoIpapi = env("OSTREL_GEO_IPAPI", "http://ip-api.com/json"),
        .geoIpinfo = env("OSTREL_GEO_IPINFO", "https://ipinfo.io/json"),
        .geoIpapico = env("OSTREL_GEO_IPAPICO", "https://ipapi.co/json"),
        .geoTrace = env("OSTREL_GEO_TRACE", "https://www.cloudflare.com/cdn-cgi/trace"),
    };
}

const Settings &Settings::get() {
    // After an override() that comes before the first get(), the environment is never read.
    if (!current()) current() = fromEnvironment();
    return *current();
}

void Settings::override(const Settings &settings) { current() = settings; }
