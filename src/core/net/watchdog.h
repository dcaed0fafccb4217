// Runs an action once a deadline passes, unless destroyed first. Coroutines use it to close their
// socket, which ends every pending operation on it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>

namespace ostrel::core {

class Watchdog {
 public:
  Watchdog(const asio::any_io_executor& executor, std::chrono::steady_clock::duration after,
           std::function<void()> onExpire);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  bool expired() const { return state_->expired; }

 private:
  struct State {
    std::function<void()> onExpire;
    bool expired = false;
  };

  // Shared with the timer's handler, which may run after this object is gone.
  std::shared_ptr<State> state_;
  asio::steady_timer timer_;
};

}  // namespace ostrel::core
