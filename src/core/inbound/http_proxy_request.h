// Reads an HTTP proxy request head: CONNECT host:port, or an absolute-URI request to forward.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/address.h"

namespace ostrel::core {

struct HttpProxyRequest {
  Destination destination;
  bool tunnel = false;  // CONNECT
  // For a forwarded request: the head to send on, in origin form, without proxy headers, asking the
  // server to close after one answer (the next request may be for another host).
  std::string head;
};

struct HttpProxyParse {
  std::optional<HttpProxyRequest> request;
  int status = 0;  // when refused: the status to answer with
};

// `credentials` are the accepted "user:password" texts in Base64; empty means no authentication.
HttpProxyParse parseHttpProxyRequest(std::string_view head, const std::vector<std::string>& credentials);

// A complete response for a refused or failed request, closing the connection.
std::string httpProxyErrorResponse(int status);

}  // namespace ostrel::core
