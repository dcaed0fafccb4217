/*
 * Wraps each status in a JSON object and hands it to the application's callback, skipping
 * callbacks whose API version is below 1.
 */
#include "box/status_poster.h"

#include <nlohmann/json.hpp>

namespace ostrel::core {

void StatusPoster::post(std::string_view status) const {
  if (!api_ || api_->version < 1 || !api_->post) return;
  const std::string text = nlohmann::json{{"status", status}}.dump();
  api_->post(port_, text.c_str());
}

}  // namespace ostrel::core
