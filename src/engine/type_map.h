/*
 * Maps a C++ type to one shared instance: the templates turn T into a type_index for storage and
 * cast the stored void pointer back to T on lookup.
 */
#pragma once

#include "engine_export.h"

#include <map>
#include <memory>
#include <typeindex>

// One shared instance per type, found by the type.
class OSTREL_ENGINE_EXPORT TypeMap {
public:
    template <class T> T *find() const { return static_cast<T *>(findRaw(typeid(T))); }
    template <class T> void put(std::shared_ptr<T> value) { putRaw(typeid(T), std::move(value)); }
    void clear();

private:
    void putRaw(std::type_index type, std::shared_ptr<void> value);
    [[nodiscard]] void *findRaw(std::type_index type) const;

    std::map<std::type_index, std::shared_ptr<void>> map_;
};
