#pragma once

#include "app_test_env.h"
#include "fake_http_server.h"

#include "uitls/json.h"

// A test against the stand-in service: the application's service address points at the fake server,
// whose API lives under /api like the real one.
class ServiceTest : public AppTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A JSON reply with the given envelope.
    static FakeHttpServer::Reply envelope(const Json &body, int status = 200);
    // Answers `method /api<path>`.
    void route(const std::string &method, const std::string &path, FakeHttpServer::Reply reply);
    void route(const std::string &method, const std::string &path, FakeHttpServer::Handler handler);
    [[nodiscard]] std::vector<FakeHttpServer::Request> calls(const std::string &path) const;
    // Paths of every request so far, in order, without the /api prefix.
    [[nodiscard]] std::vector<std::string> paths() const;

    FakeHttpServer server;
};
