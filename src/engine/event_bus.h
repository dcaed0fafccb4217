#pragma once

#include "subscribers.h"

#include <map>
#include <memory>
#include <typeindex>

// Typed broadcast bus: every listener of an event type gets every event of that type fired after it
// subscribed.
class EventBus {
public:
    template <class E> void on(QObject *context, std::function<void(const E &)> fn) {
        channel<E>().add(context, std::move(fn));
    }

    template <class E> void fire(const E &event) { channel<E>().notify(event); }

private:
    struct ChannelBase {
        virtual ~ChannelBase() = default;
    };
    template <class E> struct Channel : ChannelBase, Subscribers<const E &> {};

    template <class E> Subscribers<const E &> &channel() {
        auto &slot = channels_[typeid(E)];
        if (!slot) slot = std::make_unique<Channel<E>>();
        return static_cast<Channel<E> &>(*slot);
    }

    std::map<std::type_index, std::unique_ptr<ChannelBase>> channels_;
};
