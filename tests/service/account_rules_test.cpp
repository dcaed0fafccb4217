// The account rules over HTTP, each row a short story of devices signing in, binding and resetting,
// on a fresh service with a device limit of 3.

#include "running_service.h"

#include "uitls/cryto_utils.h"

#include <regex>
#include <set>

namespace ostrel::service::test {
namespace {

// Each act is one HTTP request or a restart of the service; run maps each act to its endpoint and
// body.
enum class Act {
    SignInDevice, // the client's device sign-in: account = account_key = device_id
    SignInEmail,
    RequestCode,
    Bind,
    Reset,
    FetchUser,
    FetchUserBearer, // the token behind a scheme word, which the client never sends
    Logout,
    Restart,
};

// Empty fields fall back to defaults: an empty verification uses the code the service logged for
// the email, and an empty token uses the device's last issued token.
struct Step {
    Act act;
    std::string device = {};        // whose device id and token the step uses
    std::string email = {};
    std::string password = {};      // in clear here; only its digest travels
    std::string sameAccountAs = {}; // a sign-in lands on that device's account
    // 0 means success. The rules expect 1401 with no token; 1400 for an unknown or bare-but-wrong
    // token and an unknown email; 1402 for a wrong password; 1403 when an email or an account is
    // already bound; 1404 for a missing, wrong or spent code; and 1507 for a device pushed out by
    // the limit.
    int code = 0;                   // expected in the envelope
    std::string verification = {};  // sent in place of the logged code
    std::string token = {};         // sent in place of the device's token
};

// The name becomes the generated test's name, through the naming lambda of the suite.
struct Rule {
    std::string name;
    std::vector<Step> steps;
};

// The password travels only as this MD5 digest from the client's helper; callers pass it through
// secret so that the log is checked for it.
std::string digest(const std::string &password) {
    return CrytoUtils::generateMd5(QString::fromStdString(password)).toStdString();
}

// Lower-case hex, version digit 4 and a variant digit of 8, 9, a or b, so
// 123e4567-e89b-42d3-a456-426614174000 matches.
bool isUuidV4(const std::string &text) {
    static const std::regex pattern("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    return std::regex_match(text, pattern);
}

// One Rule per test; tokens_, accounts_ and uuids_ carry what earlier steps issued into the checks
// of later ones.
class AccountRules : public ServiceTest, public ::testing::WithParamInterface<Rule> {
protected:
    void run(const Step &step) {
        switch (step.act) {
        case Act::SignInDevice:
            // A device sign-in uses the device id as both account and key, so it adds no secret.
            signIn(step, {{"account", step.device}, {"account_key", step.device}, {"account_type", "APPLE_UID"}});
            break;
        case Act::SignInEmail:
            signIn(step, {{"account", step.email},
                          {"account_key", secret(digest(step.password))},
                          {"account_type", "email"}});
            break;
        case Act::RequestCode:
            expect(step, call("POST", "/api/v1/device_code", Json{{"email", step.email}}));
            break;
        case Act::Bind:
            // Bind needs the device's token plus its platform and id; contactBody fetches the
            // logged code unless the step supplies one.
            expect(step, call("POST", "/api/v1/auth/user/bind", withDevice(step, contactBody(step)), tokenOf(step)));
            break;
        case Act::Reset:
            // Reset carries no token; the email, the new digest and the code alone decide the
            // result.
            expect(step, call("POST", "/api/v1/forget", contactBody(step)));
            break;
        case Act::FetchUser: {
            const Reply reply = call("GET", "/api/v1/auth/user", Json(), tokenOf(step));
            // User data is read only when success was both expected and received, since an error
            // envelope carries none.
            if (expect(step, reply) && step.code == 0) {
                const std::string id = reply.data().value("id", "");
                EXPECT_EQ(id, accounts_[step.device]);
                // An account's proxy uuid must stay the same across binds, further sign-ins and
                // restarts.
                EXPECT_EQ(reply.data().value("uuid", ""), uuids_[id]) << "the proxy user id changed";
                EXPECT_EQ(reply.data().value("source", ""), "HK");
            }
            break;
        }
        case Act::FetchUserBearer:
            expect(step, call("GET", "/api/v1/auth/user", Json(), "Bearer " + tokenOf(step)));
            break;
        case Act::Logout:
            expect(step, call("POST", "/api/v1/auth/logout/1", Json(), tokenOf(step)));
            break;
        case Act::Restart:
            // The maps survive the restart, so tokens issued before it must still be honoured
            // afterwards.
            restart();
            break;
        }
    }

    // Secrets must never reach the log.
    void expectNoSecretLogged() const {
        // Every value gathered through secret so far, whether digest, token or proxy uuid, is
        // searched for in each line from logLines; this runs once, after all the steps of a rule.
        for (const std::string &line : logLines()) {
            for (const std::string &value : secrets_) {
                EXPECT_EQ(line.find(value), std::string::npos) << "a secret in the log line: " << line;
            }
        }
    }

private:
    // The HTTP status is 200 even for refusals, so the outcome is the envelope code; the return
    // value lets callers read data only when the code matched.
    bool expect(const Step &step, const Reply &reply) {
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.code(), step.code) << reply.body;
        return reply.code() == step.code;
    }

    // A step's own token wins; otherwise operator[] gives the device's last token, or an empty
    // string for a device that never signed in, which the rules answer with 1401.
    std::string tokenOf(const Step &step) { return step.token.empty() ? tokens_[step.device] : step.token; }

    // The set keeps one copy of duplicates; the returned reference points into the set, so it
    // stays valid while the fixture lives.
    const std::string &secret(const std::string &value) { return *secrets_.insert(value).first; }

    // Sign-ins and binds name the device they come from; the device-limit rules count these ids.
    Json withDevice(const Step &step, Json body) const {
        body["platform"] = "MacOS";
        body["device_id"] = step.device;
        return body;
    }

    Json contactBody(const Step &step) {
        // Bind and reset share this body; loggedCode reads the code the service wrote for the
        // email, and a step's verification replaces it to test wrong codes.
        return Json{{"account", step.email},
                    {"account_key", secret(digest(step.password))},
                    {"account_type", "email"},
                    {"code", step.verification.empty() ? loggedCode(step.email) : step.verification}};
    }

    void signIn(const Step &step, Json body) {
        // Whether the body is a device sign-in decides what is_login_uid must say.
        const bool device = body["account_type"] == "APPLE_UID";
        const Reply reply = call("POST", "/api/v1/login", withDevice(step, std::move(body)));
        // Nothing is recorded for a refused sign-in, so a failed step leaves the device's earlier
        // token and account in place.
        if (!expect(step, reply) || step.code != 0) return;
        const Json &record = reply.data();
        const std::string id = record.value("id", "");
        const std::string token = record.value("token", "");
        ASSERT_FALSE(id.empty()) << reply.body;
        // A fatal assertion here stops the rule, because later steps would otherwise send an empty
        // token.
        ASSERT_GE(token.size(), 32U) << "a token too short to be unguessable";
        // Device sign-ins must report true and email sign-ins false; the default !device makes a
        // missing field fail either way.
        EXPECT_EQ(record.value("is_login_uid", !device), device);
        EXPECT_TRUE(isUuidV4(record.value("uuid", ""))) << reply.body;
        if (!step.sameAccountAs.empty()) {
            EXPECT_EQ(id, accounts_[step.sameAccountAs]) << "signed in to another account";
        }
        // Once an account has a proxy uuid, every later sign-in to it must return the same one.
        if (uuids_.contains(id)) {
            EXPECT_EQ(record.value("uuid", ""), uuids_[id]) << "the proxy user id changed";
        }
        uuids_[id] = record.value("uuid", "");
        // On a device's first sign-in the map yields an empty string, so any token passes this
        // check.
        EXPECT_NE(token, tokens_[step.device]) << "a sign-in must issue a new token";
        tokens_[step.device] = secret(token);
        accounts_[step.device] = id;
        // The proxy uuid is a secret too and must not reach the log.
        secret(uuids_[id]);
    }

    std::map<std::string, std::string> tokens_;   // device → its last token
    std::map<std::string, std::string> accounts_; // device → the account it last signed in to
    std::map<std::string, std::string> uuids_;    // account → its proxy user id
    std::set<std::string> secrets_;
};

TEST_P(AccountRules, Hold) {
    // Steps run in order and the trace numbers them from 1; a fatal failure stops the rule, since
    // later steps rely on the tokens recorded so far.
    int index = 0;
    for (const Step &step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(++index));
        run(step);
        if (HasFatalFailure()) return;
    }
    expectNoSecretLogged();
}

constexpr auto mail = "ada@example.org";
constexpr auto other = "bob@example.org";

// In the limit rule d1, d2 and d3 fill the limit of 3; d4's sign-in pushes out d1, the oldest,
// whose token then gets 1507 on every use, logout included, and 1400 after that logout, while d2,
// d3 and d4 keep working. Restart shows the same rule holding for state from before the restart.
INSTANTIATE_TEST_SUITE_P(
    Rules, AccountRules,
    ::testing::Values(
        Rule{"DeviceSignInMakesAnAccountAndAToken",
             {{.act = Act::SignInDevice, .device = "d1"},
              {.act = Act::FetchUser, .device = "d1"}}},
        Rule{"SecondSignInOfADeviceKeepsItsAccount",
             {{.act = Act::SignInDevice, .device = "d1"},
              {.act = Act::SignInDevice, .device = "d1", .sameAccountAs = "d1"},
              {.act = Act::FetchUser, .device = "d1"}}},
        Rule{"OneDeviceBeyondTheLimitSignsOutTheOldest",
             {{.act = Act::SignInDevice, .device = "d1"},
              {.act = Act::RequestCode, .email = mail},
              {.act = Act::Bind, .device = "d1", .email = mail, .password = "pw"},
              {.act = Act::SignInEmail, .device = "d2", .email = mail, .password = "pw", .sameAccountAs = "d1"},
              {.act = Act::SignInEmail, .device = "d3", .email = mail, .password = "pw", .sameAccountAs = "d1"},
              {.act = Act::FetchUser, .device = "d1"},
              {.act = Act::SignInEmail, .device = "d4", .email = mail, .password = "pw", .sameAccountAs = "d1"},
              {.act = Act::FetchUser, .device = "d2"},
              {.act = Act::FetchUser, .device = "d4"},
              {.act = Act::FetchUser, .device = "d1", .code = 1507},
              {.act = Act::FetchUser, .device = "d1", .code = 1507},
              {.act = Act::Logout, .device = "d1", .code = 1507},
              {.act = Act::FetchUser, .device = "d1", .code = 1400},
              {.act = Act::FetchUser, .device = "d3"}}},
        Rule{"BoundEmailSignsInWithTheDigest",
             {{.act = Act::SignInDevice, .device = "d1"},
              {.act = Act::RequestCode, .email = mail},
              {.act = Act::Bind, .device = "d1", .email = mail, .password = "s3cret"},
              {.act = Act::SignInEmail, .device = "d2", .email = mail, .password = "s3cret", .sameAccountAs = "d1"},
              {.act = Act::FetchUser, .device = "d2"},
              {.act = Act::SignInDevice, .device = "d1", .sameAccountAs = "d1"}}},
        Rule{"ResetReplacesThePassword",
             {{.act = Act::SignInDevice, .device = "d1"},
              {.act = Act::RequestCode, .email = mail},
              {.act = Act::Bind, .device = "d1", .email = mail, .password = "old"},
              {.act = Act::RequestCode, .email = mail},
              {.act = Act::Reset, .email = mail, .password = "new"},
              {.act = Act::SignInEmail, .device = "d2", .email = mail, .password = "old", .code = 1402},
              {.act = Act::SignInEmail, .device = "d2", .email = mail, .password = "new", .sameAccountAs = "d1"}}},
        Rule{"WrongPasswordOrUnknownAccountIsRefused",
             {{.act = Act::SignInDevice, .device = "d1"},
              {.act = Act::RequestCode, .email = mail},
              {.act = Act::Bind, .device = "d1", .email = mail, .password = "right"},
              {.act = Act::SignInEmail, .device = "d2", .email = mail, .password = "wrong", .code = 1402},
              {.act = Act::SignInEmail, .device = "d2", .email = other, .password = "right", .code = 1400},
              {.act = Act::RequestCode, .email = other},
              {.act = Act::Reset, .email = other, .password = "x", .code = 1400}}},
        Rule{"VerificationCodesMustMatchAndServeOnce",
             {{.act = Act::SignInDevice, .device = "d1"},
              {.act = Act::Bind, .device = "d1", .email = mail, .password = "pw", .code = 1404, .verification = "none"},
              {.act = Act::RequestCode, .email = mail},
              {.act = Act::Bind, .device = "d1", .email = mail, .password = "pw", .code = 1404, .verification = "1x"},
              {.act = Act::Bind, .device = "d1", .email = mail, .password = "pw"},
              {.act = Act::Reset, .email = mail, .password = "other", .code = 1404},
              {.act = Act::SignInEmail, .device = "d2", .email = mail, .password = "pw", .sameAccountAs = "d1"}}},
        Rule{"AnEmailBindsToOneAccountAndAnAccountToOneEmail",
             {{.act = Act::SignInDevice, .device = "d1"},
              {.act = Act::SignInDevice, .device = "d2"},
              {.act = Act::RequestCode, .email = mail},
              {.act = Act::Bind, .device = "d1", .email = mail, .password = "pw"},
              {.act = Act::RequestCode, .email = mail},
              {.act = Act::Bind, .device = "d2", .email = mail, .password = "pw", .code = 1403},
              {.act = Act::RequestCode, .email = other},
              {.act = Act::Bind, .device = "d1", .email = other, .password = "pw", .code = 1403}}},
        Rule{"OnlyTheBareIssuedTokenIsAccepted",
             {{.act = Act::FetchUser, .device = "nobody", .code = 1401},
              {.act = Act::FetchUser, .device = "nobody", .code = 1400, .token = std::string(64, 'a')},
              {.act = Act::Bind, .device = "nobody", .email = mail, .password = "pw", .code = 1401},
              {.act = Act::SignInDevice, .device = "d1"},
              {.act = Act::FetchUserBearer, .device = "d1", .code = 1400},
              {.act = Act::Logout, .device = "d1"},
              {.act = Act::FetchUser, .device = "d1", .code = 1400}}},
        Rule{"EverythingSurvivesARestart",
             {{.act = Act::SignInDevice, .device = "d1"},
              {.act = Act::RequestCode, .email = mail},
              {.act = Act::Bind, .device = "d1", .email = mail, .password = "pw"},
              {.act = Act::SignInEmail, .device = "d2", .email = mail, .password = "pw", .sameAccountAs = "d1"},
              {.act = Act::SignInEmail, .device = "d3", .email = mail, .password = "pw", .sameAccountAs = "d1"},
              {.act = Act::RequestCode, .email = mail},
              {.act = Act::Restart},
              {.act = Act::FetchUser, .device = "d1"},
              {.act = Act::Reset, .email = mail, .password = "new"},
              {.act = Act::SignInEmail, .device = "d4", .email = mail, .password = "new", .sameAccountAs = "d1"},
              {.act = Act::FetchUser, .device = "d1", .code = 1507},
              {.act = Act::SignInDevice, .device = "d1", .sameAccountAs = "d1"}}}),
    [](const ::testing::TestParamInfo<Rule> &info) { return info.param.name; });

} // namespace
} // namespace ostrel::service::test
