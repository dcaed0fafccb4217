#pragma once

#include "type_map.h"

#include <qcoro/qcorotask.h>

#include <stdexcept>
#include <string>

// Process-wide map from a service type to its single instance. Services live until the process ends;
// `reset` exists for tests only.
class OSTREL_ENGINE_EXPORT ServiceRegistry {
public:
    static ServiceRegistry &instance();

    // Registers at once; runs the service's `onStart()` hook when it has one.
    template <class T> T &put(std::unique_ptr<T> service) {
        T &ref = *service;
        services_.put(std::shared_ptr<T>(std::move(service)));
        if constexpr (requires { ref.onStart(); }) ref.onStart();
        return ref;
    }

    // Registers once `init` has completed: until then lookups do not see the service.
    template <class T> QCoro::Task<T *> putAsync(std::unique_ptr<T> service) {
        co_await service->init();
        co_return &put(std::move(service));
    }

    template <class T> [[nodiscard]] T *find() const { return services_.find<T>(); }

    template <class T> [[nodiscard]] T &get() const {
        if (T *service = find<T>()) return *service;
        throw std::logic_error(std::string("service not registered: ") + typeid(T).name());
    }

    void reset() { services_.clear(); }

private:
    TypeMap services_;
};
