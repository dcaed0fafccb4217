#pragma once

#include <nlohmann/json.hpp>

namespace ostrel::service {
// Keys keep their order, as the client's records and the catalogue expect.
using Json = nlohmann::ordered_json;
} // namespace ostrel::service
