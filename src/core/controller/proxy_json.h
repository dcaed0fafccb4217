// How the controller shows an outbound.
#pragma once

#include <nlohmann/json.hpp>

namespace ostrel::core {

class Outbound;

// {"type", "name", "udp", "history", and for groups "now" and "all"}
nlohmann::ordered_json proxyInfo(const Outbound& outbound);

}  // namespace ostrel::core
