#pragma once

#include "outbound/outbound.h"

namespace ostrel::core {

// A group whose member is chosen from outside, through the controller.
class SelectorGroup final : public Group {
 public:
  SelectorGroup(std::string tag, bool interruptExistConnections, asio::io_context& io);

  Outbound* now() const override;
  // False when `tag` is not a member; the choice then stays.
  bool select(std::string_view tag);

 private:
  Outbound* selected_ = nullptr;
};

}  // namespace ostrel::core
