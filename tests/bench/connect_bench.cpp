// One press of the connect button against the real core, with a catalogue of 1,000 nodes from a local
// mirror: press -> "Started", and the catalogue fetch alone (user record, mirror, decrypt, decode), so the
// client's own share (build, store, core start, status) shows as the difference. Offscreen; the core's
// ports 13566 and 13564 must be free.
// Usage: connect_bench [--repeat N] [--nodes N]
#include "catalogue_cipher.h"
#include "fake_http_server.h"

#include "component/sp_util.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/desktop_plugins.h"
#include "engine/registry.h"
#include "pages/home/view/connection_btn.h"
#include "service/global_service.h"
#include "service/proxy_node_controller.h"
#include "service/user_controller.h"
#include "settings.h"
#include "uitls/cache_utils.h"
#include "uitls/log.h"

#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {
// Blocks until the task finishes while QCoro's waitFor runs the event loop, so main can call
// asynchronous services in sequence.
template <class T> T await(QCoro::Task<T> task) { return QCoro::waitFor(std::move(task)); }

// Regions change every seven nodes and cycle through twelve: nodes 1 to 7 are HK and 8 to 14 are
// SG. Node 85 (i = 84, 84 / 7 = 12, 12 % 12 = 0) is HK again, titled HK-85.
FakeHttpServer::Reply catalogueOf(int size) {
    static const char *regions[] = {"HK", "SG", "JP", "US", "TW", "KR", "DE", "GB", "VN", "AU", "CA", "FR"};
    std::vector<std::pair<std::string, std::string>> nodes;
    for (int i = 0; i < size; ++i) {
        const std::string region = regions[(i / 7) % std::size(regions)];
        nodes.emplace_back(region, region + "-" + std::to_string(i + 1));
    }
    return catalogue_cipher::mirrorOfDirectNodes(nodes);
}

// Handles events in slices of at most 1 ms until `done` holds. `done` is checked before the clock,
// so a condition that already holds returns true at once, and false comes only after more than
// `timeoutMs`.
bool waitFor(const std::function<bool()> &done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Needs at least one value; a repeat of at least 1 gives each vector that many. An even count
// averages the two middle values: {4, 1, 3, 2} gives 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
} // namespace

int main(int argc, char **argv) {
    int repeat = 10, size = 1000;
    // Flags are read as pairs, so a flag in the last position is ignored. A value of 0, a negative
    // value or a value that is not a number becomes 1.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--nodes") == 0) size = std::max(1, std::atoi(argv[i + 1]));
    }
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    // Set before the QApplication is built, since the platform is chosen then; offscreen lets the
    // button be shown and clicked without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The core points the desktop's proxy at itself: never at this machine's real settings.
    qputenv("GSETTINGS_BACKEND", "memory");
    QApplication app(argc, argv);
    Log::setEnabled(false);

    // Answers the three paths a press reaches: the user record, the encrypted catalogue and an
    // empty 204 for the connectivity probe.
    FakeHttpServer server;
    const Json userRecord = {{"id", "7"}, {"username", "u"}, {"net_speed", 5}, {"source", "US"}, {"uuid", "proxy-uuid"}};
    server.on("GET", "/api/v1/auth/user", FakeHttpServer::Reply{200, Json{{"code", 0}, {"data", userRecord}}.dump()});
    server.on("GET", "/mirror", catalogueOf(size));
    server.on("GET", "/generate_204", FakeHttpServer::Reply{204, "", "text/plain"});
    Settings settings = Settings::fromEnvironment();
    const QString base = QString::fromStdString(server.baseUrl());
    settings.apiBase = base + "/api";
    settings.mirrorUrl = base + "/mirror";
    settings.probeUrl = base + "/generate_204";
    // The geolocation services point at a path with no handler, so no lookup reaches a real
    // service.
    settings.geoIpapi = settings.geoIpinfo = settings.geoIpapico = settings.geoTrace = base + "/nowhere";
    Settings::override(settings);

    auto &plugins = PluginRegistry::instance();
    plugins.registrarForPlugin("PathProviderPlugin").add<PathProviderPlugin>(std::make_shared<StandardPathProviderPlugin>());
    plugins.registrarForPlugin("PreferencesPlugin").add<PreferencesPlugin>(std::make_shared<FilePreferencesPlugin>());
    plugins.registrarForPlugin("SystemProxyPlugin").add<SystemProxyPlugin>(std::make_shared<DesktopSystemProxyPlugin>());
    await(SpUtil::getInstance());
    await(SpUtil::setData(PrefKey::cachedGeoInfo, QStringLiteral(R"({"ip":"203.0.113.1","countryCode":"US","isp":""})")));
    auto &registry = ServiceRegistry::instance();
    GlobalService &global = *await(registry.putAsync(std::make_unique<GlobalService>()));
    auto &user = registry.put(std::make_unique<UserController>());
    // Marked logged in directly; no sign-in is made, and only the user record is fetched in each
    // run.
    user.isLogin = true;
    auto &nodes = registry.put(std::make_unique<ProxyNodeController>());

    ConnectionBtn button;
    button.resize(button.sizeHint());
    button.show();
    std::vector<double> pressToStarted, fetch;
    // Runs repeat + 1 times. Run 0 goes through its stop before it is dropped, so every counted
    // run presses a stopped button.
    for (int run = 0; run <= repeat; ++run) { // the first run warms caches and is not counted
        QElapsedTimer timer;
        timer.start();
        (void)await(user.getUserInfo(true));
        const QList<ProxyNode> fetched = await(nodes.fetchProxyByQueryType());
        const double fetchMs = double(timer.nsecsElapsed()) / 1e6;
        // A short list is reported, but the run still counts.
        if (fetched.size() != size) std::fprintf(stderr, "fetched %lld of %d nodes\n", static_cast<long long>(fetched.size()), size);

        timer.restart();
        // The time runs until the status reads Started, polled for up to 20 s. A status that never
        // gets there ends the program with 1.
        QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
        if (!waitFor([&] { return global.connectionStatus.value() == QLatin1String("Started"); }, 20000)) {
            std::fprintf(stderr, "no start: status %s\n", qPrintable(global.connectionStatus.value()));
            return 1;
        }
        const double startMs = double(timer.nsecsElapsed()) / 1e6;
        // A second click on the same spot stops the connection.
        QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
        if (!waitFor([&] { return global.connectionStatus.value() == QLatin1String("Stopped"); }, 20000)) {
            std::fprintf(stderr, "no stop\n");
            return 1;
        }
        // A condition that never holds turns waitFor into a 300 ms pause that keeps handling
        // events.
        waitFor([] { return false; }, 300); // the core's ports close and the spinner goes
        if (run == 0) continue;
        pressToStarted.push_back(startMs);
        fetch.push_back(fetchMs);
    }
    // The share is the difference of the two medians, not a median of per-run differences: medians
    // of 420.0 and 180.0 print 240.0.
    const double started = median(pressToStarted), fetched = median(fetch);
    std::printf("connect press with %d nodes, median of %d runs (ms)\n", size, repeat);
    std::printf("%16s %10s %14s\n", "press->Started", "fetch", "client share");
    std::printf("%16.1f %10.1f %14.1f\n", started, fetched, started - fetched);
    std::printf("\nclient share %.1f ms (goal < 300 ms on top of the fetch)\n", started - fetched);
    // Services go before the application object they were made under.
    ServiceRegistry::instance().reset();
    // Plug-ins are released after the services, the reverse of their setup, and the preference
    // store is closed last.
    PluginRegistry::instance().reset();
    SpUtil::close();
    return 0;
}
