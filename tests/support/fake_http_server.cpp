/*
 * Serves HTTP on a local port from a background thread for tests. Every method and path goes to
 * Impl::serve. serve copies the request into a Request with lower-cased header names and logs it,
 * then looks up a handler by exact method and path under the mutex and answers with its Reply, or
 * 404. Routes and the log share that mutex, so tests can add routes and read or clear the log at
 * any time.
 */
#include "fake_http_server.h"

#include <httplib.h>

#include <algorithm>
#include <thread>

struct FakeHttpServer::Impl {
    httplib::Server server;
    std::thread thread;
    mutable std::mutex mutex;
    std::map<std::pair<std::string, std::string>, Handler> routes;
    std::vector<Request> log;

    void serve(const httplib::Request &in, httplib::Response &out) {
        Request request;
        request.method = in.method;
        request.path = in.path;
        request.body = in.body;
        for (const auto &[name, value] : in.headers) {
            std::string lower = name;
            // Lower-casing lets has and header find names however the client spelled them;
            // "Content-Type" is stored as "content-type".
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            request.headers.emplace(lower, value);
        }
        const auto target = in.target.find('?');
        // in.path excludes the query, so everything after the first '?' of the raw target is kept
        // as is.
        if (target != std::string::npos) request.query = in.target.substr(target + 1);
        // The handler is copied out and run after the lock is released, so a slow or delayed reply
        // does not block on() or the log.
        Handler handler;
        {
            std::lock_guard lock(mutex);
            log.push_back(request);
            const auto it = routes.find({in.method, in.path});
            if (it != routes.end()) handler = it->second;
        }
        const Reply reply = handler ? handler(request) : Reply{404, R"({"message":"not found"})"};
        // The delay sleeps on the server's worker thread before the reply is written.
        if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
        out.status = reply.status;
        out.set_content(reply.body, reply.contentType);
    }
};

bool FakeHttpServer::Request::has(const std::string &name) const { return headers.contains(name); }

std::string FakeHttpServer::Request::header(const std::string &name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

FakeHttpServer::FakeHttpServer() : impl_(std::make_unique<Impl>()) {
    auto handle = [this](const httplib::Request &in, httplib::Response &out) { impl_->serve(in, out); };
    // One catch-all pattern per method, with exact routing left to serve, means unknown paths are
    // still logged before getting 404.
    for (const char *pattern : {".*"}) {
        impl_->server.Get(pattern, handle);
        impl_->server.Post(pattern, handle);
        impl_->server.Put(pattern, handle);
        impl_->server.Delete(pattern, handle);
    }
    impl_->server.set_keep_alive_max_count(1); // stopping never waits on an idle kept-alive connection
    port_ = impl_->server.bind_to_any_port("127.0.0.1");
    // Bound already: connections wait in the backlog until the thread accepts them.
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // A stop before the accept loop runs would be lost and leave the thread listening forever.
    while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer() {
    impl_->server.stop();
    impl_->thread.join();
}

std::string FakeHttpServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeHttpServer::on(const std::string &method, const std::string &path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[{method, path}] = std::move(handler);
}

void FakeHttpServer::on(const std::string &method, const std::string &path, Reply reply) {
    // The reply is captured by value and returned unchanged for every request.
    on(method, path, [reply](const Request &) { return reply; });
}

std::vector<FakeHttpServer::Request> FakeHttpServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

std::vector<FakeHttpServer::Request> FakeHttpServer::requests(const std::string &path) const {
    std::vector<Request> matching;
    // Filters a snapshot, so the lock is held only while copying.
    for (const Request &r : requests())
        if (r.path == path) matching.push_back(r);
    return matching;
}

void FakeHttpServer::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}
