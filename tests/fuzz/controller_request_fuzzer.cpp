// Controller request heads as the controller reads them: up to the first blank line.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "controller/http_message.h"

// Only inputs that contain a blank line are parsed; anything else returns before parsing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel::core;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // end + 4 keeps the terminating CRLF CRLF inside the head, so the parser sees the blank line
  // itself.
  const auto end = input.find("\r\n\r\n");
  if (end == std::string_view::npos) return 0;
  const HttpHead head = parseHttpRequestHead(input.substr(0, end + 4));
  if (!head.request) {
    // A refused head may only carry status 400, 413 or 501; any other status traps, which the
    // fuzzer reports as a crash.
    if (head.errorStatus != 400 && head.errorStatus != 413 && head.errorStatus != 501) __builtin_trap();
    return 0;
  }
  const HttpRequest& request = *head.request;
  // An accepted head must have a path starting with '/' and a declared body of at most 64 KiB.
  if (request.path.empty() || request.path.front() != '/' || head.bodyLength > 64 * 1024) __builtin_trap();
  for (const auto& [name, value] : request.headers) {
    for (const char c : name) {
      if (std::isupper(static_cast<unsigned char>(c))) __builtin_trap();  // looked up lower-cased
    }
  }
  // Decoding runs only to catch crashes on any accepted path; its result is discarded.
  percentDecode(request.path);
  return 0;
}
