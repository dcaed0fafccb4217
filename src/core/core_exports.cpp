// The library's C entry points. Everything else in it is hidden.
#include "ostrel_core_api.h"

#include <string>

#include "box/lifecycle.h"

namespace {

// Never destroyed: at process exit the application's callback may already be gone, and a stop
// posting through it then would touch freed memory.
ostrel::core::Lifecycle& lifecycle() {
  static auto* instance = new ostrel::core::Lifecycle();
  return *instance;
}

// Valid until the next call from the same thread, as the interface promises.
const char* answer(std::string text) {
  thread_local std::string storage;
  storage = std::move(text);
  return storage.c_str();
}

std::string copy(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

extern "C" {

void setupOnce(void* api) { lifecycle().setupOnce(static_cast<const OstrelCoreApi*>(api)); }

const char* setup(const char* base_dir, const char* working_dir, const char* temp_dir, int64_t port, uint8_t) {
  return answer(lifecycle().setup(copy(base_dir), copy(working_dir), copy(temp_dir), port));
}

const char* startWithContent(const char* config, uint8_t) {
  if (!config) return answer("configuration: missing");
  try {
    return answer(lifecycle().start(config));
  } catch (const std::exception& failure) {
    return answer(std::string("core: ") + failure.what());
  }
}

const char* stop(void) {
  try {
    return answer(lifecycle().stop());
  } catch (const std::exception& failure) {
    return answer(std::string("core: ") + failure.what());
  }
}

}  // extern "C"
