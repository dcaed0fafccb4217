#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::service {

// Must equal the client's default catalogue key (its setting OSTREL_CATALOGUE_KEY); the tests check it.
inline constexpr std::string_view defaultCatalogueKey = "qopal-vn-drumlet-bright-oxeye-07";

struct Options {
    int port = 0; // 0: any free port
    std::filesystem::path dataDir;
    std::optional<std::filesystem::path> nodesFile;
    std::optional<std::filesystem::path> configFile;
    std::int64_t deviceLimit = 3;
    std::string listen = "127.0.0.1";
    std::string catalogueKey; // --catalogue-key, else OSTREL_CATALOGUE_KEY, else the client's default
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments after the program name; nothing when they ask for --help. Throws UsageError.
std::optional<Options> parseCommandLine(const std::vector<std::string> &args);

std::string helpText();

} // namespace ostrel::service
