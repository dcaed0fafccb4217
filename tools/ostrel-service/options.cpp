#include "options.h"

#include "faults.h"
#include "service.h"

#include <charconv>
#include <cstdlib>

namespace ostrel::service {

namespace {
std::int64_t number(const std::string &option, const std::string &text, std::int64_t low, std::int64_t high) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        throw UsageError(option + " needs a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    }
    return value;
}
} // namespace

std::optional<Options> parseCommandLine(const std::vector<std::string> &args) {
    Options options;
    bool hasPort = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &option = args[i];
        const auto value = [&]() -> const std::string & {
            if (i + 1 == args.size()) throw UsageError(option + " needs a value");
            return args[++i];
        };
        if (option == "--help" || option == "-h") return std::nullopt;
        if (option == "--port") {
            options.port = static_cast<int>(number(option, value(), 0, 65535));
            hasPort = true;
        } else if (option == "--data") {
            options.dataDir = value();
        } else if (option == "--nodes") {
            options.nodesFile = value();
        } else if (option == "--config") {
            options.configFile = value();
        } else if (option == "--device-limit") {
            options.deviceLimit = number(option, value(), 1, 1000);
        } else if (option == "--listen") {
            options.listen = value();
        } else if (option == "--catalogue-key") {
            options.catalogueKey = value();
        } else {
            throw UsageError("unknown option " + option);
        }
    }
    if (!hasPort) throw UsageError("--port is required");
    if (options.dataDir.empty()) throw UsageError("--data is required");
    if (options.catalogueKey.empty()) {
        const char *fromEnvironment = std::getenv("OSTREL_CATALOGUE_KEY");
        options.catalogueKey = fromEnvironment && *fromEnvironment ? fromEnvironment : std::string(defaultCatalogueKey);
    }
    return options;
}

std::string helpText() {
    std::string text = R"(ostrel-service: a stand-in for the Ostrel web service and its catalogue mirrors,
for local runs and end-to-end tests. Not part of the product.

Usage: ostrel-service --port N --data DIR [options]

  --port N            TCP port; 0 picks a free one. The first line on standard output is
                      "listening on ADDR:PORT".
  --data DIR          folder for the SQLite file of accounts, devices, tokens and codes
                      (made when missing; kept across restarts).
  --nodes FILE        JSON array of catalogue nodes as the client decrypts them (id, title,
                      c_json as a text, state, source); the proxy user id placeholder stays in
                      it for the client to replace. Without it the catalogue is empty.
  --device-limit N    devices signed in to one account at once (default 3); one more signs the
                      oldest device out, and its next signed-in call answers 1507.
  --listen ADDR       address to listen on (default 127.0.0.1).
  --config FILE       JSON object with any of: "source" (region of every account, default
                      "HK"), "net_speed" (integer, default 0), "version" (latest version for
                      /v1/version/MacOS), "flags" (the /v2/config array of {"name", "val"}).
                      Defaults: the build's own version, no maintenance message.
  --catalogue-key KEY the 32-byte catalogue AES key; else OSTREL_CATALOGUE_KEY, else the
                      client's default.
  --help              this text.

Endpoints: the client's API under /api (replies {"code", "message", "data"}; calls under
/api/v1/auth/ need the token, sent as the bare Authorization header), plus
  GET )";
    text += globalMirrorPath;
    text += "       the global mirror: {\"encrypted\", \"iv\"} as text\n  GET ";
    text += mainlandMirrorPath;
    text += "    the mainland mirror, whose full URL /api/v1/auth/get_config gives\n";
    text += "  GET /generate_204                answers 204 (delay-test probe)\n";
    text += "Verification codes from /api/v1/device_code are written to standard error, not sent.\n";
    text += "Request bodies are capped at " + std::to_string(maxBodyBytes / 1024) + " KiB.\n\nCodes:\n";
    for (const Fault &fault : faults::all) {
        text += "  " + std::to_string(fault.code) + "  " + std::string(fault.message) + "\n";
    }
    return text;
}

} // namespace ostrel::service
