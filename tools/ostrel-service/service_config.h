#pragma once

#include "json.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::service {

// What the configuration file sets; every key is optional.
struct ServiceConfig {
    std::string source;     // "source": region code reported for every account
    std::int64_t netSpeed;  // "net_speed": the user record's rate, megabits per second (0: the client's own)
    std::string version;    // "version": the latest released version, for /v1/version/MacOS
    Json flags;             // "flags": the /v2/config array of {"name", "val"}

    // The built-in values, overridden by the file's keys. Throws std::runtime_error naming a bad key.
    static ServiceConfig load(const std::optional<std::filesystem::path> &file);
};

} // namespace ostrel::service
