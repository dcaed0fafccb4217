/*
 * Builds the JSON the controller shows for one outbound: its display type, tag, a fixed udp flag
 * and its delay history with UTC timestamps to the millisecond. When the outbound is a group, it
 * also adds the current member's tag and every member's tag in order.
 */
#include "controller/proxy_json.h"

#include <ctime>

#include "outbound/outbound.h"

namespace ostrel::core {

namespace {

std::string rfc3339(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // The remainder modulo 1000 gives the millisecond fraction printed after the seconds.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  // tm counts years from 1900 and months from zero, hence the offsets.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
  return text;
}

}  // namespace

nlohmann::ordered_json proxyInfo(const Outbound& outbound) {
  nlohmann::ordered_json info;
  info["type"] = outbound.displayType();
  info["name"] = outbound.tag();
  info["udp"] = false;  // the core relays TCP only
  info["history"] = nlohmann::ordered_json::array();
  for (const auto& record : outbound.history()) {
    info["history"].push_back({{"time", rfc3339(record.time)}, {"delay", record.delay}});
  }
  if (const Group* group = outbound.asGroup()) {
    const Outbound* current = group->now();
    // A group with no current member shows an empty name.
    info["now"] = current ? current->tag() : "";
    info["all"] = nlohmann::ordered_json::array();
    for (const Outbound* member : group->members()) info["all"].push_back(member->tag());
  }
  return info;
}

}  // namespace ostrel::core
