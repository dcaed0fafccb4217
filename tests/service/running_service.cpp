/*
 * Runs the service inside the test process and gives fixture tests HTTP helpers for talking to it.
 * SetUp writes a two-node catalogue into a temporary folder; start then parses a command line as
 * the executable would, binds port 0 and runs the service on its own thread. Log lines are
 * collected under a mutex. restart stops the service, joins its thread and destroys it, then
 * builds a new one on the same data folder. send and call wrap answers in a Reply whose code and
 * data cope with non-JSON bodies, and loggedCode scans the captured log for verification codes.
 */
#include "running_service.h"

#include <httplib.h>

#include <cstdlib>
#include <fstream>

namespace ostrel::service::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-service-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern's own buffer becomes the final path. A failure
    // throws, so no TempDir exists without a folder.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Removal errors are ignored because a destructor must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

Json sampleNodes() {
    const Json hongKong = {{"tag", "香港-01"},
                           {"type", "vless"},
                           {"server", "198.51.100.7"},
                           {"server_port", 443},
                           {"uuid", "e3b91d05-7a4c-4f18-b2d6-95c0a7f3e81d"}};
    const Json singapore = {{"tag", "Singapore-01"},
                            {"type", "shadowsocks"},
                            {"server", "203.0.113.9"},
                            {"server_port", 8388},
                            {"method", "aes-256-gcm"},
                            {"password", "e3b91d05-7a4c-4f18-b2d6-95c0a7f3e81d"}};
    const auto node = [](int id, const char *title, const Json &outbound, const char *source) {
        // Each node carries its outbound serialized as a string under c_json, with state 1.
        return Json{{"id", id}, {"title", title}, {"c_json", outbound.dump()}, {"state", 1}, {"source", source}};
    };
    return Json::array({node(1, "香港-01", hongKong, "HK"), node(2, "Singapore-01", singapore, "SG")});
}

void ServiceTest::SetUp() {
    // The file must exist before start, which passes its path to --nodes.
    std::ofstream(dir_.path() / "nodes.json") << sampleNodes().dump(2);
    start();
}

void ServiceTest::TearDown() { stop(); }

void ServiceTest::start() {
    const std::optional<Options> options =
        parseCommandLine({"--port", "0", "--data", (dir_.path() / "data").string(), "--nodes",
                          (dir_.path() / "nodes.json").string(), "--device-limit", std::to_string(deviceLimit)});
    // The log callback can run on the serving thread while tests read the log, hence the lock.
    service_ = std::make_unique<Service>(*options, [this](const std::string &line) {
        const std::lock_guard lock(logMutex_);
        log_.push_back(line);
    });
    // Binding happens before the thread starts, so port_ is known, and connections can queue, as
    // soon as start returns.
    port_ = service_->bind();
    serving_ = std::thread([service = service_.get()] { service->run(); });
}

void ServiceTest::stop() {
    // service_ is reset at the end, so a second stop does nothing.
    if (!service_) return;
    // stop must come before join, since run does not return until the service is stopped.
    service_->stop();
    serving_.join();
    service_.reset();
}

void ServiceTest::restart() {
    stop();
    start();
}

int ServiceTest::Reply::code() const {
    // Anything other than an object with an integer code gives -1, so a non-JSON or missing answer
    // never equals an expected code.
    return envelope.is_object() && envelope.contains("code") && envelope["code"].is_number_integer()
               ? envelope["code"].get<int>()
               : -1;
}

const Json &ServiceTest::Reply::data() const {
    // A function-local static null stands in when there is no data, so a reference can be returned
    // in both cases.
    static const Json none;
    return envelope.is_object() && envelope.contains("data") ? envelope["data"] : none;
}

ServiceTest::Reply ServiceTest::send(const std::string &method, const std::string &path, const std::string &body,
                                     const std::map<std::string, std::string> &headers) {
    httplib::Client client("127.0.0.1", port_);
    httplib::Request request;
    request.method = method;
    request.path = path;
    request.body = body;
    for (const auto &[name, value] : headers) request.set_header(name, value);
    // Content-Type is set only when there is a body, so an empty request carries no type.
    if (!body.empty()) request.set_header("Content-Type", "application/json");
    const httplib::Result result = client.send(request);
    if (!result) {
        ADD_FAILURE() << method << " " << path << ": no answer (" << httplib::to_string(result.error()) << ")";
        // A transport failure records a test failure and returns a default Reply, whose status 0
        // marks that no HTTP answer came.
        return {};
    }
    // Parsing without exceptions turns a non-JSON body into a discarded value instead of throwing.
    return Reply{result->status, Json::parse(result->body, nullptr, false), result->body};
}

ServiceTest::Reply ServiceTest::call(const std::string &method, const std::string &path, const Json &body,
                                     const std::string &token) {
    std::map<std::string, std::string> headers;
    if (!token.empty()) headers["Authorization"] = token;
    // A null body sends nothing. Any other value, even an empty object, is serialized.
    return send(method, path, body.is_null() ? std::string() : body.dump(), headers);
}

ServiceTest::Reply ServiceTest::signInDevice(const std::string &device) {
    return call("POST", "/api/v1/login",
                Json{{"account", device}, {"account_key", device}, {"account_type", "APPLE_UID"},
                     {"platform", "MacOS"}, {"device_id", device}});
}

std::vector<std::string> ServiceTest::logLines() const {
    const std::lock_guard lock(logMutex_);
    // Returns a copy taken under the lock, so callers can read it while the service keeps logging.
    return log_;
}

std::string ServiceTest::loggedCode(const std::string &address) const {
    const std::string marker = " " + address + ": ";
    const std::vector<std::string> lines = logLines();
    // Scanning from the end finds the most recent code. For address "x" the marker is " x: ", so
    // "verification code for x: 123456" gives "123456".
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const auto at = line->find(marker);
        if (line->starts_with("verification code for ") && at != std::string::npos) {
            return line->substr(at + marker.size());
        }
    }
    return {};
}

} // namespace ostrel::service::test
