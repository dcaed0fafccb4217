/*
 * Declares a function that encodes raw bytes as Base64 text.
 */
#pragma once

#include <string>
#include <string_view>

namespace ostrel::core {

std::string base64Encode(std::string_view bytes);

}  // namespace ostrel::core
