/*
 * Refuses every dial with the error fixed at construction, posting it to the handler through io_
 * without opening any connection.
 */
#include "outbound/refusing_outbound.h"

#include "outbound/dial_support.h"

namespace ostrel::core {

RefusingOutbound::RefusingOutbound(std::string tag, std::string type, asio::io_context& io, std::error_code error)
    : Outbound(std::move(tag), std::move(type)), io_(io), error_(error) {}

void RefusingOutbound::dial(const Destination&, DialTrace&, DialHandler handler) {
  postDialError(io_, error_, std::move(handler));
}

}  // namespace ostrel::core
