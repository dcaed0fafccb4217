/* The C interface between the application and the proxy core library. */
#ifndef OSTREL_CORE_API_H
#define OSTREL_CORE_API_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OSTREL_CORE_API_VERSION 1u

/* Handed to setupOnce; versioned so it can grow. Must outlive the core. */
typedef struct OstrelCoreApi {
  uint32_t version; /* OSTREL_CORE_API_VERSION */
  /* Queue a UTF-8 JSON text to a receive port. Callable from any thread. */
  bool (*post)(int64_t port, const char *utf8_json);
} OstrelCoreApi;

#if defined(_WIN32)
#define OSTREL_CORE_EXPORT __declspec(dllexport)
#else
#define OSTREL_CORE_EXPORT __attribute__((visibility("default")))
#endif

/* Returned texts belong to the core and stay valid until the next call into the core from the same
 * thread; callers copy them at once and never free them. The core copies argument texts it keeps. */
OSTREL_CORE_EXPORT void setupOnce(void *api);
OSTREL_CORE_EXPORT const char *setup(const char *base_dir, const char *working_dir, const char *temp_dir,
                                     int64_t port, uint8_t flag);
/* "" = started, otherwise the error. */
OSTREL_CORE_EXPORT const char *startWithContent(const char *config, uint8_t flag);
/* "" = stopped, otherwise the error. */
OSTREL_CORE_EXPORT const char *stop(void);

#ifdef __cplusplus
}
#endif

#endif
