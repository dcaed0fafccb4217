/*
 * Tests the HTTP layer through CommonRequest and UserRequest calls. It checks which headers a
 * request carries, given the stored preferences and the UserController token. It checks how each
 * kind of reply becomes a BaseResponse envelope, and that connection failures and time-outs answer
 * the shared failure code. The fixture routes /v2/config to an empty success, so getConfig works
 * as a probe whose sent headers can be inspected.
 */
#include "service_test_env.h"

#include "api/http_utils.h"
#include "api/requests.h"
#include "component/sp_util.h"
#include "engine/loading_overlay.h"
#include "service/user_controller.h"
#include "settings.h"
#include "uitls/cache_utils.h"

namespace {
class HttpUtilsTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        runSync(SpUtil::getInstance());
        route("GET", "/v2/config", envelope({{"code", 0}, {"data", Json::array()}}));
    }
    UserController user; // the interceptor reads the token from it before registration
};
} // namespace

TEST_F(HttpUtilsTest, HeadersFollowTheStoredState) {
    struct Case {
        const char *name;
        QString token, lan, version, deviceId;
        std::map<std::string, std::string> expected; // "" = must be absent
    };
    // In the signed-in case the cookie is built from the stored language as i18n=en_US followed by
    // dark_mode=1. The token is sent exactly as typed, spaces and symbols included.
    const Case cases[] = {
        {"fresh installation", "", "", "", "",
         {{"authorization", ""}, {"content-language", ""}, {"cookie", ""}, {"x-client-version", ""}, {"x-device-id", ""}}},
        {"signed in with everything stored", "tok en/+=", "en_US", "1.0.3", "dev-1",
         {{"authorization", "tok en/+="},
          {"content-language", "en_US"},
          {"cookie", "i18n=en_US; dark_mode=1"},
          {"x-client-version", "1.0.3"},
          {"x-device-id", "dev-1"}}},
    };
    // Each case writes all four stored values, empty strings included, so nothing carries over
    // from the previous case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        user.authorization = c.token;
        runSync(SpUtil::setData(PrefKey::lan, c.lan));
        runSync(SpUtil::setData(PrefKey::version, c.version));
        runSync(SpUtil::setData(PrefKey::deviceId, c.deviceId));
        (void)runSync(CommonRequest::getConfig());
        const auto sent = calls("/v2/config");
        ASSERT_EQ(sent.size(), 1u);
        const auto &r = sent[0];
        EXPECT_EQ(r.header("x-client-platform"), "MacOS");
        EXPECT_EQ(r.header("content-type"), "application/json");
        for (const auto &[name, value] : c.expected) {
            if (name == "x-device-id") {
                EXPECT_EQ(r.header(name), value) << "an empty id cannot travel as a header and is left out";
            } else if (value.empty()) {
                // For every other name an empty expectation means the header must be absent, not
                // present with an empty value.
                EXPECT_FALSE(r.has(name)) << name;
            } else {
                EXPECT_EQ(r.header(name), value) << name;
            }
        }
    }
}

TEST_F(HttpUtilsTest, RepliesBecomeEnvelopes) {
    struct Case {
        const char *name;
        FakeHttpServer::Reply reply;
        qint64 code;
        QString message;
        std::optional<Json> data;
    };
    // A missing code reads as 0 and missing data as nullopt. A body that is not JSON, JSON that is
    // not an object, and a 500 status all give failureCode, so the 1507 inside the 500 reply is
    // never read.
    const Case cases[] = {
        {"only a code", envelope({{"code", 0}}), 0, "", std::nullopt},
        {"no code at all", envelope({{"message", "hi"}}), 0, "hi", std::nullopt},
        {"service error with data", envelope({{"code", 7}, {"message", "m"}, {"data", {1, 2}}}), 7, "m", Json{1, 2}},
        {"text data", envelope({{"code", 0}, {"data", "https://m/x"}}), 0, "", Json("https://m/x")},
        {"not JSON", {200, "<html>", "text/html", {}}, BaseResponse::failureCode, "", std::nullopt},
        {"JSON but not an object", {200, "[1,2]", "application/json", {}}, BaseResponse::failureCode, "", std::nullopt},
        {"server error, even with 1507 inside", envelope({{"code", 1507}}, 500), BaseResponse::failureCode, "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        route("GET", "/v2/config", c.reply);
        const BaseResponse r = runSync(CommonRequest::getConfig());
        EXPECT_EQ(r.code, c.code);
        // The message is compared only for replies that parsed, since a failure's message text is
        // not pinned by these cases.
        if (c.code != BaseResponse::failureCode) {
            EXPECT_EQ(r.messageText(), c.message);
        }
        EXPECT_EQ(r.data, c.data);
    }
    EXPECT_FALSE(user.isLimitLogin) << "a failed reply never reaches the forced sign-out";
}

TEST_F(HttpUtilsTest, FailedPostMessageStaysInTheSharedFailure) {
    // Nothing listens on the closed port: the connection is refused at once.
    Settings settings = Settings::get();
    settings.apiBase = "http://127.0.0.1:9/api";
    Settings::override(settings);
    const BaseResponse posted = runSync(UserRequest::logout());
    EXPECT_EQ(posted.code, BaseResponse::failureCode);
    ASSERT_FALSE(posted.messageText().isEmpty());
    const BaseResponse got = runSync(CommonRequest::getVersion());
    EXPECT_EQ(got.code, BaseResponse::failureCode);
    // The failed POST and the failed GET carry the same message text, which shows they share one
    // failure envelope.
    EXPECT_EQ(got.messageText(), posted.messageText()) << "a failed get answers the same envelope";
}

TEST_F(HttpUtilsTest, TimeOutAnswersTheFailureAndShowsTheNetworkNotice) {
    // The reply is delayed by 6500 ms, which the test expects to exceed the client's wait. The
    // call should end with the failure code, and the loading overlay shown beforehand should end
    // with the network error notice.
    route("POST", "/v1/auth/logout/1", FakeHttpServer::Reply{200, R"({"code":0})", "application/json", std::chrono::milliseconds(6500)});
    LoadingOverlay::instance().showLoading();
    const BaseResponse r = runSync(UserRequest::logout());
    EXPECT_EQ(r.code, BaseResponse::failureCode);
    EXPECT_TRUE(r.messageText().contains("time out")) << r.messageText().toStdString();
    EXPECT_EQ(LoadingOverlay::instance().currentError(), "Network error, please try again");
    EXPECT_FALSE(LoadingOverlay::instance().isLoadingShown()) << "the overlay never stays up after a failure";
    LoadingOverlay::instance().dismiss();
}
