/*
 * Arms a one-shot timer at construction. Its handler reaches the shared state only through a weak
 * pointer, and the destructor clears onExpire first, so a destroyed or disarmed watchdog never
 * fires.
 */
#include "net/watchdog.h"

namespace ostrel::core {

Watchdog::Watchdog(const asio::any_io_executor& executor, std::chrono::steady_clock::duration after,
                   std::function<void()> onExpire)
    : state_(std::make_shared<State>(State{std::move(onExpire)})), timer_(executor, after) {
  timer_.async_wait([weak = std::weak_ptr<State>(state_)](std::error_code error) {
    auto state = weak.lock();
    if (error || !state || !state->onExpire) return;
    state->expired = true;
    state->onExpire();
  });
}

Watchdog::~Watchdog() {
  state_->onExpire = nullptr;
  timer_.cancel();
}

}  // namespace ostrel::core
