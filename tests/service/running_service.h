#pragma once

#include "json.h"
#include "service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::service::test {

// A folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    [[nodiscard]] const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A catalogue as the product serves it: a non-ASCII title, and the proxy user id placeholder in the nodes.
Json sampleNodes();

// The service in this process on a free port of 127.0.0.1, started from a command line as the executable
// is, with its data folder kept across restarts and its log lines captured.
class ServiceTest : public ::testing::Test {
protected:
    static constexpr int deviceLimit = 3;

    void SetUp() override;
    void TearDown() override;

    void start();
    void stop();
    void restart();

    struct Reply {
        int status = 0; // 0: no HTTP answer
        Json envelope;  // discarded when the body is not JSON
        std::string body;
        [[nodiscard]] int code() const;
        [[nodiscard]] const Json &data() const;
    };
    Reply send(const std::string &method, const std::string &path, const std::string &body = {},
               const std::map<std::string, std::string> &headers = {});
    // A JSON body (none when null), with the token as the bare Authorization header when there is one.
    Reply call(const std::string &method, const std::string &path, const Json &body = Json(),
               const std::string &token = {});
    // The client's device sign-in.
    Reply signInDevice(const std::string &device);

    [[nodiscard]] std::vector<std::string> logLines() const;
    // The last verification code the log shows for the address, or "" when none.
    [[nodiscard]] std::string loggedCode(const std::string &address) const;
    [[nodiscard]] int port() const { return port_; }

private:
    TempDir dir_;
    std::unique_ptr<Service> service_;
    std::thread serving_;
    int port_ = 0;
    mutable std::mutex logMutex_;
    std::vector<std::string> log_;
};

} // namespace ostrel::service::test
