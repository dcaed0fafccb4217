#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

// A list of callbacks, each tied to an optional context object: a callback whose context has been
// destroyed is dropped instead of called.
template <class... Args> class Subscribers {
public:
    void add(QObject *context, std::function<void(Args...)> fn) {
        entries_.push_back({QPointer<QObject>(context), context != nullptr, std::move(fn)});
    }

    void notify(const Args &...args) {
        std::erase_if(entries_, [](const Entry &e) { return e.hasContext && e.context.isNull(); });
        const auto snapshot = entries_; // a callback may subscribe or fire again
        for (const Entry &e : snapshot) {
            if (e.hasContext && e.context.isNull()) continue;
            e.fn(args...);
        }
    }

    [[nodiscard]] std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        QPointer<QObject> context;
        bool hasContext;
        std::function<void(Args...)> fn;
    };
    std::vector<Entry> entries_;
};
