#pragma once

#include <asio/io_context.hpp>

#include "outbound/outbound.h"

namespace ostrel::core {

// Answers every dial with one error: `block` outbounds, and outbounds the core cannot serve.
class RefusingOutbound final : public Outbound {
 public:
  RefusingOutbound(std::string tag, std::string type, asio::io_context& io, std::error_code error);
  void dial(const Destination& destination, DialTrace& trace, DialHandler handler) override;

 private:
  asio::io_context& io_;
  std::error_code error_;
};

}  // namespace ostrel::core
