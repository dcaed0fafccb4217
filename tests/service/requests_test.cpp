// Requests the client never sends still get the envelope with a non-zero code, and the service goes on.

#include "running_service.h"

namespace ostrel::service::test {
namespace {

using Requests = ServiceTest;

TEST_F(Requests, MalformedOnesGetAnEnvelopeAndTheServiceGoesOn) {
    // The string value alone is 1 << 20 (1,048,576) bytes, so with its JSON wrapper the body is
    // over the service's cap and should get 413 with code 4013.
    const std::string huge = R"({"account":")" + std::string(1 << 20, 'a') + R"("})";
    // 20000 opening brackets followed by 20000 closing ones form valid JSON nested far deeper than
    // the service accepts; the expected answer is HTTP 200 with code 4000.
    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    const std::string login = "/api/v1/login";
    // Faults in the HTTP request itself (method, path, size) get a matching HTTP status. Bodies
    // that reach an endpoint get 200, with the error carried only in the envelope's code.
    const struct {
        const char *what;
        std::string method;
        std::string path;
        std::string body;
        int status;
        int code;
    } rows[] = {
        {"GET of a POST endpoint", "GET", login, "", 405, 4005},
        {"DELETE of a GET endpoint", "DELETE", "/api/v2/config", "", 405, 4005},
        {"unknown endpoint", "GET", "/api/v1/nothing", "", 404, 4004},
        {"unknown method", "BREW", login, "", 400, 4000},
        {"no body", "POST", login, "", 200, 4000},
        {"not JSON", "POST", login, "{account:", 200, 4000},
        {"a JSON array", "POST", login, "[]", 200, 4000},
        {"invalid UTF-8", "POST", login, "{\"account\":\"\xff\"}", 200, 4000},
        {"deep nesting", "POST", login, deep, 200, 4000},
        {"a body over the cap", "POST", login, huge, 413, 4013},
        {"missing fields", "POST", login, R"({"account":"d1"})", 200, 4001},
        {"a field of the wrong type", "POST", login,
         R"({"account":1,"account_key":"d1","account_type":"APPLE_UID","device_id":"d1"})", 200, 4001},
        {"an unknown account type", "POST", login,
         R"({"account":"d1","account_key":"d1","account_type":"pigeon","device_id":"d1"})", 200, 4001},
        {"a password in clear", "POST", "/api/v1/forget",
         R"({"account":"a@example.org","account_key":"hunter2","account_type":"email","code":"1"})", 200, 4001},
        {"a code request without an address", "POST", "/api/v1/device_code", "{}", 200, 4001},
        {"Sign in with Apple", "POST", "/api/v1/apple_login", R"({"code":"c","email":null,"bind_user_id":""})", 200,
         1405},
    };
    for (const auto &row : rows) {
        // SCOPED_TRACE attaches the row's description to every failure reported in this iteration.
        SCOPED_TRACE(row.what);
        const Reply reply = send(row.method, row.path, row.body);
        EXPECT_EQ(reply.status, row.status);
        EXPECT_EQ(reply.code(), row.code) << reply.body;
        // Every answer, errors included, must have a non-empty message and a data key.
        EXPECT_TRUE(reply.envelope.value("message", "") != "") << reply.body;
        EXPECT_TRUE(reply.envelope.contains("data")) << reply.body;
    }

    // After all the bad requests, an ordinary device sign-in and an authenticated user fetch must
    // still succeed, which shows the service kept running.
    const Reply good = signInDevice("d1");
    EXPECT_EQ(good.code(), 0) << good.body;
    // The token from the sign-in's data goes out as the bare Authorization header through call.
    EXPECT_EQ(call("GET", "/api/v1/auth/user", Json(), good.data().value("token", "")).code(), 0);
}

} // namespace
} // namespace ostrel::service::test
