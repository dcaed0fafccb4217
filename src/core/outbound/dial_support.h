// What protocol outbounds share: the I/O context, name lookups, the connect deadline, and a way to
// run a dial written as a coroutine behind the callback interface.
#pragma once

#include <chrono>
#include <memory>
#include <system_error>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include "outbound/outbound.h"

namespace ostrel::core {

class Resolver;

struct DialEnvironment {
  asio::io_context& io;
  Resolver& resolver;
  std::chrono::steady_clock::duration connectTimeout = std::chrono::seconds(10);
};

struct DialOutcome {
  std::error_code error;
  std::unique_ptr<Stream> stream;
};

void spawnDial(asio::io_context& io, asio::awaitable<DialOutcome> dial, DialHandler handler);
// Completes the handler with an error from a fresh handler invocation, never inside the caller.
void postDialError(asio::io_context& io, std::error_code error, DialHandler handler);

}  // namespace ostrel::core
