/*
 * Turns configuration text into Options and reports the first fault as a single "path: problem"
 * string instead of throwing. parseOptions parses the JSON, and parseDocument then walks it
 * through Node, which checks each value's type and carries its path, while per-section parsers
 * fill the plain option structs. checkReferences then validates the links between tags. Faults
 * deep in the walk throw ConfigError, which only parseOptions catches. Unsupported outbound types
 * and features become UnavailableOptions, while malformed values fail the whole parse.
 */
#include "option/parse_options.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "net/address.h"
#include "net/http_url.h"
#include "option/duration.h"

namespace ostrel::core {

namespace {

using Json = nlohmann::ordered_json;

// Thrown inside the parser only; parseOptions turns it into the error text.
struct ConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Every message has the form "path: problem", for example "outbounds[2].server_port: missing".
[[noreturn]] void fail(const std::string& path, const std::string& problem) {
  throw ConfigError(path + ": " + problem);
}

// Dials and delay tests walk nested groups recursively; real configurations nest two or three levels.
constexpr std::size_t kMaxGroupDepth = 32;

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// A JSON value together with where it sits, so every fault names its place.
class Node {
 public:
  // Node holds a reference to the JSON value, so the document must outlive every Node made from
  // it.
  Node(const Json& value, std::string path) : value_(value), path_(std::move(path)) {}

  const Json& value() const { return value_; }
  const std::string& path() const { return path_; }

  // Both overloads use the library's checked lookup; callers test has() first, so the key or index
  // is known to exist.
  Node at(std::string_view key) const { return Node(value_.at(std::string(key)), path_ + "." + std::string(key)); }
  Node at(std::size_t index) const { return Node(value_.at(index), path_ + "[" + std::to_string(index) + "]"); }

  bool has(std::string_view key) const {
    // A key present with a null value counts as absent, so "tag": null falls back exactly like an
    // omitted tag.
    return value_.contains(std::string(key)) && !value_.at(std::string(key)).is_null();
  }

  void expect(bool ok, const char* what) const {
    // For example, a number where a string belongs gives "outbounds[0].tag: expected a string, got
    // number".
    if (!ok) fail(path_, std::string("expected ") + what + ", got " + value_.type_name());
  }
  const Json& object() const {
    expect(value_.is_object(), "an object");
    return value_;
  }
  const Json& array() const {
    expect(value_.is_array(), "an array");
    return value_;
  }
  std::string string() const {
    expect(value_.is_string(), "a string");
    return value_.get<std::string>();
  }
  bool boolean() const {
    expect(value_.is_boolean(), "a boolean");
    return value_.get<bool>();
  }
  std::int64_t integer(std::int64_t min, std::int64_t max) const {
    const bool whole = value_.is_number_integer();
    const std::string range = "an integer from " + std::to_string(min) + " to " + std::to_string(max);
    expect(whole, range.c_str());
    const auto number = value_.get<std::int64_t>();
    // A value above INT64_MAX is held as unsigned and converts to a wrapped int64; the unsigned
    // test rejects it whatever that wrapped value is.
    if (number < min || number > max || (value_.is_number_unsigned() && value_.get<std::uint64_t>() > INT64_MAX)) {
      fail(path_, "expected " + range + ", got " + value_.dump());
    }
    return number;
  }
  // A list the configuration may also write as a single string.
  std::vector<std::string> stringList() const {
    // "domain_suffix": "example.com" is read as a list of one item.
    if (value_.is_string()) return {value_.get<std::string>()};
    // Called only for its type check, which fails on anything other than an array.
    array();
    std::vector<std::string> items;
    for (std::size_t i = 0; i < value_.size(); ++i) items.push_back(at(i).string());
    return items;
  }

 private:
  const Json& value_;
  std::string path_;
};

std::string optionalString(const Node& object, std::string_view key, std::string fallback = {}) {
  // The fallback also applies when the key holds null; a present value that is not a string still
  // fails.
  return object.has(key) ? object.at(key).string() : fallback;
}

bool optionalBool(const Node& object, std::string_view key) {
  return object.has(key) ? object.at(key).boolean() : false;
}

std::string requiredString(const Node& object, std::string_view key) {
  if (!object.has(key)) fail(object.path() + "." + std::string(key), "missing");
  auto text = object.at(key).string();
  // Both absence and "" are refused.
  if (text.empty()) fail(object.path() + "." + std::string(key), "must not be empty");
  return text;
}

std::uint16_t requiredPort(const Node& object, std::string_view key) {
  if (!object.has(key)) fail(object.path() + "." + std::string(key), "missing");
  // The range 1..65535 makes the narrowing cast lossless and refuses port 0.
  return static_cast<std::uint16_t>(object.at(key).integer(1, 65535));
}

// A group may start empty: the application fills a template's groups, and until then it refuses dials.
std::vector<std::string> requiredMembers(const Node& object) {
  if (!object.has("outbounds")) fail(object.path() + ".outbounds", "missing");
  return object.at("outbounds").stringList();
}

MixedInboundOptions parseInbound(const Node& node) {
  node.object();
  const std::string type = requiredString(node, "type");
  // The mixed listener serves both protocols, so plain socks and http inbounds map onto it.
  if (type != "mixed" && type != "socks" && type != "http") {
    fail(node.path() + ".type", "unsupported inbound type " + inQuotes(type));
  }
  MixedInboundOptions inbound;
  // The tag defaults to the inbound type, for example "socks".
  inbound.tag = optionalString(node, "tag", type);
  inbound.listen = optionalString(node, "listen", inbound.listen);
  if (!isIpLiteral(inbound.listen)) fail(node.path() + ".listen", "expected an IP address, got " + inQuotes(inbound.listen));
  inbound.listenPort = requiredPort(node, "listen_port");
  if (node.has("users")) {
    const Node users = node.at("users");
    // users.array() checks the type and also supplies the size on every iteration.
    for (std::size_t i = 0; i < users.array().size(); ++i) {
      const Node user = users.at(i);
      user.object();
      inbound.users.push_back({requiredString(user, "username"), optionalString(user, "password")});
    }
  }
  inbound.setSystemProxy = optionalBool(node, "set_system_proxy");
  // A listen address other than loopback is accepted only together with a non-empty users list, so
  // this check must come after users is read.
  if (!isLoopbackAddress(inbound.listen) && inbound.users.empty()) {
    fail(node.path() + ".listen", inbound.listen + " is not a loopback address; set users to accept other hosts");
  }
  return inbound;
}

ServerOptions parseServer(const Node& node) {
  return ServerOptions{requiredString(node, "server"), requiredPort(node, "server_port")};
}

// Features that change how a node must be reached; without them the node cannot be served faithfully.
std::string unsupportedFeature(const Node& node) {
  // A detour set to "" counts as not set; a detour that is not a string fails the parse.
  if (node.has("detour") && !node.at("detour").string().empty()) return "detour is not supported";
  for (const char* feature : {"tls", "multiplex", "transport"}) {
    // A tls, multiplex or transport value counts only when it is an object with "enabled": true.
    // Values that are not objects are ignored here.
    if (node.has(feature) && node.at(feature).value().is_object() && optionalBool(node.at(feature), "enabled")) {
      return std::string(feature) + " is not supported";
    }
  }
  // A transport object that names a type counts even without "enabled".
  if (node.has("transport") && node.at("transport").value().is_object() && node.at("transport").value().contains("type")) {
    return "transport is not supported";
  }
  if (node.has("plugin") && !node.at("plugin").string().empty()) return "plugin is not supported";
  return {};
}

bool isSupportedShadowsocksMethod(const std::string& method) {
  return method == "aes-128-gcm" || method == "aes-256-gcm" || method == "chacha20-ietf-poly1305";
}

OutboundSettings parseSettings(const Node& node, const std::string& type) {
  if (type == "direct") return DirectOptions{};
  if (type == "block") return BlockOptions{};
  if (type == "selector") {
    SelectorOptions selector;
    selector.outbounds = requiredMembers(node);
    selector.defaultTag = optionalString(node, "default");
    selector.interruptExistConnections = optionalBool(node, "interrupt_exist_connections");
    return selector;
  }
  if (type == "urltest") {
    UrlTestOptions test;
    test.outbounds = requiredMembers(node);
    test.url = optionalString(node, "url", test.url);
    if (!parseHttpUrl(test.url)) fail(node.path() + ".url", "expected an http:// or https:// URL, got " + inQuotes(test.url));
    if (node.has("interval")) {
      const auto text = node.at("interval").string();
      const auto interval = parseDuration(text);
      if (!interval) fail(node.path() + ".interval", "invalid duration " + inQuotes(text));
      if (interval->count() > 0) test.interval = *interval;
    }
    if (node.has("tolerance")) test.tolerance = std::chrono::milliseconds(node.at("tolerance").integer(0, 65535));
    test.interruptExistConnections = optionalBool(node, "interrupt_exist_connections");
    return test;
  }
  if (type == "socks" || type == "http" || type == "shadowsocks") {
    // The endpoint is read before the feature checks, so a missing server or port fails the whole
    // parse even for an outbound that then turns out to be unsupported.
    const ServerOptions endpoint = parseServer(node);
    if (auto reason = unsupportedFeature(node); !reason.empty()) return UnavailableOptions{reason};
    if (type == "socks") {
      // The version must be a string: "version": 5 fails with "expected a string, got number".
      const auto version = optionalString(node, "version", "5");
      if (version != "5") return UnavailableOptions{"SOCKS version " + version + " is not supported"};
      return SocksOptions{{endpoint, optionalString(node, "username"), optionalString(node, "password")}};
    }
    if (type == "http") return HttpOptions{{endpoint, optionalString(node, "username"), optionalString(node, "password")}};
    // Method and password are required before the method is checked, so an unsupported method with
    // no password fails the parse instead of becoming unavailable.
    const auto method = requiredString(node, "method");
    const auto password = requiredString(node, "password");
    if (!isSupportedShadowsocksMethod(method)) return UnavailableOptions{"method " + inQuotes(method) + " is not supported"};
    return ShadowsocksOptions{endpoint, method, password};
  }
  // Any other type is kept as unavailable, for example type "foo" gives "outbound type \"foo\" is
  // not supported".
  return UnavailableOptions{"outbound type " + inQuotes(type) + " is not supported"};
}

OutboundOptions parseOutbound(const Node& node) {
  node.object();
  OutboundOptions outbound;
  // The type is read before the tag, so an outbound missing both reports the type.
  outbound.type = requiredString(node, "type");
  outbound.tag = requiredString(node, "tag");
  outbound.settings = parseSettings(node, outbound.type);
  return outbound;
}

RuleOptions parseRule(const Node& node) {
  node.object();
  RuleOptions rule;
  // Any other key sets hasUnsupportedMatcher, for example "domain", and so does an action other
  // than "route".
  for (const auto& [key, value] : node.value().items()) {
    if (key == "outbound" || key == "domain_suffix") continue;
    // Only plain routing rules are evaluated; other actions and matchers make the rule inert.
    if (key == "action" && value.is_string() && value.get<std::string>() == "route") continue;
    rule.hasUnsupportedMatcher = true;
  }
  if (node.has("domain_suffix")) {
    const Node list = node.at("domain_suffix");
    rule.domainSuffix = list.stringList();
    for (std::size_t i = 0; i < rule.domainSuffix.size(); ++i) {
      const auto& suffix = rule.domainSuffix[i];
      // Only "" and "." are refused; every other suffix is kept exactly as written.
      if (suffix.empty() || suffix == ".") fail(list.path() + "[" + std::to_string(i) + "]", "empty suffix");
    }
  }
  // An inert rule may omit its outbound, but a live one must name one.
  if (!rule.hasUnsupportedMatcher) rule.outbound = requiredString(node, "outbound");
  else rule.outbound = optionalString(node, "outbound");
  return rule;
}

RouteOptions parseRoute(const Node& node) {
  node.object();
  RouteOptions route;
  if (node.has("rules")) {
    const Node rules = node.at("rules");
    for (std::size_t i = 0; i < rules.array().size(); ++i) route.rules.push_back(parseRule(rules.at(i)));
  }
  route.finalTag = optionalString(node, "final");
  return route;
}

std::optional<ControllerOptions> parseController(const Node& experimental) {
  experimental.object();
  // No clash_api section, or an empty external_controller, means no controller.
  if (!experimental.has("clash_api")) return std::nullopt;
  const Node api = experimental.at("clash_api");
  api.object();
  const auto address = optionalString(api, "external_controller");
  if (address.empty()) return std::nullopt;
  const std::string path = api.path() + ".external_controller";
  const auto hostPort = parseHostPort(address);
  if (!hostPort || hostPort->port == 0) fail(path, "expected host:port, got " + inQuotes(address));
  std::string host = hostPort->host == "localhost" ? "127.0.0.1" : hostPort->host;
  if (!isLoopbackAddress(host)) fail(path, address + " is not a loopback address");
  return ControllerOptions{host, hostPort->port, optionalString(api, "secret")};
}

// Every tag a group or rule names must exist, and groups must not contain themselves.
void checkReferences(const Options& options) {
  // Maps each tag to its index. A repeated tag fails at its later position: two outbounds tagged
  // "proxy" at 0 and 3 report outbounds[3].tag.
  std::map<std::string, std::size_t> indexOf;
  for (std::size_t i = 0; i < options.outbounds.size(); ++i) {
    if (!indexOf.emplace(options.outbounds[i].tag, i).second) {
      fail("outbounds[" + std::to_string(i) + "].tag", "duplicate tag " + inQuotes(options.outbounds[i].tag));
    }
  }
  // Only selector and urltest have members; nullptr marks an outbound with none.
  auto membersOf = [&](const OutboundOptions& outbound) -> const std::vector<std::string>* {
    if (auto* selector = std::get_if<SelectorOptions>(&outbound.settings)) return &selector->outbounds;
    if (auto* test = std::get_if<UrlTestOptions>(&outbound.settings)) return &test->outbounds;
    return nullptr;
  };
  for (std::size_t i = 0; i < options.outbounds.size(); ++i) {
    const auto* members = membersOf(options.outbounds[i]);
    if (!members) continue;
    const std::string path = "outbounds[" + std::to_string(i) + "].outbounds";
    for (std::size_t m = 0; m < members->size(); ++m) {
      if (!indexOf.count((*members)[m])) fail(path + "[" + std::to_string(m) + "]", "unknown outbound " + inQuotes((*members)[m]));
    }
    // The default must be one of the group's own members, not merely a tag that exists somewhere.
    if (auto* selector = std::get_if<SelectorOptions>(&options.outbounds[i].settings); selector && !selector->defaultTag.empty()) {
      if (std::find(members->begin(), members->end(), selector->defaultTag) == members->end()) {
        fail("outbounds[" + std::to_string(i) + "].default", inQuotes(selector->defaultTag) + " is not one of its outbounds");
      }
    }
  }
  // Depth-first walk on a stack of its own, so deep nesting cannot exhaust the thread's; a tag met
  // again on the current path closes a cycle.
  enum class Visit { no, onPath, done };
  // no means not yet reached, onPath means on the walk's current stack, and done means finished
  // with its height set.
  std::vector<Visit> state(options.outbounds.size(), Visit::no);
  std::vector<std::size_t> height(options.outbounds.size(), 0);  // levels of groups from here down
  struct Frame {
    std::size_t index;
    std::size_t nextMember = 0;
  };
  for (std::size_t root = 0; root < options.outbounds.size(); ++root) {
    // Walks start only from groups; an outbound without members has nothing to visit.
    if (state[root] != Visit::no || !membersOf(options.outbounds[root])) continue;
    std::vector<Frame> path{{root}};
    state[root] = Visit::onPath;
    while (!path.empty()) {
      const std::size_t i = path.back().index;
      const auto& members = *membersOf(options.outbounds[i]);
      if (path.back().nextMember < members.size()) {
        // indexOf.at cannot throw here, because every member was checked against indexOf above.
        const std::size_t next = indexOf.at(members[path.back().nextMember++]);
        // For example, A listing B and B listing A gives "group cycle A -> B -> A".
        if (state[next] == Visit::onPath) {
          std::string cycle;
          for (const Frame& frame : path) cycle += options.outbounds[frame.index].tag + " -> ";
          fail("outbounds[" + std::to_string(next) + "]", "group cycle " + cycle + options.outbounds[next].tag);
        }
        // Finished groups and memberless outbounds are not entered again; their height is already
        // final, 0 for the latter.
        if (state[next] == Visit::no && membersOf(options.outbounds[next])) {
          state[next] = Visit::onPath;
          path.push_back({next});
        }
        continue;
      }
      // All members are finished by now. A group of plain outbounds gets height 1 and a group
      // containing it gets 2; a height of 33 fails.
      std::size_t below = 0;
      for (const auto& member : members) below = std::max(below, height[indexOf.at(member)]);
      height[i] = below + 1;
      if (height[i] > kMaxGroupDepth) {
        fail("outbounds[" + std::to_string(i) + "]", "groups nest more than " + std::to_string(kMaxGroupDepth) + " levels deep");
      }
      state[i] = Visit::done;
      path.pop_back();
    }
  }
  for (std::size_t i = 0; i < options.route.rules.size(); ++i) {
    const auto& tag = options.route.rules[i].outbound;
    // Rules with an empty outbound, which inert rules may have, are skipped.
    if (!tag.empty() && !indexOf.count(tag)) {
      fail("route.rules[" + std::to_string(i) + "].outbound", "unknown outbound " + inQuotes(tag));
    }
  }
  if (!options.route.finalTag.empty() && !indexOf.count(options.route.finalTag)) {
    fail("route.final", "unknown outbound " + inQuotes(options.route.finalTag));
  }
}

// Reads the text once more, without building it, to name a value the JSON library refused (a number
// out of range) by its path, like every other fault. The library's SAX interface calls these.
class ParsePosition {
 public:
  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(Json::number_integer_t) { return value(); }
  bool number_unsigned(Json::number_unsigned_t) { return value(); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return value(); }
  bool string(Json::string_t&) { return value(); }
  bool binary(Json::binary_t&) { return value(); }
  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  // The key names the value that comes next in the current object.
  bool key(Json::string_t& key) {
    levels_.back().key = key;
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  // Returning false stops the walk at the refused value, leaving `levels_` at its position.
  bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

  std::string path() const {
    std::string path;
    for (const Level& level : levels_) {
      if (level.array) path += "[" + std::to_string(level.index) + "]";
      else path += (path.empty() ? "" : ".") + level.key;
    }
    // A path that starts with an index, or an empty path, gets "configuration" in front: "[3]"
    // becomes "configuration[3]".
    return path.empty() || path.front() == '[' ? "configuration" + path : path;
  }

 private:
  struct Level {
    bool array;
    std::string key;
    std::size_t index;  // of the element being read
  };
  bool open(bool array) {
    levels_.push_back({array, {}, 0});
    return true;
  }
  bool close() {
    levels_.pop_back();
    // A finished container counts as one value of its parent.
    return value();
  }
  bool value() {
    // The index counts completed elements, so it always names the element currently being read.
    if (!levels_.empty() && levels_.back().array) ++levels_.back().index;
    return true;
  }
  std::vector<Level> levels_;
};

// The library's message without its "[json.exception.kind.N] " prefix.
std::string libraryReason(const Json::exception& error) {
  const std::string_view text = error.what();
  const auto end = text.find("] ");
  // A message without a leading "[" or without "] " is returned whole.
  return std::string(text.starts_with('[') && end != std::string_view::npos ? text.substr(end + 2) : text);
}

Options parseDocument(const Json& document) {
  const Node root(document, "configuration");
  // A top level that is not an object fails before any section is read.
  if (!document.is_object()) fail("configuration", std::string("expected an object, got ") + document.type_name());
  Options options;
  // Paths below start at the top-level key, as a reader of the configuration would name them.
  auto topLevel = [&](const char* key) { return Node(document.at(key), key); };
  if (root.has("inbounds")) {
    const Node inbounds = topLevel("inbounds");
    for (std::size_t i = 0; i < inbounds.array().size(); ++i) options.inbounds.push_back(parseInbound(inbounds.at(i)));
  }
  if (root.has("outbounds")) {
    const Node outbounds = topLevel("outbounds");
    for (std::size_t i = 0; i < outbounds.array().size(); ++i) options.outbounds.push_back(parseOutbound(outbounds.at(i)));
  }
  // With no outbounds, a single direct outbound tagged "direct" is added, so every later step has
  // at least one outbound and rules may name "direct".
  if (options.outbounds.empty()) options.outbounds.push_back({"direct", "direct", DirectOptions{}});
  if (root.has("route")) options.route = parseRoute(topLevel("route"));
  if (root.has("experimental")) options.controller = parseController(topLevel("experimental"));
  // References are checked only after every section is read, because groups may name outbounds
  // listed after them.
  checkReferences(options);
  return options;
}

}  // namespace

ParsedOptions parseOptions(std::string_view text) {
  ParsedOptions parsed;
  Json document;
  try {
    document = Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& error) {
    // For example, "invalid JSON at byte 17", using the byte position the library reports.
    parsed.error = "invalid JSON at byte " + std::to_string(error.byte);
    return parsed;
  } catch (const Json::exception& error) {
    ParsePosition position;
    // A second pass with the SAX interface only finds where the refused value sits; no document is
    // built.
    Json::sax_parse(text.begin(), text.end(), &position);
    parsed.error = position.path() + ": " + libraryReason(error);
    return parsed;
  }
  // Every value is read through Node, which checks its type first, so the library throws nothing here.
  try {
    parsed.options = parseDocument(document);
  } catch (const ConfigError& error) {
    parsed.error = error.what();
  }
  return parsed;
}

}  // namespace ostrel::core
