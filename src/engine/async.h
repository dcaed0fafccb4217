#pragma once

#include <qcoro/qcorotask.h>

#include <QtGlobal>

#include <exception>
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
} // namespace detail

// Starts an operation without waiting for it; an error it raises is logged, never lost.
template <class T> void detach(QCoro::Task<T> task) {
    (void)detail::runDetached(std::move(task));
}
