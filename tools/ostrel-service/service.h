#pragma once

#include "options.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ostrel::service {

inline constexpr std::size_t maxBodyBytes = 64 * 1024;
inline constexpr std::string_view globalMirrorPath = "/mirror/catalogue.json";
inline constexpr std::string_view mainlandMirrorPath = "/mirror/cn/catalogue.json";

// Takes one log line at a time. Lines name requests, codes and verification codes, never a password
// digest, token or proxy user id.
using LogSink = std::function<void(const std::string &line)>;

// The stand-in web service: the client's API under /api, the catalogue mirrors and the delay probe.
class Service {
public:
    // Opens the data folder and reads the node list and configuration; throws std::runtime_error naming
    // the fault.
    Service(const Options &options, LogSink log);
    ~Service();
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    // Binds the listening socket; answers the port, the chosen one when the options asked for 0.
    int bind();
    // "ADDR:PORT" where the bound service is reached.
    [[nodiscard]] std::string address() const;
    // Serves until stop(); false when serving failed.
    bool run();
    // Ends run(). Call it only once run() has been started, from any thread.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace ostrel::service
