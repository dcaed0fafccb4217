#pragma once

#include "engine_export.h"

#include <qcoro/qcorotask.h>

#include <QObject>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

// Every wait and timer of the application goes through the clock: real timers in the product, a
// virtual clock in tests that advances instantly.
class OSTREL_ENGINE_EXPORT Clock {
public:
    using Duration = std::chrono::milliseconds;

    virtual ~Clock() = default;

    // Calls `fn` once after `delay` unless `context` (when given) is destroyed first.
    virtual void singleShot(Duration delay, QObject *context, std::function<void()> fn) = 0;
    // Calls `fn` every `period` until `context` is destroyed.
    void every(Duration period, QObject *context, std::function<void()> fn);
    [[nodiscard]] virtual std::int64_t nowMs() const = 0;

    static Clock &instance();
    // Replaces the process clock (tests); returns the previous one.
    static std::unique_ptr<Clock> install(std::unique_ptr<Clock> clock);
};

struct SleepAwaiter {
    Clock::Duration delay;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        Clock::instance().singleShot(delay, nullptr, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

// `co_await sleepFor(100ms)` inside a task.
inline SleepAwaiter sleepFor(Clock::Duration delay) { return SleepAwaiter{delay}; }

class OSTREL_ENGINE_EXPORT RealClock final : public Clock {
public:
    void singleShot(Duration delay, QObject *context, std::function<void()> fn) override;
    [[nodiscard]] std::int64_t nowMs() const override;
};

// Timers fire only when a test advances the clock; time does not pass otherwise.
class OSTREL_ENGINE_EXPORT VirtualClock final : public Clock {
public:
    VirtualClock();
    ~VirtualClock() override;
    void singleShot(Duration delay, QObject *context, std::function<void()> fn) override;
    [[nodiscard]] std::int64_t nowMs() const override;
    // Moves time forward, firing due timers in time order (timers they add fire too when due).
    void advance(Duration by);
    [[nodiscard]] std::size_t pending() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
