#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A stand-in HTTP server on 127.0.0.1 for network tests. It runs on its own threads, so the code under
// test keeps its event loop; every request is recorded in arrival order.
class FakeHttpServer {
public:
    struct Request {
        std::string method;
        std::string path; // without the query
        std::string query;
        std::string body;
        std::multimap<std::string, std::string> headers; // names lower-cased
        [[nodiscard]] bool has(const std::string &name) const;
        [[nodiscard]] std::string header(const std::string &name) const;
    };
    struct Reply {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::chrono::milliseconds delay{0}; // before answering
    };
    using Handler = std::function<Reply(const Request &)>;

    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer &) = delete;
    FakeHttpServer &operator=(const FakeHttpServer &) = delete;

    [[nodiscard]] int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    [[nodiscard]] std::string baseUrl() const;

    // Answers `method path` (exact path) with the handler; unknown routes answer 404.
    void on(const std::string &method, const std::string &path, Handler handler);
    void on(const std::string &method, const std::string &path, Reply reply);

    [[nodiscard]] std::vector<Request> requests() const;
    [[nodiscard]] std::vector<Request> requests(const std::string &path) const;
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};
