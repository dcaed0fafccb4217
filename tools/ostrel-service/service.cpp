#include "service.h"

#include "account_store.h"
#include "catalogue.h"
#include "faults.h"
#include "service_config.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel::service {

namespace {
using httplib::Request;
using httplib::Response;

std::string isoTime(std::int64_t unixSeconds) {
    const std::time_t time = unixSeconds;
    std::tm utc{};
    gmtime_r(&time, &utc);
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text.data();
}

Json jsonBody(const Request &request) {
    Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object()) throw ApiError(faults::badRequest, "the body must be a JSON object");
    return body;
}

std::string textField(const Json &body, const char *key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string() || it->get_ref<const std::string &>().empty()) {
        throw ApiError(faults::badField, key);
    }
    return it->get<std::string>();
}

AccountType accountType(const Json &body) {
    const std::optional<AccountType> type = accountTypeFrom(textField(body, "account_type"));
    if (!type) throw ApiError(faults::badField, "account_type (APPLE_UID, email or phone)");
    return *type;
}

AccountType contactType(const Json &body) {
    const AccountType type = accountType(body);
    if (type == AccountType::Device) throw ApiError(faults::badField, "account_type (email or phone)");
    return type;
}

// Passwords arrive as the client's MD5 digest; anything else might be a password in clear, never stored.
std::string digestField(const Json &body) {
    std::string key = textField(body, "account_key");
    const bool digest = key.size() == 32 && std::all_of(key.begin(), key.end(), [](char c) {
                            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                        });
    if (!digest) throw ApiError(faults::badField, "account_key (an MD5 digest: 32 lower-case hex digits)");
    return key;
}

// The token exactly as the client sends it: the bare header value, no scheme word.
std::string token(const Request &request) { return request.get_header_value("Authorization"); }

std::filesystem::path databaseFile(const std::filesystem::path &dataDir) {
    std::filesystem::create_directories(dataDir);
    return dataDir / "ostrel-service.sqlite";
}
} // namespace

struct Service::Impl {
    Impl(const Options &options, LogSink sink)
        : options(options), config(ServiceConfig::load(options.configFile)),
          catalogue(options.nodesFile, options.catalogueKey),
          store(databaseFile(options.dataDir), options.deviceLimit), sink(std::move(sink)) {
        server.set_payload_max_length(maxBodyBytes);
        const auto dispatcher = [this](const Request &request, Response &response) { dispatch(request, response); };
        server.Get(".*", dispatcher);
        server.Post(".*", dispatcher);
        server.Put(".*", dispatcher);
        server.Patch(".*", dispatcher);
        server.Delete(".*", dispatcher);
        server.Options(".*", dispatcher);
        // Errors httplib answers by itself (a body over the cap, a malformed request) get the envelope too.
        using Outcome = httplib::Server::HandlerResponse;
        const auto onError = [this](const Request &request, Response &response) {
            if (!response.body.empty()) return Outcome::Unhandled; // already ours
            const Fault &fault = response.status == 413 ? faults::bodyTooLarge : faults::badRequest;
            envelope(request, response, response.status, ApiError(fault));
            return Outcome::Handled;
        };
        server.set_error_handler(httplib::Server::HandlerWithResponse(onError));
        addRoutes();
    }

    using Handler = std::function<void(const Request &, Response &)>;
    struct Route {
        std::string method;
        std::string path;
        Handler handle;
    };

    void addRoutes() {
        api("POST", "/api/v1/login", [this](const Request &request) { return login(request); });
        api("POST", "/api/v1/auth/logout/1", [this](const Request &request) {
            store.logout(token(request));
            return Json();
        });
        api("GET", "/api/v1/auth/user",
            [this](const Request &request) { return userRecord(store.authenticate(token(request))); });
        api("POST", "/api/v1/device_code", [this](const Request &request) { return sendCode(request); });
        api("POST", "/api/v1/auth/user/bind", [this](const Request &request) { return bind(request); });
        api("POST", "/api/v1/forget", [this](const Request &request) { return forget(request); });
        api("POST", "/api/v1/apple_login", [](const Request &) -> Json {
            throw ApiError(faults::notSupported, "Sign in with Apple");
        });
        api("GET", "/api/v2/proxy_all", [this](const Request &) { return catalogue.envelope(); });
        api("POST", "/api/v1/auth/get_config", [this](const Request &request) {
            store.authenticate(token(request));
            return Json("http://" + host(request) + std::string(mainlandMirrorPath));
        });
        api("GET", "/api/v2/config", [this](const Request &) { return config.flags; });
        api("GET", "/api/v1/version/MacOS", [this](const Request &) { return Json{{"version", config.version}}; });

        // The client reads the global mirror's body as text and the mainland mirror's as a JSON object.
        route("GET", std::string(globalMirrorPath), [this](const Request &request, Response &response) {
            response.status = 200;
            response.set_content(catalogue.envelope().dump(), "text/plain; charset=utf-8");
            logReply(request, response.status);
        });
        route("GET", std::string(mainlandMirrorPath), [this](const Request &request, Response &response) {
            response.status = 200;
            response.set_content(catalogue.envelope().dump(), "application/json");
            logReply(request, response.status);
        });
        route("GET", "/generate_204", [this](const Request &request, Response &response) {
            response.status = 204;
            logReply(request, response.status);
        });
    }

    void route(std::string method, std::string path, Handler handler) {
        routes.push_back(Route{std::move(method), std::move(path), std::move(handler)});
    }

    // A route whose handler answers the data of a successful envelope or throws ApiError.
    void api(std::string method, std::string path, std::function<Json(const Request &)> handler) {
        route(std::move(method), std::move(path),
              [this, handler = std::move(handler)](const Request &request, Response &response) {
                  try {
                      envelope(request, response, 200, 0, "", handler(request));
                  } catch (const ApiError &error) {
                      envelope(request, response, 200, error);
                  }
              });
    }

    void dispatch(const Request &request, Response &response) {
        const std::string method = request.method == "HEAD" ? "GET" : request.method; // httplib drops the body
        const Route *samePath = nullptr;
        for (const Route &candidate : routes) {
            if (candidate.path != request.path) continue;
            samePath = &candidate;
            if (candidate.method != method) continue;
            try {
                candidate.handle(request, response);
            } catch (const std::exception &error) {
                log("internal error on " + request.path + ": " + error.what());
                envelope(request, response, 500, ApiError(faults::internal));
            }
            return;
        }
        if (samePath) {
            response.set_header("Allow", samePath->method);
            envelope(request, response, 405, ApiError(faults::wrongMethod));
        } else {
            envelope(request, response, 404, ApiError(faults::noSuchEndpoint));
        }
    }

    void envelope(const Request &request, Response &response, int status, int code, const std::string &message,
                  const Json &data) {
        response.status = status;
        const Json body{{"code", code}, {"message", message}, {"data", data}};
        response.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
        logReply(request, status, " code " + std::to_string(code));
    }

    void envelope(const Request &request, Response &response, int status, const ApiError &error) {
        envelope(request, response, status, error.code(), error.what(), nullptr);
    }

    void logReply(const Request &request, int status, const std::string &detail = {}) {
        log(request.method + " " + request.path + " -> " + std::to_string(status) + detail);
    }

    void log(const std::string &line) {
        const std::lock_guard lock(logMutex);
        sink(line);
    }

    // Host and port as the client reached us, for addresses it will fetch next.
    std::string host(const Request &request) const {
        const std::string given = request.get_header_value("Host");
        const bool plausible = !given.empty() && given.size() <= 255 &&
                               std::all_of(given.begin(), given.end(), [](char c) {
                                   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                          (c >= '0' && c <= '9') || std::string_view(".-:[]").find(c) !=
                                                                        std::string_view::npos;
                               });
        return plausible ? given : address();
    }

    std::string address() const {
        const bool ipv6 = options.listen.find(':') != std::string::npos;
        return (ipv6 ? "[" + options.listen + "]" : options.listen) + ":" + std::to_string(port);
    }

    Json login(const Request &request) {
        const Json body = jsonBody(request);
        const std::string account = textField(body, "account");
        const AccountType type = accountType(body);
        const std::string key = type == AccountType::Device ? textField(body, "account_key") : digestField(body);
        const std::string deviceId = textField(body, "device_id");
        // A device account's key is its own id.
        if (type == AccountType::Device && key != account) throw ApiError(faults::wrongPassword);
        const SignIn signIn = store.signIn(type, account, key, deviceId);
        return Json{{"id", std::to_string(signIn.account.id)},
                    {"username", signIn.account.username},
                    {"account", account},
                    {"status", 1},
                    {"create_at", isoTime(signIn.account.createdAt)},
                    {"token", signIn.token},
                    {"is_login_uid", type == AccountType::Device},
                    {"device_count", signIn.deviceCount},
                    {"uuid", signIn.account.uuid}};
    }

    Json userRecord(const Account &account) const {
        return Json{{"id", std::to_string(account.id)},
                    {"username", account.username},
                    {"login_at", isoTime(account.loginAt)},
                    {"state", 1},
                    {"create_at", isoTime(account.createdAt)},
                    {"update_at", isoTime(account.updatedAt)},
                    {"show_id", std::to_string(100000 + account.id)},
                    {"is_ignore_check", 0},
                    {"is_kol", 0},
                    {"net_speed", config.netSpeed},
                    {"source", config.source},
                    {"uuid", account.uuid}};
    }

    // The code goes to the log in place of a mail or text message.
    Json sendCode(const Request &request) {
        const Json body = jsonBody(request);
        const bool byPhone = body.contains("phone") && !body.contains("email");
        const std::string address = textField(body, byPhone ? "phone" : "email");
        const std::string code = store.issueCode(byPhone ? AccountType::Phone : AccountType::Email, address);
        log(std::string("verification code for ") + (byPhone ? "phone " : "email ") + address + ": " + code);
        return nullptr;
    }

    Json bind(const Request &request) {
        const Account account = store.authenticate(token(request));
        const Json body = jsonBody(request);
        const AccountType type = contactType(body);
        store.bind(account.id, type, textField(body, "account"), digestField(body), textField(body, "code"));
        return nullptr;
    }

    Json forget(const Request &request) {
        const Json body = jsonBody(request);
        const AccountType type = contactType(body);
        store.resetKey(type, textField(body, "account"), digestField(body), textField(body, "code"));
        return nullptr;
    }

    Options options;
    ServiceConfig config;
    Catalogue catalogue;
    AccountStore store;
    std::mutex logMutex;
    LogSink sink;
    std::vector<Route> routes;
    httplib::Server server;
    int port = 0;
    std::atomic<bool> runEnded{false};
};

Service::Service(const Options &options, LogSink log) : impl_(std::make_unique<Impl>(options, std::move(log))) {}

Service::~Service() = default;

int Service::bind() {
    Impl &s = *impl_;
    s.port = s.options.port == 0 ? s.server.bind_to_any_port(s.options.listen)
                                 : (s.server.bind_to_port(s.options.listen, s.options.port) ? s.options.port : -1);
    if (s.port < 0) {
        throw std::runtime_error("cannot listen on " + s.options.listen + " port " + std::to_string(s.options.port));
    }
    return s.port;
}

std::string Service::address() const { return impl_->address(); }

bool Service::run() {
    const bool served = impl_->server.listen_after_bind();
    impl_->runEnded = true;
    return served;
}

void Service::stop() {
    // A stop that comes before the accept loop begins would be lost, so wait for the loop (or its end).
    while (!impl_->server.is_running() && !impl_->runEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    impl_->server.stop();
}

} // namespace ostrel::service
