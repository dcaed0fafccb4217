/*
 * Sets up and tears down the tests that talk to FakeHttpServer. SetUp points the settings' API
 * base at the server with an /api suffix and registers a package-info plugin that returns fixed
 * values. TearDown waits until requests stop arriving, then restores the environment's settings.
 * The route and calls helpers add the /api prefix, and paths strips it, so tests name paths the
 * way the application's API sees them.
 */
#include "service_test_env.h"

#include "engine/plugin_registry.h"
#include "engine/plugins/plugins.h"
#include "settings.h"

namespace {
class FixedPackageInfo final : public PackageInfoPlugin {
public:
    [[nodiscard]] QString appName() const override { return "Ostrel"; }
    [[nodiscard]] QString version() const override { return "1.0.3"; }
    [[nodiscard]] QString buildNumber() const override { return "12"; }
};
} // namespace

void ServiceTest::SetUp() {
    AppTest::SetUp();
    registerPlugins();
    PluginRegistry::instance().registrarForPlugin("PackageInfoPlugin").add<PackageInfoPlugin>(std::make_shared<FixedPackageInfo>());
    Settings settings = Settings::fromEnvironment();
    settings.apiBase = QString::fromStdString(server.baseUrl()) + "/api";
    Settings::override(settings);
}

void ServiceTest::TearDown() {
    // Work started without waiting (a sign-in's user-record fetch, say) finishes before the services it
    // belongs to are released: the application never releases them, a test does.
    std::size_t seen = server.requests().size();
    // Each pass runs a wait whose condition never holds, so it lasts the full 150 timeout. The
    // loop repeats while that wait let in new requests, so teardown ends only after one quiet
    // interval.
    do {
        seen = server.requests().size();
        waitUntil([] { return false; }, 150);
    } while (server.requests().size() != seen);
    Settings::override(Settings::fromEnvironment());
    AppTest::TearDown();
}

FakeHttpServer::Reply ServiceTest::envelope(const Json &body, int status) {
    return FakeHttpServer::Reply{status, body.dump(), "application/json", {}};
}

void ServiceTest::route(const std::string &method, const std::string &path, FakeHttpServer::Reply reply) {
    server.on(method, "/api" + path, std::move(reply));
}

void ServiceTest::route(const std::string &method, const std::string &path, FakeHttpServer::Handler handler) {
    server.on(method, "/api" + path, std::move(handler));
}

std::vector<FakeHttpServer::Request> ServiceTest::calls(const std::string &path) const { return server.requests("/api" + path); }

std::vector<std::string> ServiceTest::paths() const {
    std::vector<std::string> list;
    // rfind("/api", 0) == 0 is a prefix test: "/api/user" becomes "/user", and a path without the
    // prefix, such as "/mirror", is kept whole.
    for (const auto &r : server.requests()) list.push_back(r.path.substr(r.path.rfind("/api", 0) == 0 ? 4 : 0));
    return list;
}
