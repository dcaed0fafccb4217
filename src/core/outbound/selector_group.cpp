#include "outbound/selector_group.h"

namespace ostrel::core {

SelectorGroup::SelectorGroup(std::string tag, bool interruptExistConnections)
    : Group(std::move(tag), "selector", interruptExistConnections) {}

Outbound& SelectorGroup::now() const { return selected_ ? *selected_ : *members().front(); }

bool SelectorGroup::select(std::string_view tag) {
  Outbound* chosen = member(tag);
  if (!chosen) return false;
  const bool changed = chosen != &now();
  selected_ = chosen;
  if (changed) switched();
  return true;
}

}  // namespace ostrel::core
