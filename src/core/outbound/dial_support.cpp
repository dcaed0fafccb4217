/*
 * Runs coroutine dials behind the callback interface and delivers immediate dial errors through
 * the I/O context.
 */
#include "outbound/dial_support.h"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>

#include "net/stream.h"

namespace ostrel::core {

void spawnDial(asio::io_context& io, asio::awaitable<DialOutcome> dial, DialHandler handler) {
  asio::co_spawn(io, std::move(dial), [handler = std::move(handler)](std::exception_ptr failure, DialOutcome outcome) {
    // An exception escaping the coroutine is reported as not_enough_memory with no stream.
    if (failure) return handler(std::make_error_code(std::errc::not_enough_memory), nullptr);
    // A result with neither error nor stream becomes not_connected, so the handler never sees
    // success without a stream.
    if (!outcome.error && !outcome.stream) outcome.error = std::make_error_code(std::errc::not_connected);
    handler(outcome.error, std::move(outcome.stream));
  });
}

void postDialError(asio::io_context& io, std::error_code error, DialHandler handler) {
  asio::post(io, [error, handler = std::move(handler)] { handler(error, nullptr); });
}

}  // namespace ostrel::core
