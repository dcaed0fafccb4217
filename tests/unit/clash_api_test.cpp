/*
 * Tests the client for the core's controller API against FakeHttpServer: delay tests, outbound
 * selection with retries, the traffic stream, and rate texts. The base URL points at the fake
 * controller. A GlobalService is registered because the delay test reads its connection flag,
 * writes its delay map, and posts on its event bus.
 */
#include "app_test_env.h"
#include "fake_http_server.h"

#include "engine/clock.h"
#include "engine/registry.h"
#include "service/clash_api_servier.h"
#include "service/global_service.h"

#include <QNetworkReply>

namespace {
class ClashApiTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        registerPlugins();
        ClashApiService::setBaseUrlForTesting(QString::fromStdString(controller.baseUrl()));
        global = &ServiceRegistry::instance().put(std::make_unique<GlobalService>());
    }
    void TearDown() override {
        ClashApiService::setBaseUrlForTesting({});
        AppTest::TearDown();
    }
    FakeHttpServer controller;
    GlobalService *global = nullptr;
};
} // namespace

TEST_F(ClashApiTest, DelayTestStoresTenthsAndSkipsWhenDisconnected) {
    // The reply is in milliseconds, while the map holds tenths by integer division: 250 gives 25,
    // 9 gives 0, 1999 gives 199.
    controller.on("GET", "/group/select/delay", FakeHttpServer::Reply{200, R"({"HK-auto":250,"SG-auto":9,"JP-auto":1999})"});
    // US-auto is absent from the reply and keeps 40. HK-auto's 1 is overwritten by 25, so a test
    // merges into the map rather than replacing it.
    global->nodeDelays.set({{"US-auto", 40}, {"HK-auto", 1}});
    int events = 0;
    global->eventBus.on<UpdateDelayEvent>(global, [&](const UpdateDelayEvent &) { ++events; });

    // While disconnected the call returns an empty object without sending anything.
    EXPECT_EQ(runSync(ClashApiService::urlTest()), Json::object());
    EXPECT_TRUE(controller.requests().empty()) << "no request while disconnected";

    global->isConnected.set(true);
    const Json reply = runSync(ClashApiService::urlTest());
    EXPECT_EQ(reply["HK-auto"], 250);
    const QMap<QString, int> expected{{"US-auto", 40}, {"HK-auto", 25}, {"SG-auto", 0}, {"JP-auto", 199}};
    EXPECT_EQ(global->nodeDelays.value(), expected);
    // One event for the one successful test. The skipped and failed calls post none.
    EXPECT_EQ(events, 1);
    const auto sent = controller.requests("/group/select/delay");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].query.find("timeout=5000"), std::string::npos);
    // %2F is an encoded slash, so the test address travels URL-encoded in the query.
    EXPECT_NE(sent[0].query.find("%2Fgenerate_204"), std::string::npos) << sent[0].query;

    // Both an error status and a 200 whose body is not an object count as failures: each returns
    // an empty object and leaves the map alone.
    for (const FakeHttpServer::Reply &bad : {FakeHttpServer::Reply{503, R"({"message":"x"})"}, FakeHttpServer::Reply{200, "[1]"}}) {
        controller.on("GET", "/group/select/delay", bad);
        EXPECT_EQ(runSync(ClashApiService::urlTest()), Json::object());
        EXPECT_EQ(global->nodeDelays.value(), expected) << "a failed test keeps the map";
    }
}

TEST_F(ClashApiTest, SelectionRetriesFiveTimesTwoSecondsApart) {
    // 204 with an empty body is a successful selection, so the first call returns true without
    // retrying.
    controller.on("PUT", "/proxies/select", FakeHttpServer::Reply{204, "", "text/plain"});
    EXPECT_TRUE(runSync(ClashApiService::changeSelect("HK-auto")));
    EXPECT_EQ(controller.requests("/proxies/select")[0].body, R"({"name":"HK-auto"})");

    // The virtual clock is installed only now, so the successful call above ran on real time
    // without waiting.
    VirtualClock &clock = useVirtualClock();
    controller.clearRequests();
    controller.on("PUT", "/proxies/select", FakeHttpServer::Reply{400, R"({"message":"Selector update error: not found"})"});
    std::optional<bool> result;
    auto pending = [](std::optional<bool> *outcome) -> QCoro::Task<> {
        *outcome = co_await ClashApiService::changeSelect("XX-auto");
    }(&result);
    // Five attempts, with a two-second wait after each of the first four only. At 1999 ms no new
    // request has gone out; one more millisecond releases it. After the fifth refusal the result
    // is false.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        ASSERT_TRUE(waitUntil([&] { return controller.requests().size() == size_t(attempt); })) << attempt;
        if (attempt < 5) {
            ASSERT_TRUE(waitUntil([&] { return clock.pending() > 0; }));
            clock.advance(std::chrono::milliseconds(1999));
            EXPECT_EQ(controller.requests().size(), size_t(attempt)) << "waits the full 2 s";
            clock.advance(std::chrono::milliseconds(1));
        }
    }
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
}

TEST_F(ClashApiTest, TrafficStreamFormatsRatesAndDropsBadChunks) {
    controller.on("GET", "/traffic",
                  FakeHttpServer::Reply{200, "{\"up\":1536,\"down\":0}\nnot json\n{\"up\":\"x\"}\n{\"up\":0,\"down\":1048576000}\n"});
    QList<QPair<QString, QString>> rates;
    QNetworkReply *stream = runSync(ClashApiService::fetchTrafficStream([&](const QString &up, const QString &down) {
        rates.append({up, down});
    }));
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(waitUntil([&] { return rates.size() == 2; }));
    // 1536 / 1024 gives 1.5, and 0 still shows one decimal.
    EXPECT_EQ(rates[0], qMakePair(QString("1.5 k/s"), QString("0.0 k/s")));
    EXPECT_EQ(rates[1], qMakePair(QString("0.0 k/s"), QString("1000.0 m/s")));

    ClashApiService::setBaseUrlForTesting("http://127.0.0.1:9");
    // A stream that cannot be opened gives nullptr, not a reply object.
    EXPECT_EQ(runSync(ClashApiService::fetchTrafficStream([](const QString &, const QString &) {})), nullptr);
}

TEST(ClashApiRates, DisplayTexts) {
    // Traced: up to 1024000 (1000 × 1024) shows bytes/1024 in k/s, so 1536 gives 1.5. Above that
    // it shows bytes/1048576 in m/s, so 5242880 gives 5.0 and 1024001 rounds to 1.0. Above
    // 1048576000 it switches to GB.
    const std::pair<qint64, const char *> cases[] = {
        {0, "0.0 k/s"},           {1536, "1.5 k/s"},          {1024000, "1000.0 k/s"},      {1024001, "1.0 m/s"},
        {5242880, "5.0 m/s"},     {1048576000, "1000.0 m/s"}, {1049624576, "1.0 GB"},
    };
    for (const auto &[bytes, text] : cases) EXPECT_EQ(ClashApiService::getKb(bytes), text) << bytes;
}
