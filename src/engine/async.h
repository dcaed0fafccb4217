#pragma once

#include <qcoro/qcorotask.h>

#include <QtGlobal>

#include <concepts>
#include <exception>
#include <functional>
#include <utility>

namespace detail {
template <class T> QCoro::Task<> runDetached(QCoro::Task<T> task) {
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        qCritical("unhandled error in background work: %s", e.what());
    } catch (...) {
        qCritical("unhandled error in background work");
    }
}

// The callable and its arguments live in this frame until the work they started has ended, so the
// coroutine they make may refer to them after it suspends.
template <class F, class... Args> QCoro::Task<> runCallable(F fn, Args... args) {
    co_await runDetached(std::invoke(fn, args...));
}
} // namespace detail

// Starts an operation without waiting for it; an error it raises is logged, never lost.
template <class T> void detach(QCoro::Task<T> task) {
    (void)detail::runDetached(std::move(task));
}

// Starts `fn(args...)` without waiting for it, keeping `fn` and copies of `args` alive until it ends.
// Write background work as a capture-less lambda that takes what it needs as by-value parameters.
template <class F, class... Args>
    requires std::invocable<F &, Args &...>
void detach(F fn, Args... args) {
    (void)detail::runCallable(std::move(fn), std::move(args)...);
}
