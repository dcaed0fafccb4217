// What the service encrypts is what the client decrypts, from every source the client tries.

#include "running_service.h"

#include "settings.h"
#include "uitls/cryto_utils.h"

#include <cstdlib>
#include <functional>

namespace ostrel::service::test {
namespace {

// The node list must contain this value verbatim after encryption and decryption.
constexpr auto placeholder = "e3b91d05-7a4c-4f18-b2d6-95c0a7f3e81d";

class Catalogue : public ServiceTest {
protected:
    // The client's own decryption, under its own default key.
    static Json decrypt(const Json &envelope) {
        // Uses the envelope's encrypted and iv fields; parsing with exceptions off yields a
        // discarded value on bad text, which then fails the comparison instead of throwing.
        const QByteArray plain =
            CrytoUtils::decryptAESToUtf8(QString::fromStdString(envelope.value("encrypted", "")),
                                         QString::fromStdString(envelope.value("iv", "")));
        return Json::parse(plain.toStdString(), nullptr, false);
    }

    // The mainland mirror's address as the service names it, for the given Host header.
    std::string mainlandAddress(const std::string &host) {
        // The device's token authorises the request, and the Host header is the one under test;
        // the reply's data is the address string itself.
        const std::string token = signInDevice("d1").data().value("token", "");
        return send("POST", "/api/v1/auth/get_config", "", {{"Authorization", token}, {"Host", host}})
            .data()
            .get<std::string>();
    }
};

TEST_F(Catalogue, EverySourceDecryptsToTheNodeListWithThePlaceholderKept) {
    const std::string base = "http://127.0.0.1:" + std::to_string(port());
    const struct {
        const char *source;
        std::function<Json()> envelope;
    } sources[] = {
        {"the service", [&] { return call("GET", "/api/v2/proxy_all").data(); }},
        {"the global mirror, as text", [&] { return Json::parse(send("GET", "/mirror/catalogue.json").body); }},
        {"the mainland mirror the service names",
         [&] {
             // The address must point back at this service, so only its path after the base is
             // fetched here.
             const std::string address = mainlandAddress("127.0.0.1:" + std::to_string(port()));
             EXPECT_TRUE(address.starts_with(base + "/")) << address;
             return Json::parse(send("GET", address.substr(base.size())).body);
         }},
    };
    for (const auto &[source, envelope] : sources) {
        SCOPED_TRACE(source);
        // Each source must decrypt to the same node list, so what the service encrypts matches
        // what the client reads from any of them.
        const Json nodes = decrypt(envelope());
        EXPECT_EQ(nodes, sampleNodes());
        EXPECT_NE(nodes.dump().find(placeholder), std::string::npos);
    }
}

TEST_F(Catalogue, EveryReplyHasAFreshIv) {
    // Two fetches of the same catalogue must differ in IV and ciphertext yet decrypt to the same
    // list.
    const Json first = call("GET", "/api/v2/proxy_all").data();
    const Json second = call("GET", "/api/v2/proxy_all").data();
    EXPECT_NE(first.value("iv", ""), second.value("iv", ""));
    EXPECT_NE(first.value("encrypted", ""), second.value("encrypted", ""));
    EXPECT_EQ(decrypt(first), decrypt(second));
}

TEST_F(Catalogue, MainlandAddressFollowsTheHostTheClientUsedAndIgnoresAForgedOne) {
    const std::string own = "127.0.0.1:" + std::to_string(port());
    EXPECT_EQ(mainlandAddress("localhost:" + std::to_string(port())),
              "http://localhost:" + std::to_string(port()) + "/mirror/cn/catalogue.json");
    // A Host value with a path and query is not used; the address falls back to the service's own
    // host and port.
    EXPECT_EQ(mainlandAddress("evil.example/x?"), "http://" + own + "/mirror/cn/catalogue.json");
}

TEST(CatalogueKey, DefaultIsTheClients) {
    // Without the variable, the parsed default key must equal the client's Settings default.
    unsetenv("OSTREL_CATALOGUE_KEY");
    const std::optional<Options> options = parseCommandLine({"--port", "0", "--data", "unused"});
    EXPECT_EQ(options->catalogueKey, Settings::fromEnvironment().catalogueKey.toStdString());
}

} // namespace
} // namespace ostrel::service::test
