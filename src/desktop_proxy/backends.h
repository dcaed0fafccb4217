// The places a Linux desktop keeps its proxy settings: GSettings (GNOME and the desktops that read
// org.gnome.system.proxy) and KDE's kioslaverc.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::desktop_proxy {

// The tools the back ends run; each can be moved by its environment variable (tests use throw-away
// settings through them).
struct Tools {
  std::string gsettings;  // OSTREL_GSETTINGS
  std::string dbusSend;   // OSTREL_DBUS_SEND
  std::string kdeConfigDir;  // where kioslaverc lives: XDG_CONFIG_HOME, else ~/.config

  static Tools fromEnvironment();
};

// Keys in the order they are written; a value is the text the back end stores, nullopt for a key
// that is not set at all.
using Values = std::vector<std::pair<std::string, std::optional<std::string>>>;

const std::optional<std::string>* find(const Values& values, const std::string& key);

class Backend {
 public:
  virtual ~Backend() = default;
  // The name under which its saved values are kept.
  virtual std::string name() const = 0;
  virtual bool available() const = 0;
  // Every key this back end changes, as it holds them now; the error when they cannot be read.
  virtual std::pair<Values, std::string> read() const = 0;
  // The values that send HTTP, HTTPS and SOCKS to host:port and leave local addresses direct.
  virtual Values pointingAt(const std::string& host, std::uint16_t port) const = 0;
  // Writes the values in their order; "" or the error.
  virtual std::string write(const Values& values) = 0;
};

// Both back ends, whether or not the desktop has them.
std::vector<std::unique_ptr<Backend>> desktopBackends(const Tools& tools);

// Loopback and the private and link-local networks, which never go through the proxy.
const std::vector<std::string>& localNetworks();

}  // namespace ostrel::desktop_proxy
