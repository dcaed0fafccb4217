/*
 * Tests the desktop core service, SingBoxServicePc, against the native core library: folder setup
 * at init, start and stop with a generated configuration, a configuration the core refuses, a
 * missing library, clearing the system proxy over the com.brenvale.system_proxy channel, and the
 * one-second pause in stop. makeService builds a service on the fixture's GlobalService, awaits
 * its init, and records each status message in statuses in arrival order. The system proxy channel
 * handler is reset in both SetUp and TearDown, so a test has no host handler unless it installs
 * one.
 */
#include "app_test_env.h"

#include "component/sp_util.h"
#include "core_generated_bindings/native_library.h"
#include "engine/clock.h"
#include "engine/method_channel.h"
#include "service/global_service.h"
#include "service/sing_box_service_pc.h"
#include "uitls/cache_utils.h"

#include <QDir>
#include <QStandardPaths>
#include <QTcpServer>

namespace {
// Port 0 lets the system choose a free port. The server closes when it is destroyed on return, so
// the port is free at that moment but not reserved.
quint16 freePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// A mixed inbound and the Clash API controller listen on two separately chosen free ports, and all
// traffic goes to a direct outbound.
QString minimalConfig() {
    Json config = {
        {"inbounds", Json::array({{{"type", "mixed"}, {"tag", "mixed-in"}, {"listen", "127.0.0.1"}, {"listen_port", freePort()}}})},
        {"outbounds", Json::array({{{"type", "direct"}, {"tag", "direct"}}})},
        {"experimental", {{"clash_api", {{"external_controller", "127.0.0.1:" + std::to_string(freePort())}}}}},
    };
    return jsonText(config);
}

class CoreServiceTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        registerPlugins();
        runSync(SpUtil::getInstance());
        BinaryMessenger::instance().setMessageHandler("com.brenvale.system_proxy", {});
    }
    void TearDown() override {
        BinaryMessenger::instance().setMessageHandler("com.brenvale.system_proxy", {});
        AppTest::TearDown();
    }

    // A core service whose status messages are recorded in arrival order.
    std::unique_ptr<SingBoxServicePc> makeService(const QString &library = NativeLibrary::coreFileName()) {
        auto service = std::make_unique<SingBoxServicePc>(global, library);
        runSync(service->init());
        service->watchConnectionStatus(&global, [this](const QString &s) { statuses.append(s); });
        return service;
    }

    GlobalService global;
    QStringList statuses;
};
} // namespace

TEST_F(CoreServiceTest, InitPreparesTheFoldersAndOpensTheCore) {
    auto service = makeService();
    const QDir support(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    EXPECT_TRUE(support.exists("Working"));
    EXPECT_TRUE(support.exists("Tmp"));
    EXPECT_FALSE(support.exists("Core")) << "the core creates its own base folder";
    EXPECT_EQ(service->baseDir(), support.filePath("Core"));
    EXPECT_TRUE(service->hasLibrary());
}

TEST_F(CoreServiceTest, StartWithoutAConfigurationDoesNotCallTheCore) {
    auto service = makeService();
    // Neither an unset configuration nor an empty one calls the core: both starts return false,
    // and no status message arrives.
    EXPECT_FALSE(runSync(service->start()));
    runSync(CacheUtils::setCurrentConfig(""));
    EXPECT_FALSE(runSync(service->start()));
    QCoreApplication::processEvents();
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_EQ(global.connectionStatus.value(), "Stopped");
}

TEST_F(CoreServiceTest, StartThenStopFollowsTheCoresStatusInOrder) {
    auto service = makeService();
    runSync(CacheUtils::setCurrentConfig(minimalConfig()));
    ASSERT_TRUE(runSync(service->start()));
    EXPECT_EQ(global.connectionStatus.value(), "Started") << "set before the core's own messages arrive";
    EXPECT_TRUE(global.isConnected.value());
    // Waits for the core's own Starting and Started messages before stopping.
    ASSERT_TRUE(waitUntil([&] { return statuses.size() >= 2; }));

    EXPECT_TRUE(service->stopCore());
    ASSERT_TRUE(waitUntil([&] { return statuses.size() >= 4; }));
    EXPECT_EQ(statuses, (QStringList{"Starting", "Started", "Stopping", "Stopped"}));
}

TEST_F(CoreServiceTest, RefusedConfigurationIsAFailedStart) {
    auto service = makeService();
    // The core refuses this configuration because the listen port is a string.
    runSync(CacheUtils::setCurrentConfig(R"({"inbounds": [{"type": "mixed", "listen_port": "x"}]})"));
    EXPECT_FALSE(runSync(service->start()));
    EXPECT_FALSE(global.isConnected.value());
}

TEST_F(CoreServiceTest, MissingLibraryFailsEveryCallWithNotInitialised) {
    auto service = makeService("libcore-that-does-not-exist.so");
    EXPECT_FALSE(service->hasLibrary());
    runSync(CacheUtils::setCurrentConfig(minimalConfig()));
    // Without a library, start, stopCore and stop each throw LibraryNotInitialisedError.
    EXPECT_THROW(runSync(service->start()), LibraryNotInitialisedError);
    EXPECT_THROW(service->stopCore(), LibraryNotInitialisedError);
    EXPECT_THROW(runSync(service->stop()), LibraryNotInitialisedError);
}

TEST_F(CoreServiceTest, ClearingTheSystemProxyAlwaysEndsStopped) {
    struct Case {
        const char *name;
        std::function<QByteArray(const QByteArray &)> host; // empty: no handler
    };
    // Builds a host handler that answers every call with the given successful result.
    const auto replying = [](MethodResult result) {
        return [result](const QByteArray &) { return StandardCodec::encodeSuccessEnvelope(result.value); };
    };
    // Whatever the host does, including having no handler or returning an error, clearing must end
    // Stopped and disconnected, with exactly one status notification.
    const Case cases[] = {
        {"no host handler", {}},
        {"host replies false", replying(MethodResult::success(false))},
        {"host replies true", replying(MethodResult::success(true))},
        {"host replies an error", [](const QByteArray &) { return StandardCodec::encodeErrorEnvelope("E", "broken", {}); }},
    };
    auto service = makeService();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BinaryMessenger::instance().setMessageHandler("com.brenvale.system_proxy", c.host);
        // Marks the service as connected so each clear starts from the connected state.
        service->setSystemProxy();
        ASSERT_TRUE(global.isConnected.value());
        int notified = 0;
        QObject scope;
        global.connectionStatus.subscribe(&scope, [&](const QString &) { ++notified; });
        runSync(service->clearSystemProxy());
        EXPECT_FALSE(global.isConnected.value());
        EXPECT_EQ(global.connectionStatus.value(), "Stopped");
        EXPECT_EQ(notified, 1);
    }
}

TEST_F(CoreServiceTest, HostReceivesTheClearRequestArguments) {
    QVariant received;
    MethodChannel host("com.brenvale.system_proxy");
    // Records the arguments of the last call. It answers true only to setSystemProxy.
    host.setMethodCallHandler([&](const MethodCall &call) {
        received = call.arguments;
        return MethodResult::success(call.method == "setSystemProxy");
    });
    auto service = makeService();
    EXPECT_TRUE(runSync(service->setProxy()));
    const QVariantMap args = received.toMap();
    EXPECT_EQ(args.value("host"), "127.0.0.1");
    EXPECT_EQ(args.value("port").toLongLong(), 13566);
    EXPECT_EQ(args.value("isOpen"), false);
}

TEST_F(CoreServiceTest, StopReturnsOneSecondAfterClearing) {
    VirtualClock &clock = useVirtualClock();
    auto service = makeService();
    bool done = false;
    auto stopping = [](CoreService *core, bool *finished) -> QCoro::Task<> {
        co_await core->stop();
        *finished = true;
    }(service.get(), &done);
    // Stop has set the status to Stopped and left a timer pending on the virtual clock.
    ASSERT_TRUE(waitUntil([&] { return global.connectionStatus.value() == "Stopped" && clock.pending() > 0; }));
    // At 999 ms the stop has not returned; 1 ms more lets it complete.
    clock.advance(std::chrono::milliseconds(999));
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(waitUntil([&] { return done; }));
}

TEST_F(CoreServiceTest, DesktopWithoutProxySettingsIsReportedOnce) {
    const QByteArray noTool = (home() + "/no-such-gsettings").toUtf8();
    // The gsettings path is pointed at a file that does not exist and the desktop variable is
    // removed, so the fallback has no desktop proxy settings to use.
    qputenv("OSTREL_GSETTINGS", noTool);
    qunsetenv("XDG_CURRENT_DESKTOP");
    auto service = makeService();
    CapturedStderr log;
    runSync(service->clearSystemProxy());
    runSync(service->clearSystemProxy());
    const std::string logged = log.finish();
    qunsetenv("OSTREL_GSETTINGS");
    const auto first = logged.find("cleanSystemProxy fallback failed: desktop proxy settings are not available");
    ASSERT_NE(first, std::string::npos) << logged;
    // A search from just after the first message finds no second one, so two clears log the
    // failure only once.
    EXPECT_EQ(logged.find("cleanSystemProxy fallback failed", first + 1), std::string::npos) << logged;
}
