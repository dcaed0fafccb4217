#pragma once

#include "json.h"

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::service {

// The node catalogue, kept as the plaintext the client decrypts and encrypted afresh for every reply.
class Catalogue {
public:
    // Reads and checks the node list (no file: an empty list). Throws std::runtime_error naming the fault.
    Catalogue(const std::optional<std::filesystem::path> &nodesFile, std::string key);

    // {"encrypted": Base64 ciphertext, "iv": Base64 of a fresh 16-byte IV}
    [[nodiscard]] Json envelope() const;

private:
    std::string plain_;
    std::string key_;
};

} // namespace ostrel::service
