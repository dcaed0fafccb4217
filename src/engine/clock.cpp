/*
 * Implements the process clock: a swappable singleton, a repeating timer built from chained single
 * shots, a real clock on Qt timers, and a virtual clock that keeps timers in a time-ordered map
 * and fires them only when advance is called. Both implementations wrap each callback so that a
 * destroyed context object silences it.
 */
#include "clock.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <map>

namespace {
std::unique_ptr<Clock> &current() {
    // Created on first use as a real clock, so code that never installs one gets Qt timers.
    static std::unique_ptr<Clock> clock = std::make_unique<RealClock>();
    return clock;
}

// Wraps `fn` so it does nothing once its context object is gone.
std::function<void()> guarded(QObject *context, std::function<void()> fn) {
    if (!context) return fn;
    return [ctx = QPointer<QObject>(context), fn = std::move(fn)] {
        if (ctx) fn();
    };
}
} // namespace

Clock &Clock::instance() { return *current(); }

std::unique_ptr<Clock> Clock::install(std::unique_ptr<Clock> clock) {
    // The caller receives the previous clock and decides its lifetime; timers already queued on it
    // stay with it.
    std::swap(current(), clock);
    return clock;
}

void Clock::every(Duration period, QObject *context, std::function<void()> fn) {
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [this, period, context, fn = std::move(fn), weak = std::weak_ptr(tick)] {
        fn();
        if (auto self = weak.lock()) singleShot(period, context, [self] { (*self)(); });
    };
    // The first shot keeps the chain alive; each later shot holds it through its capture.
    singleShot(period, context, [tick] { (*tick)(); });
}

void RealClock::singleShot(Duration delay, QObject *context, std::function<void()> fn) {
    QTimer::singleShot(delay, context ? context : QCoreApplication::instance(), guarded(context, std::move(fn)));
}

std::int64_t RealClock::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

struct VirtualClock::State {
    std::int64_t now = 1'700'000'000'000;
    std::uint64_t sequence = 0;
    // Keyed by due time and then insertion sequence, so timers due at the same moment fire in the
    // order they were added.
    std::multimap<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> timers;
};

VirtualClock::VirtualClock() : state_(std::make_unique<State>()) {}
VirtualClock::~VirtualClock() = default;

void VirtualClock::singleShot(Duration delay, QObject *context, std::function<void()> fn) {
    state_->timers.emplace(std::pair(state_->now + delay.count(), state_->sequence++), guarded(context, std::move(fn)));
}

std::int64_t VirtualClock::nowMs() const { return state_->now; }

void VirtualClock::advance(Duration by) {
    const std::int64_t until = state_->now + by.count();
    // Each timer is extracted before it runs and now is set to its due time, so a callback reads
    // its own time. Example: now 0, timers at 50 and 120, advance(100) fires the first at 50,
    // stops before 120, and leaves now at 100.
    while (!state_->timers.empty() && state_->timers.begin()->first.first <= until) {
        auto node = state_->timers.extract(state_->timers.begin());
        state_->now = node.key().first;
        node.mapped()();
    }
    state_->now = until;
}

std::size_t VirtualClock::pending() const { return state_->timers.size(); }
