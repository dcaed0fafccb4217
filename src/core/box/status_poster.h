// Sends status messages to the application's receive port through its callback.
#pragma once

#include <cstdint>
#include <string_view>

#include "ostrel_core_api.h"

namespace ostrel::core {

class StatusPoster {
 public:
  StatusPoster() = default;
  StatusPoster(const OstrelCoreApi* api, std::int64_t port) : api_(api), port_(port) {}

  // {"status": status}; without a usable callback nothing is sent.
  void post(std::string_view status) const;

 private:
  const OstrelCoreApi* api_ = nullptr;
  std::int64_t port_ = 0;
};

}  // namespace ostrel::core
