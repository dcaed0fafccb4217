/*
 * Tests GeoDetector::detect, which asks four address-lookup providers in turn and keeps the first
 * answer carrying both an address and a country code, caching it as JSON under a preference key.
 * The fixture points all four provider URLs at a local FakeHttpServer, so each test controls every
 * reply. On teardown it restores the settings from the environment. Cases cover which key names
 * each provider's answer is read by, when a stored record is reused without asking, the result
 * when no provider is reachable, a two-second per-provider limit on a virtual clock, and GeoInfo's
 * own JSON form.
 */
#include "app_test_env.h"
#include "fake_http_server.h"
#include "local_endpoints.h"

#include "component/sp_util.h"
#include "engine/clock.h"
#include "settings.h"
#include "uitls/cache_utils.h"
#include "uitls/geo_detector.h"

using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {

Reply json(const std::string &body) { return Reply{200, body, "application/json", {}}; }
Reply text(const std::string &body) { return Reply{200, body, "text/plain", {}}; }

class GeoDetectorTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        registerPlugins();
        runSync(SpUtil::getInstance());
        pointProvidersAt(server.baseUrl());
    }
    // Settings::override changes process-wide state, so the test URLs are replaced by the
    // environment's values before the next test runs.
    void TearDown() override {
        Settings::override(Settings::fromEnvironment());
        AppTest::TearDown();
    }

    // Each URL is the base plus a fixed path that must match a route registered in answer. A base
    // with nothing listening makes every provider fail to connect.
    static void pointProvidersAt(const std::string &base) {
        Settings settings = Settings::fromEnvironment();
        const QString b = QString::fromStdString(base);
        settings.geoIpapi = b + "/ipapi/json";
        settings.geoIpinfo = b + "/ipinfo/json";
        settings.geoIpapico = b + "/ipapico/json";
        settings.geoTrace = b + "/cdn-cgi/trace";
        Settings::override(settings);
    }

    // Every provider answers 404 unless given a reply.
    void answer(const Reply &ipapi, const Reply &ipinfo, const Reply &ipapico, const Reply &trace) {
        server.on("GET", "/ipapi/json", ipapi);
        server.on("GET", "/ipinfo/json", ipinfo);
        server.on("GET", "/ipapico/json", ipapico);
        server.on("GET", "/cdn-cgi/trace", trace);
    }

    // Both helpers use the same preference key that detect reads and writes. stored gives nullopt
    // when nothing is saved.
    static void store(const QString &cached) { runSync(SpUtil::setData(PrefKey::cachedGeoInfo, cached)); }
    static std::optional<QString> stored() { return SpUtil::getData<QString>(PrefKey::cachedGeoInfo); }

    FakeHttpServer server;
};

// A 404 with a well-formed JSON body, so a provider given it fails on the status rather than on a
// bad body.
const Reply notFound{404, R"({"message":"not found"})", "application/json", {}};

// Assigns to out only once detect has finished. The caller can therefore keep stepping the virtual
// clock and poll out while the coroutine is suspended.
QCoro::Task<> detectInto(std::optional<GeoInfo> *out) { *out = co_await GeoDetector::detect(true); }
} // namespace

TEST_F(GeoDetectorTest, ProvidersAreAskedInTurnUntilOneGivesAddressAndCountry) {
    struct Case {
        const char *name;
        Reply ipapi, ipinfo, ipapico, trace;
        GeoInfo expected;
        size_t requests;
    };
    // The request count is how many providers were asked before one succeeded. In the third case
    // the first provider's country is a number and the second body is an array, so the third
    // provider answers after 3 requests. The trace answer yields the ISP "Cloudflare" although its
    // body has no such field.
    const Case cases[] = {
        {"IP-API answers with its own keys",
         json(R"({"status":"success","query":"198.51.100.4","countryCode":"DE","isp":"Example Net"})"), notFound,
         notFound, notFound, {"198.51.100.4", "DE", "Example Net"}, 1},
        {"IP-API without a country, IPinfo reads ip/country/org",
         json(R"({"query":"198.51.100.4","countryCode":""})"),
         json(R"({"ip":"198.51.100.5","country":"US","org":"AS64500 Example"})"), notFound, notFound,
         {"198.51.100.5", "US", "AS64500 Example"}, 2},
        {"a non-text value and a body that is not an object fail; a missing org reads empty",
         json(R"({"query":"198.51.100.4","countryCode":5,"isp":"x"})"), json(R"(["198.51.100.5"])"),
         json(R"({"ip":"198.51.100.6","country":"CN"})"), notFound, {"198.51.100.6", "CN", ""}, 3},
        {"null is not a text; HTML is not JSON; the trace page is split into name=value lines",
         json(R"({"query":null,"countryCode":"DE"})"), text("<html>rate limited</html>"), Reply{500, "{}", "application/json", {}},
         text("fl=12f\nh=www.example\nip=203.0.113.7\nts=1.5\nloc=JP\nuag=a=b\n"), {"203.0.113.7", "JP", "Cloudflare"}, 4},
        {"a trace without loc counts as failed", notFound, notFound, notFound, text("ip=203.0.113.7\nloc\n"), {}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the cached record and the server's request log, so each case's stored value and
        // request count come only from its own run.
        runSync(SpUtil::remove(PrefKey::cachedGeoInfo));
        server.clearRequests();
        answer(c.ipapi, c.ipinfo, c.ipapico, c.trace);

        const GeoInfo info = runSync(GeoDetector::detect(true));
        EXPECT_EQ(info.toString(), c.expected.toString());
        EXPECT_EQ(server.requests().size(), c.requests);
        // The last case ends with the empty record, which must leave the preference unset rather
        // than store empty fields.
        if (c.expected.isValid()) {
            EXPECT_EQ(stored(), jsonText(c.expected.toJson()));
        } else {
            EXPECT_FALSE(stored()) << "nothing usable is not stored";
        }
    }
}

TEST_F(GeoDetectorTest, StoredRecordIsUsedOnlyWhenValidAndNotForced) {
    answer(json(R"({"query":"198.51.100.4","countryCode":"DE","isp":"Fresh"})"), notFound, notFound, notFound);
    const GeoInfo fresh{"198.51.100.4", "DE", "Fresh"};
    const QString valid = R"({"ip":"203.0.113.9","countryCode":"CN","isp":"Stored"})";
    struct Case {
        const char *name;
        QString cached;
        bool force;
        GeoInfo expected;
    };
    const Case cases[] = {
        {"valid and not forced: no request", valid, false, {"203.0.113.9", "CN", "Stored"}},
        {"forced", valid, true, fresh},
        {"empty country", R"({"ip":"203.0.113.9","countryCode":"","isp":"Stored"})", false, fresh},
        {"missing country", R"({"ip":"203.0.113.9"})", false, fresh},
        {"country that is not a text", R"({"ip":"203.0.113.9","countryCode":86})", false, fresh},
        {"not JSON", "CN", false, fresh},
        {"not an object", R"(["203.0.113.9","CN"])", false, fresh},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store(c.cached);
        server.clearRequests();
        EXPECT_EQ(runSync(GeoDetector::detect(c.force)), c.expected);
        // Only the first case expects the stored record. Matching it therefore identifies the runs
        // where detect answered from the cache without asking any provider.
        const bool cacheUsed = c.expected == GeoInfo{"203.0.113.9", "CN", "Stored"};
        EXPECT_EQ(server.requests().size(), cacheUsed ? 0u : 1u);
        // When the cache is bypassed, the first provider's fresh answer overwrites the stored
        // text, including text that was not JSON at all.
        EXPECT_EQ(stored(), cacheUsed ? c.cached : jsonText(fresh.toJson()));
    }
}

TEST_F(GeoDetectorTest, NoProviderReachableGivesTheEmptyRecordAndKeepsTheStoredOne) {
    // The URLs point at a port taken from freePort, and the test expects every provider to fail
    // there.
    const auto port = freePort();
    pointProvidersAt("http://127.0.0.1:" + std::to_string(port));
    const QString previous = R"({"ip":"203.0.113.9","countryCode":"CN","isp":"Stored"})";
    store(previous);

    const GeoInfo info = runSync(GeoDetector::detect(true));
    EXPECT_EQ(info.toString(), "IP: , Country: , ISP: ");
    EXPECT_FALSE(info.isValid());
    // The failed forced detection leaves the earlier cached text as it was.
    EXPECT_EQ(stored(), previous);
}

TEST_F(GeoDetectorTest, SilentProviderIsSkippedAfterTwoSeconds) {
    VirtualClock &clock = useVirtualClock();
    SilentServer silent;
    overrideSetting(&Settings::geoIpapi, silent.url("/json"));
    answer(notFound, json(R"({"ip":"198.51.100.5","country":"US","org":"On time"})"), notFound, notFound);

    std::optional<GeoInfo> result;
    auto running = detectInto(&result);
    // The first provider holds its request without replying. The check passes only if detect gives
    // up on it at the two-second mark of the virtual clock and still obtains the second provider's
    // answer.
    ASSERT_TRUE(givesUpAt(clock, silent, 2s, [&] { return result.has_value(); }));

    EXPECT_EQ(*result, (GeoInfo{"198.51.100.5", "US", "On time"}));
    EXPECT_EQ(stored(), jsonText(result->toJson()));
}

// toJson writes the keys in the order ip, countryCode, isp. fromJson turns an empty object into
// the empty record but throws std::invalid_argument when a value is not a string.
TEST(GeoInfoTest, JsonFormKeepsItsKeysAndRefusesNonTexts) {
    const GeoInfo info{"203.0.113.7", "JP", "Cloudflare"};
    EXPECT_EQ(jsonText(info.toJson()), R"({"ip":"203.0.113.7","countryCode":"JP","isp":"Cloudflare"})");
    EXPECT_EQ(GeoInfo::fromJson(info.toJson()), info);
    EXPECT_EQ(GeoInfo::fromJson(Json::object()), GeoInfo{});
    EXPECT_THROW(GeoInfo::fromJson(Json{{"ip", 1}}), std::invalid_argument);
    EXPECT_EQ(info.toString(), "IP: 203.0.113.7, Country: JP, ISP: Cloudflare");
}
