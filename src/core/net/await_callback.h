// Lets a coroutine wait for an operation that reports through a copyable callback. The coroutine's own
// completion handler is move-only, so it is shared behind the callback.
#pragma once

#include <memory>
#include <utility>

#include <asio/async_result.hpp>

namespace ostrel::core {

// `start(callback)` begins the operation; `callback(args...)` resumes the coroutine.
template <typename... Args, typename Start, typename Token>
auto awaitCallback(Start start, Token&& token) {
  return asio::async_initiate<Token, void(Args...)>(
      [start = std::move(start)](auto handler) mutable {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        start([shared](Args... args) { std::move(*shared)(std::move(args)...); });
      },
      token);
}

}  // namespace ostrel::core
