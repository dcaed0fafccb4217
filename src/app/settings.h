#pragma once

#include <QString>

// Every address, key and tool path the application uses, read once at start. Each can be overridden by
// its environment variable so local runs and tests can point the application at local servers.
struct Settings {
    QString apiBase;      // OSTREL_API_BASE: service API base URL (path /api)
    QString mirrorUrl;    // OSTREL_MIRROR_URL: global catalogue mirror
    QString webUrl;       // OSTREL_WEB_URL: web site (download, terms, privacy)
    QString probeUrl;     // OSTREL_PROBE_URL: delay-test probe answering 204
    QString storeId;      // OSTREL_STORE_ID: application store identifier
    QString storeScheme;  // OSTREL_STORE_SCHEME: scheme of the store's write-a-review link
    QString storeHost;    // OSTREL_STORE_HOST: host of the store's write-a-review link
    QString catalogueKey; // OSTREL_CATALOGUE_KEY: catalogue AES key
    QString geoIpapi;     // OSTREL_GEO_IPAPI
    QString geoIpinfo;    // OSTREL_GEO_IPINFO
    QString geoIpapico;   // OSTREL_GEO_IPAPICO
    QString geoTrace;     // OSTREL_GEO_TRACE

    // The values in effect for this process (environment over built-in defaults), read on first use.
    static const Settings &get();
    // Built-in defaults overridden by the environment, read now.
    static Settings fromEnvironment();
    // Replaces the values in effect (tests).
    static void override(const Settings &settings);
};
