/*
 * Tests how the core configuration is built from a node catalogue. A base template is chosen by
 * location. One urltest group per region is appended and added to the selector, and node
 * definitions follow with the stored account id and the account rate filled in. The result is
 * stored as text read back through CacheUtils. Further tests cover merging stored domain-suffix
 * lists into route rules, and start the native core with built configurations, including a real
 * request through its proxy inbound. The fixture stores a location and sends geolocation to an
 * unused port, so locate alone picks the template.
 */
#include "app_test_env.h"
#include "catalogue_cipher.h"
#include "local_endpoints.h"

#include "component/sp_util.h"
#include "core_generated_bindings/native_library.h"
#include "engine/registry.h"
#include "service/global_service.h"
#include "service/proxy_node_controller.h"
#include "settings.h"
#include "uitls/cache_utils.h"
#include "uitls/core_domain.h"
#include "fake_http_server.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QScopedPointer>


namespace {
// The text the builder replaces with a stored account id. Test definitions carry it as their
// password.
constexpr auto placeholder = "e3b91d05-7a4c-4f18-b2d6-95c0a7f3e81d";

// Each node points at a local server and is tagged with its title. Shadowsocks and hysteria2 get
// the fields their type needs, and hysteria2 gets rates of 100 so tests can see them overwritten.
ProxyNode node(const char *title, const char *source, const char *type) {
    Json definition = {{"tag", title}, {"type", type}, {"server", "127.0.0.1"}, {"server_port", 18388}};
    if (std::string(type) == "shadowsocks") definition.update({{"method", "aes-256-gcm"}, {"password", placeholder}});
    if (std::string(type) == "hysteria2") definition.update({{"password", placeholder}, {"up_mbps", 100}, {"down_mbps", 100}});
    return ProxyNode{{}, QString::fromUtf8(title), definition, 1, QString::fromUtf8(source)};
}

UserInfo userWithRate(qint64 rate) {
    UserInfo user;
    user.net_speed = rate;
    return user;
}

// Returns a pointer into outbounds, or nullptr. value with a default means entries without a tag
// never match.
const Json *findTag(const Json &outbounds, const std::string &tag) {
    for (const Json &outbound : outbounds)
        if (outbound.value("tag", "") == tag) return &outbound;
    return nullptr;
}

class ConfigBuilderTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        registerPlugins();
        runSync(SpUtil::getInstance());
        ServiceRegistry::instance().put(std::make_unique<GlobalService>());
        Settings settings = Settings::fromEnvironment();
        const QString nowhere = QStringLiteral("http://127.0.0.1:%1/json").arg(freePort());
        settings.geoIpapi = settings.geoIpinfo = settings.geoIpapico = settings.geoTrace = nowhere;
        Settings::override(settings);
        locate("US");
    }
    void TearDown() override {
        Settings::override(Settings::fromEnvironment());
        AppTest::TearDown();
    }

    static void locate(const char *country) {
        const Json record = {{"ip", "203.0.113.1"}, {"countryCode", country}, {"isp", ""}};
        runSync(SpUtil::setData(PrefKey::cachedGeoInfo, jsonText(record)));
    }
    static void setList(const char *key, const QStringList &elements) {
        runSync(SpUtil::setData(QString::fromLatin1(key), elements));
    }

    // Runs the generator, then parses the stored text. value() throws when nothing was stored, so
    // a build that stores nothing fails here.
    Json build(const QList<ProxyNode> &nodes, const UserInfo &user = {}) {
        runSync(controller.generatorGlobalPerConfig(nodes, user));
        return Json::parse(CacheUtils::getCurrentConfig().value().toStdString());
    }

    ProxyNodeController controller;
};
} // namespace

TEST_F(ConfigBuilderTest, RegionGroupsInFirstSeenOrderThenNodesInCatalogueOrder) {
    const Json base = runSync(controller.getBaseConfig());
    // The second "a" in HK repeats a title and is dropped. Regions appear in first-seen order: HK,
    // JP, SG.
    const Json config = build({node("a", "HK", "shadowsocks"), node("b", "JP", "hysteria2"), node("c", "HK", "socks"),
                               node("a", "HK", "shadowsocks"), node("d", "SG", "direct")});

    std::vector<std::string> keys, baseKeys;
    for (const auto &item : config.items()) keys.push_back(item.key());
    for (const auto &item : base.items()) baseKeys.push_back(item.key());
    EXPECT_EQ(keys, baseKeys) << "the template's key order survives";

    const Json &outbounds = config["outbounds"];
    const size_t own = base["outbounds"].size();
    // The template's own entries, three region groups, and four distinct nodes.
    ASSERT_EQ(outbounds.size(), own + 3 + 4) << "of two nodes titled a only the first is kept";
    for (size_t i = 0; i < own; ++i) {
        // select is skipped here because its member list is extended; it is checked separately
        // just below.
        if (base["outbounds"][i]["tag"] == "select") continue;
        EXPECT_EQ(outbounds[i], base["outbounds"][i]) << "the template's own entries stay first and unchanged";
    }
    Json selectMembers = findTag(base["outbounds"], "select")->at("outbounds");
    for (const char *tag : {"HK-auto", "JP-auto", "SG-auto"}) selectMembers.push_back(tag);
    EXPECT_EQ(findTag(outbounds, "select")->at("outbounds"), selectMembers);

    // The exact dump fixes a group's key order (tag, type, outbounds, tolerance 50, interrupt
    // flag) and shows both HK nodes as its members.
    EXPECT_EQ(outbounds[own].dump(), R"({"tag":"HK-auto","type":"urltest","outbounds":["a","c"],"tolerance":50,)"
                                     R"("interrupt_exist_connections":true})");
    EXPECT_EQ(outbounds[own + 1]["outbounds"], Json::array({"b"}));
    EXPECT_EQ(outbounds[own + 2]["outbounds"], Json::array({"d"}));
    std::vector<std::string> nodeTags;
    for (size_t i = own + 3; i < outbounds.size(); ++i) nodeTags.push_back(outbounds[i]["tag"].get<std::string>());
    // Nodes follow catalogue order, not region: c (HK) comes after b (JP).
    EXPECT_EQ(nodeTags, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(ConfigBuilderTest, NodeWhoseTitleIsTakenIsLeftOut) {
    CapturedStderr log;
    const Json config = build({node("a", "HK", "direct"), node("direct", "HK", "direct"), node("a", "JP", "direct"),
                               node("select", "JP", "direct"), node("SG-auto", "JP", "direct"), node("b", "JP", "direct"),
                               node("c", "SG", "direct")});
    const std::string logged = log.finish();
    std::vector<std::string> tags;
    for (const Json &outbound : config["outbounds"]) tags.push_back(outbound["tag"].get<std::string>());
    // Titles equal to a template tag (direct, select) or to a group tag (SG-auto) are left out, as
    // is the second "a" even though it is in another region. JP's group therefore holds only b,
    // while SG-auto still exists as a group through c.
    EXPECT_EQ(tags, (std::vector<std::string>{"select", "direct", "block", "HK-auto", "JP-auto", "SG-auto", "a", "b", "c"}));
    EXPECT_EQ(findTag(config["outbounds"], "JP-auto")->at("outbounds"), Json::array({"b"}))
        << "a region never points at another region's node";
    // Each left-out title is also logged, which is read back from the captured stderr.
    for (const char *title : {"direct", "select", "SG-auto"})
        EXPECT_NE(logged.find(std::string("node left out: its title ") + title), std::string::npos) << title;
}

TEST_F(ConfigBuilderTest, HysteriaRatesComeFromTheAccountOrDefaultToFive) {
    const QList<ProxyNode> nodes{node("hy", "HK", "hysteria2"), node("ss", "HK", "shadowsocks")};
    // An account rate of 0 gives 5 and 20 gives 20, for both directions. Shadowsocks never
    // receives rate keys.
    for (const auto &[netSpeed, rate] : {std::pair{0, 5}, std::pair{20, 20}}) {
        SCOPED_TRACE(netSpeed);
        const Json outbounds = build(nodes, userWithRate(netSpeed))["outbounds"];
        EXPECT_EQ(findTag(outbounds, "hy")->at("up_mbps"), rate);
        EXPECT_EQ(findTag(outbounds, "hy")->at("down_mbps"), rate);
        EXPECT_FALSE(findTag(outbounds, "ss")->contains("up_mbps"));
        EXPECT_FALSE(findTag(outbounds, "ss")->contains("down_mbps"));
    }
}

TEST_F(ConfigBuilderTest, PlaceholderIsReplacedOnlyByAStoredAccountId) {
    const QList<ProxyNode> nodes{node("hy", "HK", "hysteria2"), node("ss", "JP", "shadowsocks")};
    build(nodes);
    // Without a stored id, both definitions keep the placeholder text.
    EXPECT_EQ(CacheUtils::getCurrentConfig()->count(placeholder), 2);

    const QString id = QStringLiteral("7d0e4c1a-5b2f-4e3d-9c8b-a1b2c3d4e5f6");
    runSync(CacheUtils::cacheUUID(id));
    build(nodes);
    EXPECT_EQ(CacheUtils::getCurrentConfig()->count(placeholder), 0);
    EXPECT_EQ(CacheUtils::getCurrentConfig()->count(id), 2);

    runSync(CacheUtils::cacheUUID(QStringLiteral(R"(id"with-quote)")));
    // The id is written into the text itself, so a quote breaks the JSON and the build throws
    // invalid_argument. The previously stored configuration stays.
    EXPECT_THROW(build(nodes), std::invalid_argument) << "the text would no longer be JSON";
    EXPECT_EQ(CacheUtils::getCurrentConfig()->count(id), 2) << "the last stored configuration stays";
}

TEST_F(ConfigBuilderTest, NodeWithoutDefinitionOrTitleStoresNothing) {
    ProxyNode noDefinition = node("a", "HK", "direct");
    noDefinition.c_json.reset();
    ProxyNode noTitle = node("b", "HK", "direct");
    noTitle.title.reset();
    // A valid node ahead of the broken one does not cause a partial store: nothing is stored at
    // all.
    for (const ProxyNode &broken : {noDefinition, noTitle}) {
        EXPECT_THROW(runSync(controller.generatorGlobalPerConfig({node("ok", "HK", "direct"), broken}, {})),
                     std::invalid_argument);
        EXPECT_FALSE(CacheUtils::getCurrentConfig());
    }
}

// The stored text, byte for byte, for definitions in every shape a catalogue may send them: compact
// and spaced, escapes the JSON library writes differently, numbers of each kind, duplicate keys, rates
// present, partly present and absent, titles that need escaping, a title that is taken.
TEST_F(ConfigBuilderTest, StoredTextOfAMixedCatalogueStaysByteForByte) {
    // Each row is title, source and the definition's raw text as a catalogue sends it.
    const char *nodes[][3] = {
        {"HK-1", "HK", R"({"tag":"HK-1","type":"shadowsocks","server":"a.example","server_port":443,"method":"aes-256-gcm","password":"e3b91d05-7a4c-4f18-b2d6-95c0a7f3e81d"})"},
        {"HK-2", "HK", R"({"tag":"HK-2","type":"hysteria2","server":"b.example","server_port":8443,"password":"e3b91d05-7a4c-4f18-b2d6-95c0a7f3e81d","tls":{"enabled":true,"alpn":["h3"]}})"},
        {"JP-1", "JP", R"({"tag":"JP-1","type":"hysteria2","up_mbps":100,"server":"c.example","down_mbps":100,"obfs":{}})"},
        {"JP-2", "JP", R"({"tag":"JP-2","type":"hysteria2","up_mbps":1})"},
        {"东京-3", "JP", R"( { "tag" : "东京-3", "type":"vless", "path":"d\/e", "flow":"\u00e9\u001f\n\"\\\b\f\r\t\u007f", "n":[1.50, 1e3, -0, 0, -12, 18446744073709551615, 18446744073709551616, 1.0E-7, 3.141592653589793, -9223372036854775808], "x": true, "y": null, "z": false, "a":1, "a":2 } )"},
        {"HK-1", "SG", R"({"tag":"HK-1","type":"direct"})"},
        {"SG-1", "SG", R"({"type":"hysteria2"})"},
        {"US-1", "US", R"({})"},
        {"US-2", "US", R"({"tag":"US-2","type":"vless","type":"hysteria2","inner":{"type":"hysteria2"}})"},
        {"US-3", "US", R"({"tag":"US-3","type":"vmess","inner":{"type":"hysteria2","up_mbps":7}})"},
        {R"(KR-"q"\ ☃)", "KR", R"({"tag":"KR-\"q\"\\ ☃","type":"trojan","note":"ünïcödé ☃ 𝄞","empty":"","arr":[],"deep":{"a":[{"b":[]}]}})"},
    };
    Json catalogue = Json::array();
    for (const auto &[title, source, definition] : nodes)
        catalogue.push_back({{"id", catalogue.size() + 1}, {"title", title}, {"c_json", definition}, {"state", 1}, {"source", source}});
    runSync(CacheUtils::cacheUUID(QStringLiteral("7d0e4c1a-5b2f-4e3d-9c8b-a1b2c3d4e5f6")));
    // The list is wrapped the way the mirror sends it and decoded, so definitions arrive as raw
    // text.
    const QList<ProxyNode> decoded = ProxyNodeController::decodeCatalogue(catalogue_cipher::envelope(catalogue.dump()));
    runSync(controller.generatorGlobalPerConfig(decoded, userWithRate(20)));
    const std::string pinned =
        R"pin({"log":{"level":"warn"},"inbounds":[{"type":"mixed","tag":"mixed-in","listen":"127.0.0.1","listen_port":13566,"set_system_proxy":true}],)pin"
        R"pin("outbounds":[{"type":"selector","tag":"select","outbounds":["HK-auto","JP-auto","SG-auto","US-auto","KR-auto"],)pin"
        R"pin("interrupt_exist_connections":true},{"type":"direct","tag":"direct"},{"type":"block","tag":"block"},{"tag":"HK-auto",)pin"
        R"pin("type":"urltest","outbounds":["HK-1","HK-2"],"tolerance":50,"interrupt_exist_connections":true},{"tag":"JP-auto",)pin"
        R"pin("type":"urltest","outbounds":["JP-1","JP-2","东京-3"],"tolerance":50,"interrupt_exist_connections":true},)pin"
        R"pin({"tag":"SG-auto","type":"urltest","outbounds":["SG-1"],"tolerance":50,"interrupt_exist_connections":true},)pin"
        R"pin({"tag":"US-auto","type":"urltest","outbounds":["US-1","US-2","US-3"],"tolerance":50,"interrupt_exist_connections":true},)pin"
        R"pin({"tag":"KR-auto","type":"urltest","outbounds":["KR-\"q\"\\ ☃"],"tolerance":50,"interrupt_exist_connections":true},)pin"
        R"pin({"tag":"HK-1","type":"shadowsocks","server":"a.example","server_port":443,"method":"aes-256-gcm","password":"7d0e4c1a-5b2f-4e3d-9c8b-a1b2c3d4e5f6"},)pin"
        R"pin({"tag":"HK-2","type":"hysteria2","server":"b.example","server_port":8443,"password":"7d0e4c1a-5b2f-4e3d-9c8b-a1b2c3d4e5f6",)pin"
        R"pin("tls":{"enabled":true,"alpn":["h3"]},"down_mbps":20,"up_mbps":20},{"tag":"JP-1","type":"hysteria2","up_mbps":20,)pin"
        R"pin("server":"c.example","down_mbps":20,"obfs":{}},{"tag":"JP-2","type":"hysteria2","up_mbps":20,"down_mbps":20},)pin"
        R"pin({"tag":"东京-3","type":"vless","path":"d/e","flow":"é\u001f\n\"\\\b\f\r\t)pin"
        "\x7f"
        R"pin(","n":[1.5,1000.0,0,0,-12,18446744073709551615,1.8446744073709552e+19,1e-07,3.141592653589793,-9223372036854775808],)pin"
        R"pin("x":true,"y":null,"z":false,"a":2},{"type":"hysteria2","down_mbps":20,"up_mbps":20},{},{"tag":"US-2",)pin"
        R"pin("type":"hysteria2","inner":{"type":"hysteria2"},"down_mbps":20,"up_mbps":20},{"tag":"US-3","type":"vmess",)pin"
        R"pin("inner":{"type":"hysteria2","up_mbps":7}},{"tag":"KR-\"q\"\\ ☃","type":"trojan","note":"ünïcödé ☃ 𝄞",)pin"
        R"pin("empty":"","arr":[],"deep":{"a":[{"b":[]}]}}],"route":{"rules":[{"domain_suffix":["ostrel.app"],"outbound":"select"},)pin"
        R"pin({"domain_suffix":["localhost","local"],"outbound":"direct"}],"final":"select"},"experimental":{"clash_api":{"external_controller":"127.0.0.1:13564"}}})pin";
    // A byte comparison also pins key order, number formatting and escaping.
    EXPECT_EQ(CacheUtils::getCurrentConfig().value_or(QString()).toStdString(), pinned);
}

TEST_F(ConfigBuilderTest, DomainSuffixListsJoinTheirRules) {
    // Only the first two rules change. The direct rule with x.example takes net_2 and the select
    // rule takes net_1. Later direct rules, the string-valued suffix, the non-object entry and the
    // block rule keep their values. Top-level keys z, route, a keep their order.
    const std::string input = R"({"z": 1, "route": {"rules": [
        {"domain_suffix": ["x.example"], "outbound": "direct"},
        {"outbound": "select", "domain_suffix": []},
        {"outbound": "direct"},
        {"domain_suffix": "single.example", "outbound": "direct"},
        "not a rule",
        {"domain_suffix": ["w.example"], "outbound": "block"}
    ]}, "a": 2})";
    const Json original = Json::parse(input);
    struct Case {
        const char *name;
        std::optional<QStringList> net1, net2;
        Json first, second; // the first two rules' suffixes afterwards
    };
    const Case cases[] = {
        {"both lists absent", std::nullopt, std::nullopt, {"x.example"}, Json::array()},
        {"both lists empty", QStringList{}, QStringList{}, {"x.example"}, Json::array()},
        {"net_2 goes direct, duplicates stay", std::nullopt, QStringList{R"("y.example")", R"("x.example")"},
         {"x.example", "y.example", "x.example"}, Json::array()},
        {"net_1 goes through select", QStringList{R"("p.example")"}, std::nullopt, {"x.example"}, {"p.example"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        runSync(SpUtil::remove(PrefKey::net1));
        runSync(SpUtil::remove(PrefKey::net2));
        if (c.net1) setList(PrefKey::net1, *c.net1);
        if (c.net2) setList(PrefKey::net2, *c.net2);
        const QString output = runSync(CoreDomain::addDomainSuffix(QString::fromStdString(input)));
        Json expected = original;
        expected["route"]["rules"][0]["domain_suffix"] = c.first;
        expected["route"]["rules"][1]["domain_suffix"] = c.second;
        EXPECT_EQ(output.toStdString(), expected.dump()) << "compact, keys in their order, other rules untouched";
    }

    // When rules is an object rather than an array, the text comes back unchanged.
    EXPECT_EQ(runSync(CoreDomain::addDomainSuffix(R"({"b":1,"route":{"rules":{}}})")), R"({"b":1,"route":{"rules":{}}})");
    setList(PrefKey::net1, {"plain.example"});
    // plain.example is not a JSON text, so parsing the element throws.
    EXPECT_ANY_THROW(runSync(CoreDomain::addDomainSuffix(QString::fromStdString(input))))
        << "list elements are JSON texts";
}

TEST_F(ConfigBuilderTest, TemplateFollowsTheLocationAndMeetsTheBuildersNeeds) {
    // A CN location selects cn-mac.json and US selects g.json. The chosen name is read back from
    // the debug log.
    for (const auto &[country, name] : {std::pair{"CN", "cn-mac.json"}, std::pair{"US", "g.json"}}) {
        SCOPED_TRACE(name);
        locate(country);
        CapturedStderr log;
        const Json config = runSync(controller.getBaseConfig());
        EXPECT_NE(log.finish().find(std::string("DEBUG jsonName: ") + name), std::string::npos);

        const Json *select = findTag(config["outbounds"], "select");
        ASSERT_TRUE(select);
        EXPECT_EQ(select->at("type"), "selector");
        EXPECT_TRUE(select->at("outbounds").is_array());
        EXPECT_TRUE(findTag(config["outbounds"], "direct"));
        EXPECT_TRUE(findTag(config["outbounds"], "block"));
        const Json &inbound = config["inbounds"][0];
        EXPECT_EQ(inbound["type"], "mixed");
        EXPECT_EQ(inbound["listen"], "127.0.0.1");
        EXPECT_EQ(inbound["listen_port"], 13566);
        EXPECT_EQ(config["experimental"]["clash_api"]["external_controller"], "127.0.0.1:13564");
        EXPECT_EQ(config["route"]["final"], "select");

        std::map<std::string, Json> suffixes;
        // Rules are mapped by outbound. A later rule with the same outbound replaces an earlier
        // one in the map.
        for (const Json &rule : config["route"]["rules"]) suffixes[rule["outbound"].get<std::string>()] = rule["domain_suffix"];
        ASSERT_TRUE(suffixes["direct"].is_array());
        ASSERT_TRUE(suffixes["select"].is_array());
        // The "cn" suffix is in the direct list only for the CN template.
        const bool mainlandDirect = std::find(suffixes["direct"].begin(), suffixes["direct"].end(), "cn") != suffixes["direct"].end();
        EXPECT_EQ(mainlandDirect, std::string(country) == "CN");
    }
}

// The core is one instance per process: each start replaces the last, and the test stops it.
TEST_F(ConfigBuilderTest, CoreAcceptsBothTemplatesAloneAndWithNodes) {
    auto core = NativeLibrary::open(NativeLibrary::coreFileName());
    // Each start gets fresh ports for the inbound and the controller, so repeated starts do not
    // collide on the template's fixed ports.
    const auto onFreePorts = [](Json config) {
        config["inbounds"][0]["listen_port"] = freePort();
        config["experimental"]["clash_api"]["external_controller"] = "127.0.0.1:" + std::to_string(freePort());
        return QString::fromStdString(config.dump());
    };
    const QList<ProxyNode> nodes{node("香港-01", "HK", "shadowsocks"), node("日本-01", "JP", "hysteria2"),
                                 node("香港-02", "HK", "socks")};
    const QList<ProxyNode> repeated{node("香港-01", "HK", "shadowsocks"), node("香港-01", "HK", "socks"),
                                    node("香港-01", "JP", "socks"), node("block", "JP", "socks")};
    for (const char *country : {"CN", "US"}) {
        SCOPED_TRACE(country);
        locate(country);
        // An empty string from startWithContent means the core accepted the configuration.
        EXPECT_EQ(core->startWithContent(onFreePorts(runSync(controller.getBaseConfig())), 1), "");
        EXPECT_EQ(core->startWithContent(onFreePorts(build(nodes, userWithRate(20))), 1), "");
        // The repeats are dropped, and so is the title "block", which is taken, so the
        // configuration still starts.
        EXPECT_EQ(core->startWithContent(onFreePorts(build(repeated)), 1), "") << "repeated titles still connect";
        EXPECT_EQ(core->stop(), "");
    }
}

// Before any region is selected, traffic takes the first region of the catalogue.
TEST_F(ConfigBuilderTest, FreshConnectionPassesTrafficThroughTheFirstRegion) {
    FakeHttpServer destination;
    destination.on("GET", "/hello", FakeHttpServer::Reply{200, "through", "text/plain"});
    auto core = NativeLibrary::open(NativeLibrary::coreFileName());
    for (const char *country : {"CN", "US"}) {
        SCOPED_TRACE(country);
        locate(country);
        // HK's only node is direct and JP's is block. The "through" reply therefore proves traffic
        // took HK, the first region.
        Json config = build({node("first", "HK", "direct"), node("second", "JP", "block")});
        const quint16 proxyPort = freePort();
        config["inbounds"][0]["listen_port"] = proxyPort;
        config["experimental"]["clash_api"]["external_controller"] = "127.0.0.1:" + std::to_string(freePort());
        ASSERT_EQ(core->startWithContent(QString::fromStdString(config.dump()), 1), "");

        QNetworkAccessManager client;
        client.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", proxyPort));
        // QScopedPointerDeleteLater releases the reply through deleteLater rather than deleting it
        // directly.
        const QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(
            client.get(QNetworkRequest(QUrl(QString::fromStdString(destination.baseUrl() + "/hello")))));
        ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        EXPECT_EQ(reply->readAll(), "through");
        // Stops the core each round, since each start replaces the last and the next round starts
        // again.
        EXPECT_EQ(core->stop(), "");
    }
}
