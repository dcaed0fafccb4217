#include "catalogue.h"

#include "crypto.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ostrel::service {

namespace {
constexpr std::size_t keyBytes = 32;
constexpr std::size_t ivBytes = 16;

// The client refuses a whole catalogue for one bad node, so a bad node stops the service at start instead.
void checkNode(const Json &node, std::size_t index) {
    const auto fault = [index](const std::string &what) {
        return std::runtime_error("node " + std::to_string(index) + ": " + what);
    };
    if (!node.is_object()) throw fault("is not a JSON object");
    for (const char *key : {"title", "source"}) {
        if (node.contains(key) && !node[key].is_null() && !node[key].is_string()) {
            throw fault(std::string(key) + " is not a text");
        }
    }
    for (const char *key : {"id", "state"}) {
        if (node.contains(key) && !node[key].is_null() && !node[key].is_number_integer()) {
            throw fault(std::string(key) + " is not an integer");
        }
    }
    if (node.contains("c_json") && !node["c_json"].is_null()) {
        const Json &raw = node["c_json"];
        if (!raw.is_string() || !Json::parse(raw.get<std::string>(), nullptr, false).is_object()) {
            throw fault("c_json is not a text holding a JSON object");
        }
    }
}

std::string readNodes(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the nodes file " + file.string());
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const Json nodes = Json::parse(text, nullptr, false);
    if (!nodes.is_array()) throw std::runtime_error("the nodes file " + file.string() + " does not hold a JSON array");
    for (std::size_t i = 0; i < nodes.size(); ++i) checkNode(nodes[i], i);
    return nodes.dump();
}
} // namespace

Catalogue::Catalogue(const std::optional<std::filesystem::path> &nodesFile, std::string key)
    : plain_(nodesFile ? readNodes(*nodesFile) : "[]"), key_(std::move(key)) {
    if (key_.size() != keyBytes) throw std::runtime_error("the catalogue key must be 32 bytes");
}

Json Catalogue::envelope() const {
    const std::string iv = crypto::randomBytes(ivBytes);
    return Json{{"encrypted", crypto::base64(crypto::encryptAes256Cbc(plain_, key_, iv))}, {"iv", crypto::base64(iv)}};
}

} // namespace ostrel::service
