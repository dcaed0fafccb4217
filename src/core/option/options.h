// The subset of the configuration format the core understands, as plain values.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ostrel::core {

struct UserOptions {
  std::string username;
  std::string password;
};

struct MixedInboundOptions {
  std::string tag;
  std::string listen = "127.0.0.1";
  std::uint16_t listenPort = 0;
  std::vector<UserOptions> users;
  bool setSystemProxy = false;  // point the desktop's proxy settings here while running
};

struct DirectOptions {};
struct BlockOptions {};

struct ServerOptions {
  std::string server;
  std::uint16_t serverPort = 0;
};

// A proxy server reached with a handshake and optional login.
struct ProxyServerOptions {
  ServerOptions endpoint;
  std::string username;
  std::string password;
};

struct SocksOptions : ProxyServerOptions {};
struct HttpOptions : ProxyServerOptions {};

struct ShadowsocksOptions {
  ServerOptions endpoint;
  std::string method;
  std::string password;
};

struct SelectorOptions {
  std::vector<std::string> outbounds;
  std::string defaultTag;  // empty: the first member
  bool interruptExistConnections = false;
};

struct UrlTestOptions {
  std::vector<std::string> outbounds;
  std::string url = "http://www.gstatic.com/generate_204";
  std::chrono::milliseconds interval = std::chrono::minutes(3);
  std::chrono::milliseconds tolerance{50};
  bool interruptExistConnections = false;
};

// An outbound the core cannot serve (unknown type, unsupported method or feature). It is kept so the
// configuration still starts and groups may list it; it answers every dial with `reason`.
struct UnavailableOptions {
  std::string reason;
};

using OutboundSettings = std::variant<DirectOptions, BlockOptions, SocksOptions, HttpOptions, ShadowsocksOptions,
                                      SelectorOptions, UrlTestOptions, UnavailableOptions>;

struct OutboundOptions {
  std::string tag;
  std::string type;  // as written in the configuration
  OutboundSettings settings;
};

struct RuleOptions {
  std::vector<std::string> domainSuffix;
  std::string outbound;
  // A rule with a matcher the core does not evaluate never matches, rather than matching everything.
  bool hasUnsupportedMatcher = false;
};

struct RouteOptions {
  std::vector<RuleOptions> rules;
  std::string finalTag;  // empty: the first outbound
};

struct ControllerOptions {
  std::string host;
  std::uint16_t port = 0;
  std::string secret;
};

struct Options {
  std::vector<MixedInboundOptions> inbounds;
  std::vector<OutboundOptions> outbounds;
  RouteOptions route;
  std::optional<ControllerOptions> controller;
};

}  // namespace ostrel::core
