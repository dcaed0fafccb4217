/*
 * Marks a symbol as exported from the shared library with default visibility.
 */
#pragma once

#define OSTREL_APP_EXPORT __attribute__((visibility("default")))
