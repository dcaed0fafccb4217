#include "net/watchdog.h"

namespace ostrel::core {

Watchdog::Watchdog(const asio::any_io_executor& executor, std::chrono::steady_clock::duration after,
                   std::function<void()> onExpire)
    : state_(std::make_shared<State>(State{std::move(onExpire)})), timer_(executor, after) {
  arm();
}

Watchdog::~Watchdog() {
  state_->onExpire = nullptr;
  timer_.cancel();
}

void Watchdog::restart(std::chrono::steady_clock::duration after) {
  ++state_->generation;
  timer_.expires_after(after);  // cancels the pending wait
  arm();
}

void Watchdog::arm() {
  timer_.async_wait([weak = std::weak_ptr<State>(state_), generation = state_->generation](std::error_code error) {
    auto state = weak.lock();
    if (error || !state || !state->onExpire || state->generation != generation) return;
    state->expired = true;
    state->onExpire();
  });
}

}  // namespace ostrel::core
