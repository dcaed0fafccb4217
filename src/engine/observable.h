#pragma once

#include "subscribers.h"

// A value that tells its subscribers when it changes; `refresh` tells them even when it did not.
template <class T> class Observable {
public:
    explicit Observable(T initial = T{}) : value_(std::move(initial)) {}

    [[nodiscard]] const T &value() const { return value_; }
    const T &operator()() const { return value_; }

    void set(T next) {
        if (next == value_) return;
        value_ = std::move(next);
        subscribers_.notify(value_);
    }

    // Assigns and notifies whether or not the value changed.
    void force(T next) {
        value_ = std::move(next);
        subscribers_.notify(value_);
    }

    void refresh() { subscribers_.notify(value_); }

    void subscribe(QObject *context, std::function<void(const T &)> fn) { subscribers_.add(context, std::move(fn)); }

private:
    T value_;
    Subscribers<const T &> subscribers_;
};
