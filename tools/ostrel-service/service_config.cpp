/*
 * Builds a ServiceConfig by starting from the built-in defaults and letting an optional JSON file
 * replace single keys. load reads the whole file, parses it without exceptions and rejects
 * anything that is not an object. Each known key is type-checked before it overwrites its default,
 * and an unknown key aborts the load. Every failure is thrown as std::runtime_error carrying the
 * file's path, built by fault.
 */
#include "service_config.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ostrel::service {

namespace {
// No notice, no newer version: the client runs undisturbed.
ServiceConfig defaults() {
    return ServiceConfig{
        .source = "HK",
        .netSpeed = 0,
        .version = OSTREL_VERSION,
        .flags = Json::array({{{"name", "show_client_version_macos"}, {"val", OSTREL_VERSION}},
                              {{"name", "show_client_version"}, {"val", OSTREL_VERSION}},
                              {{"name", "show_server_msg"}, {"val", ""}}}),
    };
}

std::runtime_error fault(const std::filesystem::path &file, const std::string &what) {
    return std::runtime_error("config file " + file.string() + ": " + what);
}

std::string text(const Json &value, const char *key, const std::filesystem::path &file) {
    if (!value.is_string()) throw fault(file, std::string(key) + " is not a text");
    return value.get<std::string>();
}
} // namespace

ServiceConfig ServiceConfig::load(const std::optional<std::filesystem::path> &file) {
    ServiceConfig config = defaults();
    // With no file given, the defaults are returned unchanged.
    if (!file) return config;
    std::ifstream in(*file, std::ios::binary);
    if (!in) throw fault(*file, "cannot be read");
    // The trailing false turns off parse exceptions, so malformed JSON yields a discarded value
    // that fails the is_object check below and is reported there with the file name.
    const Json json = Json::parse(std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()},
                                  nullptr, false);
    if (!json.is_object()) throw fault(*file, "does not hold a JSON object");
    for (const auto &[key, value] : json.items()) {
        if (key == "source") {
            config.source = text(value, "source", *file);
        } else if (key == "version") {
            config.version = text(value, "version", *file);
        } else if (key == "net_speed") {
            // The integer check comes before get so a float or text never converts silently; 100
            // is kept, while -1 or 2.5 throws.
            if (!value.is_number_integer() || value.get<std::int64_t>() < 0) {
                throw fault(*file, "net_speed is not a whole number of 0 or more");
            }
            config.netSpeed = value.get<std::int64_t>();
        } else if (key == "flags") {
            if (!value.is_array()) throw fault(*file, "flags is not an array");
            // Only each flag's "name" is checked; "val" may hold any JSON or be absent.
            for (const Json &flag : value) {
                if (!flag.is_object() || !flag.contains("name") || !flag["name"].is_string()) {
                    throw fault(*file, "every flag needs a text name");
                }
            }
            // The file's array replaces the default flags outright, so a file naming one flag
            // drops all three defaults.
            config.flags = value;
        } else {
            // A misspelt key would otherwise be ignored without a word.
            throw fault(*file, "unknown key " + key);
        }
    }
    return config;
}

} // namespace ostrel::service
