/*
 * Tests how the proxy node controller obtains, decodes and caches its node catalogue, and how it
 * turns a catalogue into the stored configuration. A catalogue arrives as an envelope holding
 * Base64 ciphertext and an iv, decrypts to a JSON array of nodes, and each node's c_json arrives
 * as text that is parsed into an object. The reader and cipher tests call static decoders
 * directly. The CatalogueTest fixture runs the controller against a fake HTTP server, storing a
 * location record that picks the mainland or global source path. Each fixture test starts from a
 * controller that caches one node titled "old", so results can tell a kept cache from an emptied
 * or replaced one.
 */
#include "service_test_env.h"
#include "local_endpoints.h"

#include "catalogue_cipher.h"
#include "component/sp_util.h"
#include "engine/clock.h"
#include "engine/loading_overlay.h"
#include "engine/registry.h"
#include "model/catalogue_reader.h"
#include "service/global_service.h"
#include "service/proxy_node_controller.h"
#include "service/user_controller.h"
#include "settings.h"
#include "uitls/cache_utils.h"
#include "uitls/cryto_utils.h"

#include <functional>

using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {
// Encrypted once with the openssl command line under the default catalogue key.
constexpr auto fixtureIv = "N9QQx1iepgObRQqPoXJb3g==";
// Base64 ciphertext that decryptAES with fixtureIv must turn back into fixturePlain exactly, as
// the first cipher test asserts.
constexpr auto fixtureEncrypted =
    "cPtnCT/aSzaXrLLAYyCo5tC68MgOIwW0rVydnY6GI0/RGglXL98YnSIBURSGrk0O+aTmwD8KoawgVoulMUIN7ZrNuxiRe2uy6LtF"
    "nEpxrdn2dKVa+LAkn612BqkUhl3KPuQS4UyJUkZR7sd18SJA9fXNdASacW5uwax9RN0r06ZAWBZ6QKytBBPaNTIK2Ce99wyrR/ly"
    "TWuL8PVT7eSX6eg0Hg3OfNywl2C8kqTK7tcHsMpJtR0gLZC54jcTTH3dimVhaEltphcXbBVV9APV/c8oWtTqKsnAj4bk3imUiTCm"
    "ZJypdyEYyca6r47Njwzg5HtnjuzmoZctNe0OHkbSFo80QPHdbIcNpNhFnNudVr6ZaEohxPPZs2rB7fWhqHJw7VqhTdYibAWzc4bW"
    "oABEMJ3IaenL3IY5PLn/hT2WZBExN8zcXpBQMxHP+C9Sezoekoy+5gAJbMaQjesfi58WpS6NDnt+1AwbuLmd4lnDpgYaUAghg7HM"
    "uayGmZVHZjXt8yxLX1mnBGldU2/glDSi+HhLe+BAZUiQnn9W6c4rAi0kFY7e3v9e0XMOXIdAhLFtf/v2fRuy0YO+JcVJ/eGPQNoI"
    "n1WwdXVTQGS0QhH8WQ6HysuxVBi9Hgq01qouldciHbRbWp6aRQ5WX1rI3VSJNLVx64o4rt0mdQsUzTT3G5aoLoJbW5xvwUPmxbSe"
    "swRd0SEKe6UYcFU2yVMkURiEMdYmov3pUrY1RO8Of8rCuKFmJ6Yjwb4CtA0mKpEfxek7vdLxkqTgeA9feVa6YJ2Wo4dcPRRmg7n4"
    "OWZAmPTZMW0BJflsi0nu2AeSRyb1VCQGUP0jQuxnHCf+nlqFZ4F8opRy5IIZxS26XAjnI79KgrFRjdSKaPHYqdK9YD2Y1KN9ElsW"
    "vH47dMK8ITGcM/NstD41zIUgpwPtoURYLzSmSDnTLM/TpWVeL6CZ8/E+2ey4sHhtNN8M8cBIkRV7Zgb12bft2RJx/4cDiR4g4T/X"
    "FZWmsfKeRyyYxeqkWHj4k1d0kL9ESr4diNkhybihNNjwd7bC5XNh2cK+UurrVpLA8nIotYJ2bGpN2NHmrfHsGIwxUAppVd5VSG7b"
    "4QxXV3qQsJmZiYLZYHcCVqz6M+XOwUqHjWiswfsJLbbGIvOGkY9T";
// Four nodes, each with its definition in c_json as escaped JSON text; the third has state 0 and
// the fourth has no state key at all, which the decoding test uses to check that an absent key
// stays absent.
constexpr auto fixturePlain = R"json([{"id":11,"title":"香港-01","c_json":"{\"tag\":\"香港-01\",\"type\":\"shadowsocks\",\"server\":\"127.0.0.1\",\"server_port\":18388,\"method\":\"aes-256-gcm\",\"password\":\"e3b91d05-7a4c-4f18-b2d6-95c0a7f3e81d\"}","state":1,"source":"HK"},{"id":12,"title":"日本-01","c_json":"{\"tag\":\"日本-01\",\"type\":\"hysteria2\",\"server\":\"127.0.0.1\",\"server_port\":18443,\"password\":\"e3b91d05-7a4c-4f18-b2d6-95c0a7f3e81d\",\"up_mbps\":100,\"down_mbps\":100}","state":1,"source":"JP"},{"id":13,"title":"香港-02","c_json":"{\"tag\":\"香港-02\",\"type\":\"socks\",\"server\":\"127.0.0.1\",\"server_port\":11080}","state":0,"source":"HK"},{"id":14,"title":"新加坡-01","c_json":"{\"tag\":\"新加坡-01\",\"type\":\"hysteria2\",\"server\":\"127.0.0.1\",\"server_port\":18444,\"password\":\"e3b91d05-7a4c-4f18-b2d6-95c0a7f3e81d\"}","source":"SG"}])json";
// The titles of fixturePlain in array order, the expected result of any successful fetch of the
// fixture.
const QStringList fixtureTitles{"香港-01", "日本-01", "香港-02", "新加坡-01"};

// The envelope shape the mirror serves: an object with "encrypted" and "iv" text fields.
Json fixtureEnvelope() { return {{"encrypted", fixtureEncrypted}, {"iv", fixtureIv}}; }

QStringList titles(const QList<ProxyNode> &nodes) {
    QStringList list;
    for (const ProxyNode &node : nodes) list.append(node.title.value_or("<none>"));
    return list;
}

// Every reply is labelled text/plain, including JSON ones, and the status defaults to 200, so only
// failure cases pass one.
Reply body(const std::string &text, int status = 200) { return Reply{status, text, "text/plain", {}}; }
Reply jsonBody(const Json &json) { return body(json.dump()); }

// A catalogue of one node with this title, encrypted at run time.
Json oneNodeCatalogue(const std::string &title) {
    // The definition is dumped to text, matching how c_json arrives in the fixture, and the node
    // has no state key.
    const Json node = {{"id", 1}, {"title", title}, {"c_json", Json{{"tag", title}, {"type", "direct"}}.dump()}, {"source", "HK"}};
    return catalogue_cipher::envelope(Json::array({node}).dump());
}


// A plain substring search, so a log line counts as present if it appears anywhere in the captured
// output, prefixes and all.
bool logged(const std::string &log, const std::string &line) { return log.find(line) != std::string::npos; }

// Stores the fetch's result through out only once the forced fetch ends, so a test can start it
// without blocking and poll out until it has a value.
QCoro::Task<> fetchInto(ProxyNodeController *controller, std::optional<QList<ProxyNode>> *out) {
    *out = co_await controller->fetchProxyInfo(true);
}

class CatalogueTest : public ServiceTest {
protected:
    void SetUp() override {
        // The base environment is set up first, since the steps below use its fake server and
        // settings.
        ServiceTest::SetUp();
        // Opens the preference store, which locate writes the location record into.
        runSync(SpUtil::getInstance());
        ServiceRegistry::instance().put(std::make_unique<GlobalService>());
        Settings settings = Settings::get();
        // Points the global mirror at the fake server's /mirror path, which each test answers
        // differently.
        settings.mirrorUrl = QString::fromStdString(mirrorUrl());
        // Location comes from the stored record; a provider is never reached.
        const QString nowhere = QStringLiteral("http://127.0.0.1:%1/json").arg(freePort());
        settings.geoIpapi = settings.geoIpinfo = settings.geoIpapico = settings.geoTrace = nowhere;
        Settings::override(settings);
        // Defaults to a non-mainland country, so the global mirror path is taken unless a case
        // calls locate with "CN".
        locate("US");
        // Starts with no notice shown, so noticeShown reflects only what the test's own fetch did.
        LoadingOverlay::instance().dismiss();
    }
    void TearDown() override {
        // Clears any notice a test left so it cannot carry into the next test.
        LoadingOverlay::instance().dismiss();
        ServiceTest::TearDown();
    }

    std::string mirrorUrl() const { return server.baseUrl() + "/mirror"; }
    static void locate(const char *country) {
        const Json record = {{"ip", "203.0.113.1"}, {"countryCode", country}, {"isp", ""}};
        runSync(SpUtil::setData(PrefKey::cachedGeoInfo, jsonText(record)));
    }
    // A notice counts as shown only when the overlay's current error is exactly this text.
    static bool noticeShown() { return LoadingOverlay::instance().currentError() == "Net Error, Try Again"; }

    // Seeded with one node titled "old", so a test can see whether a fetch kept, emptied or
    // replaced the cache.
    ProxyNodeController controller{{ProxyNode{{}, QStringLiteral("old"), {}, {}, {}}}};
};
} // namespace

TEST(CatalogueCipherTest, IndependentlyEncryptedCatalogueDecryptsToItsNodes) {
    // Checks the fixture against the decryption routine directly, so the decoding asserts below
    // rest on a ciphertext made outside this code.
    EXPECT_EQ(CrytoUtils::decryptAES(fixtureEncrypted, fixtureIv), QString::fromUtf8(fixturePlain));

    const QList<ProxyNode> nodes = ProxyNodeController::decodeCatalogue(fixtureEnvelope());
    ASSERT_EQ(titles(nodes), fixtureTitles);
    const ProxyNode &japan = nodes[1];
    EXPECT_EQ(japan.id, 12);
    EXPECT_EQ(japan.state, 1);
    EXPECT_EQ(japan.source, "JP");
    // c_json must be a parsed object, not the escaped text the catalogue carries.
    ASSERT_TRUE(japan.c_json && japan.c_json->is_object()) << "c_json arrives as text and is decoded";
    EXPECT_EQ(japan.c_json->at("type"), "hysteria2");
    EXPECT_FALSE(nodes[3].state) << "an absent key stays absent";
    // Builds the expected output by taking the second node from the plaintext and replacing its
    // c_json text with the parsed object, so toJson must reproduce the input keys in the same
    // order.
    Json written = Json::parse(fixturePlain)[1];
    written["c_json"] = Json::parse(written["c_json"].get<std::string>());
    EXPECT_EQ(japan.toJson().dump(), written.dump()) << "the same keys in the same order, c_json as an object";
}

TEST(CatalogueCipherTest, MalformedUtf8IsReplacedNotRefused) {
    // The literal is split after \xfe so that b is not read as part of that hex escape; the two
    // invalid bytes 0xFF and 0xFE sit inside the title.
    const auto nodes = ProxyNodeController::decodeCatalogue(catalogue_cipher::envelope("[{\"title\":\"a\xff\xfe" "b\"}]"));
    ASSERT_EQ(nodes.size(), 1);
    // Each invalid byte becomes one U+FFFD and the node is kept, so this title has two replacement
    // characters between a and b.
    EXPECT_EQ(*nodes[0].title, QStringLiteral("a\uFFFD\uFFFDb"));
}

// The fast reader against the JSON library on catalogues that stray from the usual shape: same nodes,
// or an error where the library has one. A definition's kept text always writes back unchanged.
TEST(CatalogueReaderTest, ReadsEveryCatalogueAsTheJsonLibraryDoes) {
    // Covers duplicate and null keys, unknown keys, numbers beyond 64-bit range, an integer
    // written as 1.0, a non-text title, c_json that is not an object or not JSON, non-array tops,
    // trailing text, a byte-order mark, surrogate escapes and an empty array.
    const char *catalogues[] = {
        R"([{"id":1,"title":"a","c_json":"{\"tag\":\"a\",\"type\":\"direct\"}","state":0,"source":"HK"}])",
        R"([{"title":"a","title":null,"source":"HK","source":"JP","id":null,"extra":[1,{"x":2.5}]}])",
        R"([{"c_json":"{\"a\":1,\"a\":2}"},{"c_json":"{\"n\":1.5e3,\"big\":18446744073709551616}"},{"c_json":" {\"s\" : \"\\u00e9\\/\"} "}])",
        R"([{"c_json":"{\"k\":-0,\"m\":-9223372036854775808,\"u\":18446744073709551615,\"e\":{},\"l\":[]}"}])",
        R"([{"c_json":"{\"x\":1}","c_json":"{\"x\":2}"},{"c_json":"{","c_json":"{\"y\":[true,false,null]}"}])",
        R"([{"id":9223372036854775808}])",
        R"([{"id":1.0}])",
        R"([{"title":5}])",
        R"([{"c_json":"[1]"}])",
        R"([{"c_json":"[1.5]"}])",
        R"([{"c_json":"{"}])",
        R"([{"c_json":{"tag":"a"}}])",
        R"([1])",
        R"({"title":"a"})",
        R"([] x)",
        "\xEF\xBB\xBF[{\"title\":\"bom\"}]",
        R"([{"title":"\ud83d\ude00 \u9999"},{"title":"\ud800"}])",
        R"([])",
    };
    // Turns one reader's result into a comparable string: one dump per node, each followed by a
    // newline, or "refused" if any std::exception escapes, so both readers must refuse the same
    // catalogues.
    const auto outcome = [](const std::function<QList<ProxyNode>()> &read) {
        try {
            std::string nodes;
            for (const ProxyNode &node : read()) {
                nodes += node.toJson().dump() + "\n";
                // Where a reader keeps c_json's original text, that text must equal the dump of
                // the parsed object, so writing the text back cannot differ from writing the
                // object.
                if (node.c_jsonText) {
                    EXPECT_EQ(*node.c_jsonText, node.c_json->dump()) << "a kept text writes back unchanged";
                }
            }
            return nodes;
        } catch (const std::exception &) {
            return std::string("refused");
        }
    };
    for (const char *plain : catalogues) {
        SCOPED_TRACE(plain);
        // The reference reading: parse with the JSON library, require an array, and build each
        // node with fromJson, which throws on elements it refuses.
        const std::string byLibrary = outcome([&] {
            const Json array = Json::parse(plain);
            if (!array.is_array()) throw std::invalid_argument("not an array");
            QList<ProxyNode> nodes;
            for (const Json &element : array) nodes.append(ProxyNode::fromJson(element));
            return nodes;
        });
        // The fast reader must give exactly the same node dumps, or the same refusal, as the
        // library reading.
        EXPECT_EQ(outcome([&] { return CatalogueReader::read(QByteArray(plain)); }), byLibrary);
    }
}

TEST(CatalogueReaderTest, OnlyTextsTheLibraryWritesBackUnchangedCountAsCompact) {
    const std::pair<const char *, bool> cases[] = {
        {R"({"a":1,"b":[true,false,null],"c":{"d":"e\"\\\n\t\b\f\r"},"e":-5,"f":""})", true},
        {R"({"a":1, "b":2})", false},
        {"{\"a\":1}\n", false},
        {R"({"a":1.5})", false},
        {R"({"a":1e3})", false},
        {R"({"a":-0})", false},
        {R"({"a":"\u00e9"})", false},
        {R"({"a":"\/"})", false},
        {R"({"a":"é世😀"})", true},
    };
    for (const auto &[text, compact] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(CatalogueReader::isCompactDump(text), compact);
        // For texts judged compact, confirms the judgement against the library itself.
        if (compact) {
            EXPECT_EQ(Json::parse(text).dump(), text);
        }
    }
}

TEST(CatalogueCipherTest, Md5IsThirtyTwoLowerCaseHexDigits) {
    // Compares against known digests, checking that the result is lower-case hex and that the
    // third input is hashed as its UTF-8 bytes.
    EXPECT_EQ(CrytoUtils::generateMd5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(CrytoUtils::generateMd5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(CrytoUtils::generateMd5("香港"), "aa8f3faa64ff47b0ce9a76682bde924c") << "UTF-8 bytes";
}

TEST_F(CatalogueTest, GarbageAtAnyLayerEmptiesTheCacheWithoutCrashing) {
    // Builds an envelope from any JSON values, so the cases can give the iv or ciphertext the
    // wrong type or content.
    const auto envelopeWith = [](const Json &encrypted, const Json &iv) { return Json{{"encrypted", encrypted}, {"iv", iv}}; };
    // Encrypts chosen plaintext under the catalogue key, so these cases get past decryption and
    // fail only at the JSON layers.
    const auto encryptedPlain = [](const std::string &plain) { return catalogue_cipher::envelope(plain).dump(); };
    // The raw ciphertext bytes, so the cases can damage them before encoding them again.
    const std::string cipher = QByteArray::fromBase64(fixtureEncrypted).toStdString();
    std::string flippedLast = cipher;
    // XOR with 0x5a changes the final byte, corrupting the last cipher block while keeping the
    // length.
    flippedLast.back() = static_cast<char>(flippedLast.back() ^ 0x5a);
    using catalogue_cipher::base64;
    struct Case {
        const char *name;
        std::string mirrorBody;
    };
    // Cases run from the outer layer inward: envelope JSON, envelope fields, Base64, iv length and
    // value, ciphertext integrity, then the plaintext array, its nodes and their c_json.
    const Case cases[] = {
        {"envelope is not JSON", "<html>busy</html>"},
        {"envelope is an array", "[]"},
        {"envelope without iv", Json{{"encrypted", fixtureEncrypted}}.dump()},
        {"iv is not a text", envelopeWith(fixtureEncrypted, 16).dump()},
        {"encrypted is not Base64", envelopeWith("not*base64", fixtureIv).dump()},
        {"iv of 8 bytes", envelopeWith(fixtureEncrypted, base64("12345678")).dump()},
        {"wrong iv", envelopeWith(fixtureEncrypted, base64(std::string(16, '\0'))).dump()},
        {"corrupted last block", envelopeWith(base64(flippedLast), fixtureIv).dump()},
        {"truncated ciphertext", envelopeWith(base64(cipher.substr(0, cipher.size() - 5)), fixtureIv).dump()},
        {"plaintext is not JSON", encryptedPlain("nodes")},
        {"plaintext is an object", encryptedPlain(R"({"title":"a"})")},
        {"node is not an object", encryptedPlain("[1]")},
        {"node title is a number", encryptedPlain(R"([{"title":5}])")},
        {"c_json is not JSON", encryptedPlain(R"([{"title":"a","c_json":"{"}])")},
        {"c_json is not an object", encryptedPlain(R"([{"title":"a","c_json":"[1]"}])")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.on("GET", "/mirror", body(c.mirrorBody));
        // A fresh controller for each case, seeded with "old", so each case shows that its own
        // failure emptied the cache.
        ProxyNodeController fresh{{ProxyNode{{}, QStringLiteral("old"), {}, {}, {}}}};
        CapturedStderr log;
        // Every case must end with an empty result and an emptied cache, and log the failure line.
        EXPECT_TRUE(runSync(fresh.fetchProxyInfo(true)).isEmpty());
        EXPECT_TRUE(fresh.nodes().isEmpty());
        EXPECT_TRUE(logged(log.finish(), "DEBUG loading fail: "));
    }
    // No garbage mirror body fell back to the service: the service catalogue path was never
    // requested in any case.
    EXPECT_TRUE(calls("/v2/proxy_all").empty());
}

TEST_F(CatalogueTest, SourcesAreTriedInTheirOrderAndConditions) {
    // Which source supplied the returned nodes; Nothing means the result is empty.
    enum class Got { Nothing, Mirror, MainlandMirror, Service };
    // What happens to the cached "old" node: kept as it was, emptied, or replaced by the returned
    // nodes.
    enum class Cache { Kept, Emptied, Replaced };
    const std::string mainlandMirror = server.baseUrl() + "/cn";
    const Reply mirrorCatalogue = jsonBody(fixtureEnvelope());
    const Reply mainlandCatalogue = jsonBody(oneNodeCatalogue("mainland-mirror"));
    const Json serviceCatalogue = oneNodeCatalogue("service");
    // The service's answer shape, with code 0 and the catalogue envelope as data.
    const Reply serviceAnswers = envelope({{"code", 0}, {"data", serviceCatalogue}});
    // The mainland config call answers with the mainland mirror's address as data.
    const Reply addressGiven = envelope({{"code", 0}, {"data", mainlandMirror}});
    // An empty 410 for routes a case expects never to reach; if one were reached, the exact path
    // list would show it.
    const Reply unused = body("", 410);
    struct Case {
        const char *name;
        bool mainland;
        // Replies for the mainland config call, the mainland mirror, the global mirror and the
        // service catalogue, in that order.
        Reply configPath, cnMirror, mirror, proxyAll;
        Got got;
        Cache cache;
        // Every request the fake server must have seen, in order and with nothing else.
        std::vector<std::string> paths;
        std::vector<std::string> logs;
        bool notice = false;
    };
    // Mainland cases go through the config call first; an empty or refused address stops there
    // with the cache kept, while a failing mirror falls back to the service.
    const Case cases[] = {
        {"mainland: the mirror the service names answers", true, addressGiven, mainlandCatalogue, unused, unused,
         Got::MainlandMirror, Cache::Replaced, {"/v1/auth/get_config", "/cn"},
         {"INFO get config path: " + mainlandMirror, "DEBUG loading form ali cdn"}},
        {"mainland: empty mirror address", true, envelope({{"code", 0}, {"data", ""}}), unused, unused, serviceAnswers,
         Got::Nothing, Cache::Kept, {"/v1/auth/get_config"}, {}},
        {"mainland: the service refuses the address", true, envelope({{"code", 3}, {"message", "no"}}), unused, unused,
         serviceAnswers, Got::Nothing, Cache::Kept, {"/v1/auth/get_config"}, {}},
        {"mainland: mirror fails, the service answers", true, addressGiven, body("gone", 404), unused, serviceAnswers,
         Got::Service, Cache::Replaced, {"/v1/auth/get_config", "/cn", "/v2/proxy_all"},
         {"DEBUG loading form ali cdn", "DEBUG loading form server cdn"}},
        {"mainland: mirror body is not an object", true, addressGiven, body("[1,2]"), unused, serviceAnswers,
         Got::Service, Cache::Replaced, {"/v1/auth/get_config", "/cn", "/v2/proxy_all"}, {}},
        {"global mirror answers", false, unused, unused, mirrorCatalogue, serviceAnswers, Got::Mirror, Cache::Replaced,
         {"/mirror"}, {"DEBUG loading form cp cdn"}},
        {"global mirror 204 without an error: the service is asked", false, unused, unused, body("", 204),
         serviceAnswers, Got::Service, Cache::Replaced, {"/mirror", "/v2/proxy_all"},
         {"DEBUG loading form cp cdn", "DEBUG loading form server cdn"}},
        {"global mirror envelope without keys", false, unused, unused, body("{}"), serviceAnswers, Got::Service,
         Cache::Replaced, {"/mirror", "/v2/proxy_all"}, {}},
        {"global mirror 500 ends the fetch", false, unused, unused, body("{}", 500), serviceAnswers, Got::Nothing,
         Cache::Emptied, {"/mirror"}, {"DEBUG loading fail: "}},
        {"global mirror body that is not JSON ends the fetch", false, unused, unused, body("<html>"), serviceAnswers,
         Got::Nothing, Cache::Emptied, {"/mirror"}, {"DEBUG loading fail: "}},
        {"every source empty", false, unused, unused, body("{}"), envelope({{"code", 0}}), Got::Nothing, Cache::Kept,
         {"/mirror", "/v2/proxy_all"}, {"DEBUG loading form server cdn"}, true},
        {"the service refuses", false, unused, unused, body("", 204), envelope({{"code", 2}, {"message", "busy"}}),
         Got::Nothing, Cache::Kept, {"/mirror", "/v2/proxy_all"}, {}, true},
        {"service data of the wrong kind", false, unused, unused, body("", 204), envelope({{"code", 0}, {"data", "x"}}),
         Got::Nothing, Cache::Emptied, {"/mirror", "/v2/proxy_all"}, {"DEBUG loading fail: "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the location record for this case, which chooses the mainland or global path.
        locate(c.mainland ? "CN" : "US");
        route("POST", "/v1/auth/get_config", c.configPath);
        route("GET", "/v2/proxy_all", c.proxyAll);
        server.on("GET", "/cn", c.cnMirror);
        server.on("GET", "/mirror", c.mirror);
        // Clears earlier cases' requests so paths() shows only this fetch.
        server.clearRequests();
        // Dismisses any notice an earlier case showed, since notice is checked per case.
        LoadingOverlay::instance().dismiss();
        ProxyNodeController fetcher{{ProxyNode{{}, QStringLiteral("old"), {}, {}, {}}}};

        CapturedStderr captured;
        const QList<ProxyNode> nodes = runSync(fetcher.fetchProxyInfo(true));
        const std::string log = captured.finish();

        // Maps the source to the titles it serves: the fixture's four, or the one title each
        // one-node catalogue carries.
        const QStringList expected = c.got == Got::Mirror           ? fixtureTitles
                                     : c.got == Got::MainlandMirror ? QStringList{"mainland-mirror"}
                                     : c.got == Got::Service        ? QStringList{"service"}
                                                                    : QStringList{};
        EXPECT_EQ(titles(nodes), expected);
        // A replaced cache must hold exactly the returned titles.
        const QStringList cache = c.cache == Cache::Kept ? QStringList{"old"} : c.cache == Cache::Emptied ? QStringList{} : expected;
        EXPECT_EQ(titles(fetcher.nodes()), cache);
        EXPECT_EQ(paths(), c.paths);
        // On failure, prints the expected line and the whole captured log.
        for (const std::string &line : c.logs) EXPECT_TRUE(logged(log, line)) << line << "\n" << log;
        EXPECT_EQ(noticeShown(), c.notice);
    }
}

TEST_F(CatalogueTest, GlobalMirrorSilentForThreeSecondsEndsTheFetch) {
    // Puts the controller's timers on a virtual clock, so the three-second limit passes without
    // real waiting.
    VirtualClock &clock = useVirtualClock();
    // A server the mirror request goes to that never answers.
    SilentServer silent;
    overrideSetting(&Settings::mirrorUrl, silent.url("/nodes"));
    // The service would answer, so reaching it would show up in the check below.
    route("GET", "/v2/proxy_all", envelope({{"code", 0}, {"data", oneNodeCatalogue("service")}}));

    std::optional<QList<ProxyNode>> result;
    // Starts the fetch without waiting; the coroutine fills result when it ends.
    auto running = fetchInto(&controller, &result);
    // Asserts the fetch ends when the virtual clock reaches three seconds and not before.
    ASSERT_TRUE(givesUpAt(clock, silent, 3s, [&] { return result.has_value(); }));

    EXPECT_TRUE(result->isEmpty());
    EXPECT_TRUE(controller.nodes().isEmpty()) << "a failing global mirror empties the cache";
    EXPECT_TRUE(calls("/v2/proxy_all").empty());
}

TEST_F(CatalogueTest, CachedListIsReturnedUnlessForcedOrEmpty) {
    server.on("GET", "/mirror", jsonBody(fixtureEnvelope()));
    // An unforced fetch with a non-empty cache returns the cache without any request.
    EXPECT_EQ(titles(runSync(controller.fetchProxyInfo())), QStringList{"old"});
    EXPECT_EQ(titles(controller.nodes()), QStringList{"old"}) << "reading the cache leaves it in place";
    EXPECT_TRUE(server.requests().empty());

    // Forcing fetches from the mirror even though the cache is full, and replaces it.
    EXPECT_EQ(titles(runSync(controller.fetchProxyInfo(true))), fixtureTitles);
    ProxyNodeController empty;
    // An unforced fetch on a controller with an empty cache still fetches.
    EXPECT_EQ(titles(runSync(empty.fetchProxyInfo())), fixtureTitles) << "an empty cache is fetched";
    // Exactly the two fetches above reached the mirror; the first call made none.
    EXPECT_EQ(server.requests("/mirror").size(), 2u);
}

TEST_F(CatalogueTest, ForcedFetchBuildsAndStoresTheConfigurationFromTheCatalogue) {
    auto &users = ServiceRegistry::instance().put(std::make_unique<UserController>());
    UserInfo user;
    user.id = QStringLiteral("user-1");
    // The account's rate that hysteria2 definitions take in the built configuration.
    user.net_speed = 20;
    users.userInfo.set(user);
    const QString accountId = QStringLiteral("0f5c2a4e-1d2b-4c3d-8e4f-5a6b7c8d9e0f");
    // Stores the account id, which the built configuration carries in place of each definition's
    // own password.
    runSync(CacheUtils::cacheUUID(accountId));
    server.on("GET", "/mirror", jsonBody(fixtureEnvelope()));

    // This call fetches the catalogue and builds and stores a configuration from it.
    EXPECT_EQ(titles(runSync(controller.fetchProxyByQueryType())), fixtureTitles);

    const QString text = CacheUtils::getCurrentConfig().value_or(QString());
    const Json config = Json::parse(text.toStdString());
    // The base configuration's outbounds come first in the stored one; own is their count, and the
    // catalogue's outbounds follow from that index.
    const Json base = runSync(controller.getBaseConfig());
    const size_t own = base["outbounds"].size();
    std::vector<std::string> tags;
    for (size_t i = own; i < config["outbounds"].size(); ++i) tags.push_back(config["outbounds"][i]["tag"].get<std::string>());
    // One group per source in order of first appearance, then each node under its own tag,
    // including the node with state 0.
    EXPECT_EQ(tags, (std::vector<std::string>{"HK-auto", "JP-auto", "SG-auto", "香港-01", "日本-01", "香港-02", "新加坡-01"}));
    // The first group collects both nodes of source HK, so a group takes a node whatever its
    // state.
    EXPECT_EQ(config["outbounds"][own]["outbounds"], Json::array({"香港-01", "香港-02"}));
    for (const Json &outbound : config["outbounds"]) {
        if (outbound["tag"] != "select") continue;
        const Json &members = outbound["outbounds"];
        // Every outbound tagged "select" ends with the three group tags.
        EXPECT_EQ(Json(std::vector<Json>(members.end() - 3, members.end())), Json::array({"HK-auto", "JP-auto", "SG-auto"}));
    }
    // own + 4 is the second node, the hysteria2 one, whose 100 becomes the account's 20 in both
    // directions.
    EXPECT_EQ(config["outbounds"][own + 4]["up_mbps"], 20) << "hysteria2 takes the account's rate";
    EXPECT_EQ(config["outbounds"][own + 4]["down_mbps"], 20);
    // own + 3 is the shadowsocks node, which gets no rate.
    EXPECT_FALSE(config["outbounds"][own + 3].contains("up_mbps"));
    // The catalogue's password appears nowhere in the stored text.
    EXPECT_FALSE(text.contains("e3b91d05-7a4c-4f18-b2d6-95c0a7f3e81d"));
    // Three fixture definitions carry a password, and the account id appears exactly three times.
    EXPECT_EQ(text.count(accountId), 3);
}

TEST_F(CatalogueTest, ForcedFetchWithoutNodesStoresNothingAndBuildErrorsReachTheCaller) {
    ServiceRegistry::instance().put(std::make_unique<UserController>());
    // A 500 ends the fetch with no nodes, and no configuration is stored.
    server.on("GET", "/mirror", body("{}", 500));
    EXPECT_TRUE(runSync(controller.fetchProxyByQueryType()).isEmpty());
    EXPECT_FALSE(CacheUtils::getCurrentConfig());

    // A node with no c_json: fetching succeeds, but building a configuration from it fails.
    const Json withoutDefinition = Json::array({{{"title", "香港-01"}, {"source", "HK"}}});
    server.on("GET", "/mirror", jsonBody(catalogue_cipher::envelope(withoutDefinition.dump())));
    // The build error reaches the caller as the exception itself.
    EXPECT_THROW(runSync(controller.fetchProxyByQueryType()), std::invalid_argument);
    EXPECT_FALSE(CacheUtils::getCurrentConfig());
    EXPECT_EQ(titles(controller.nodes()), QStringList{"香港-01"}) << "the fetch itself succeeded";
}
