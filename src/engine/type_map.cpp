/*
 * Keeps one type-erased shared pointer per type, refusing a second entry.
 */
#include "type_map.h"

#include <stdexcept>
#include <string>

void TypeMap::clear() {
    // Instances are destroyed when `old` leaves scope, after map_ is already empty.
    auto old = std::move(map_);
    map_.clear();
}

void TypeMap::putRaw(std::type_index type, std::shared_ptr<void> value) {
    if (!map_.emplace(type, std::move(value)).second)
        throw std::logic_error(std::string("registered twice: ") + type.name());
}

void *TypeMap::findRaw(std::type_index type) const {
    const auto it = map_.find(type);
    return it == map_.end() ? nullptr : it->second.get();
}
