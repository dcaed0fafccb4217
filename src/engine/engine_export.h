#pragma once

// The engine is built with hidden visibility; this marks what both deliverables use.
#define OSTREL_ENGINE_EXPORT __attribute__((visibility("default")))
