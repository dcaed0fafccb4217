/*
 * The choice is made only through select; until then now() answers with the first member, or null
 * when the group is empty.
 */
#include "outbound/selector_group.h"

namespace ostrel::core {

SelectorGroup::SelectorGroup(std::string tag, bool interruptExistConnections, asio::io_context& io)
    : Group(std::move(tag), "selector", interruptExistConnections, io) {}

Outbound* SelectorGroup::now() const {
  if (selected_) return selected_;
  return members().empty() ? nullptr : members().front();
}

bool SelectorGroup::select(std::string_view tag) {
  Outbound* chosen = member(tag);
  if (!chosen) return false;
  // Compared with now(): picking the default member causes no switch.
  const bool changed = chosen != now();
  selected_ = chosen;
  if (changed) switched();
  return true;
}

}  // namespace ostrel::core
