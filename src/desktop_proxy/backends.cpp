/*
 * Implements the two desktop proxy back ends behind Backend. One runs the gsettings tool once per
 * key through runTool; the other edits KDE's kioslaverc as a list of lines and then signals
 * running programs over D-Bus. Each back end lists its keys in write order, reads them into
 * Values, builds the Values that point at a proxy, and writes Values back. desktopBackends returns
 * both for the caller to check with available(), Tools reads tool paths and the KDE folder from
 * the environment, and localNetworks supplies the bypass list both back ends use.
 */
#include "desktop_proxy/backends.h"

#include <cstdlib>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "desktop_proxy/tool_runner.h"

namespace ostrel::desktop_proxy {

namespace {

std::string environment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // An unset variable and an empty one both yield the fallback.
  return value && *value ? std::string(value) : std::string(fallback);
}

// Each item is wrapped in quote and items are separated by separator: {"a", "b"} with ", " and "'"
// gives "'a', 'b'".
std::string joined(const std::vector<std::string>& items, const std::string& separator, const std::string& quote) {
  std::string text;
  for (const auto& item : items) {
    if (!text.empty()) text += separator;
    text += quote + item + quote;
  }
  return text;
}

// ---- GSettings -------------------------------------------------------------------------------

constexpr const char* kProxySchema = "org.gnome.system.proxy";

// "schema key" names, written in this order so the mode switches last.
const std::vector<std::string>& gsettingsKeys() {
  static const std::vector<std::string> keys = {
      "org.gnome.system.proxy.http host",  "org.gnome.system.proxy.http port",
      "org.gnome.system.proxy.https host", "org.gnome.system.proxy.https port",
      "org.gnome.system.proxy.socks host", "org.gnome.system.proxy.socks port",
      "org.gnome.system.proxy ignore-hosts", "org.gnome.system.proxy mode",
  };
  return keys;
}

// Splits at the first space into {schema, key}, the argument order gsettings takes:
// "org.gnome.system.proxy mode" gives {"org.gnome.system.proxy", "mode"}.
std::vector<std::string> schemaAndKey(const std::string& name) {
  const auto space = name.find(' ');
  return {name.substr(0, space), name.substr(space + 1)};
}

// Values are GVariant texts exactly as `gsettings get` prints them, so a saved value writes back unchanged.
class GSettingsBackend final : public Backend {
 public:
  explicit GSettingsBackend(std::string tool) : tool_(std::move(tool)) {}

  std::string name() const override { return "gsettings"; }

  bool available() const override {
    // Listing the schema's keys checks that the proxy schema is installed, not only that the tool
    // exists.
    return toolExists(tool_) && runTool(tool_, {"list-keys", kProxySchema}).ok();
  }

  std::pair<Values, std::string> read() const override {
    Values values;
    for (const auto& key : gsettingsKeys()) {
      auto arguments = schemaAndKey(key);
      // The arguments become "get schema key".
      arguments.insert(arguments.begin(), "get");
      const ToolResult got = runTool(tool_, arguments);
      // One failed key fails the whole read, and no partial values are returned.
      if (!got.ok()) return {{}, got.failure("gsettings get " + key)};
      // The trailing newline of the tool's output is stripped so the stored text is the bare
      // GVariant.
      std::string text = got.out;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      values.emplace_back(key, text);
    }
    return {values, {}};
  }

  Values pointingAt(const std::string& host, std::uint16_t port) const override {
    // The host is single-quoted to form a GVariant string, while the port stays a bare integer.
    const std::string quotedHost = "'" + host + "'";
    const std::string portText = std::to_string(port);
    return {
        {"org.gnome.system.proxy.http host", quotedHost},  {"org.gnome.system.proxy.http port", portText},
        {"org.gnome.system.proxy.https host", quotedHost}, {"org.gnome.system.proxy.https port", portText},
        {"org.gnome.system.proxy.socks host", quotedHost}, {"org.gnome.system.proxy.socks port", portText},
        {"org.gnome.system.proxy ignore-hosts", "[" + joined(localNetworks(), ", ", "'") + "]"},
        {"org.gnome.system.proxy mode", "'manual'"},
    };
  }

  std::string write(const Values& values) override {
    for (const auto& [key, value] : values) {
      if (!value) continue;  // every GSettings key always holds a value
      auto arguments = schemaAndKey(key);
      arguments.insert(arguments.begin(), "set");
      arguments.push_back(*value);
      const ToolResult set = runTool(tool_, arguments);
      // Writing stops at the first failing key, and the keys before it stay written.
      if (!set.ok()) return set.failure("gsettings set " + key);
    }
    return {};
  }

 private:
  std::string tool_;
};

// ---- KDE ---------------------------------------------------------------------------------------

constexpr const char* kProxyGroup = "[Proxy Settings]";

const std::vector<std::string>& kdeKeys() {
  static const std::vector<std::string> keys = {"httpProxy", "httpsProxy", "socksProxy",
                                                "NoProxyFor", "ReversedException", "ProxyType"};
  return keys;
}

bool isGroupHeader(const std::string& line) { return !line.empty() && line.front() == '['; }

// The key of a "Key=Value" line, without KConfig's "[$e]"-style flags and surrounding blanks.
std::string keyOf(const std::string& line) {
  const auto equals = line.find('=');
  // Lines without '=', group headers and '#' comments yield an empty key, which read and put treat
  // as "not a key line".
  if (equals == std::string::npos || isGroupHeader(line) || line.front() == '#') return {};
  std::string key = line.substr(0, equals);
  const auto flags = key.find('[');
  // Everything from the first '[' is dropped, so "ProxyType[$e]" gives "ProxyType".
  if (flags != std::string::npos) key.erase(flags);
  const auto first = key.find_first_not_of(" \t");
  const auto last = key.find_last_not_of(" \t");
  // A key made only of blanks yields an empty string.
  return first == std::string::npos ? std::string() : key.substr(first, last - first + 1);
}

// Everything after the first '=' is kept as is, blanks included; it is called only on lines whose
// key matched a known name.
std::string valueOf(const std::string& line) { return line.substr(line.find('=') + 1); }

// kioslaverc edited in place: only the proxy group's keys change; every other line stays as it was.
class KdeBackend final : public Backend {
 public:
  KdeBackend(std::string configDir, std::string dbusSend)
      : path_(configDir + "/kioslaverc"), dbusSend_(std::move(dbusSend)) {}

  std::string name() const override { return "kde"; }

  bool available() const override {
    // An existing kioslaverc is enough; otherwise a KDE session is recognized from
    // XDG_CURRENT_DESKTOP, and write then creates the file.
    if (::access(path_.c_str(), F_OK) == 0) return true;
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return desktop && std::string(desktop).find("KDE") != std::string::npos;
  }

  std::pair<Values, std::string> read() const override {
    std::vector<std::string> lines;
    if (std::string error = load(lines); !error.empty()) return {{}, error};
    Values values;
    // Every key starts as nullopt, so a key absent from the file reads as unset and a later
    // restore removes it again.
    for (const auto& key : kdeKeys()) values.emplace_back(key, std::nullopt);
    bool inGroup = false;
    for (const auto& line : lines) {
      if (isGroupHeader(line)) {
        // Any other group header turns matching off until the proxy group appears again.
        inGroup = line == kProxyGroup;
        continue;
      }
      if (!inGroup) continue;
      const std::string key = keyOf(line);
      for (auto& [name, value] : values)
        if (name == key) value = valueOf(line);
    }
    return {values, {}};
  }

  Values pointingAt(const std::string& host, std::uint16_t port) const override {
    const std::string at = host + " " + std::to_string(port);
    // ProxyType is last so it changes only after the addresses and exceptions are in place.
    return {
        {"httpProxy", "http://" + at},   {"httpsProxy", "http://" + at}, {"socksProxy", "socks://" + at},
        {"NoProxyFor", joined(localNetworks(), ",", "")}, {"ReversedException", "false"}, {"ProxyType", "1"},
    };
  }

  // The file is loaded again on each write so lines changed since read are kept; all keys are
  // applied in memory and the file is replaced once.
  std::string write(const Values& values) override {
    std::vector<std::string> lines;
    if (std::string error = load(lines); !error.empty()) return error;
    for (const auto& [key, value] : values) put(lines, key, value);
    if (std::string error = save(lines); !error.empty()) return error;
    notify();
    return {};
  }

 private:
  std::string load(std::vector<std::string>& lines) const {
    std::ifstream file(path_);
    // A missing file is not an error and yields no lines; only a file that exists but cannot be
    // opened fails.
    if (!file) return ::access(path_.c_str(), F_OK) == 0 ? "cannot read " + path_ : std::string();
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return {};
  }

  // Replaces the file in one step, keeping its permissions (a new file is private to the user).
  std::string save(const std::vector<std::string>& lines) const {
    struct stat info {};
    // Only the permission bits are kept; a file that does not exist yet gets 0600.
    const mode_t mode = ::stat(path_.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0600;
    ::mkdir(path_.substr(0, path_.rfind('/')).c_str(), 0700);
    // The temporary sits beside the target so that the rename stays on one filesystem.
    const std::string temporary = path_ + ".ostrel-new";
    {
      std::ofstream file(temporary, std::ios::trunc);
      for (const auto& line : lines) file << line << '\n';
      file.flush();
      // Checked after flush so a write that did not reach the file is caught before the rename.
      if (!file) return "cannot write " + temporary;
    }
    ::chmod(temporary.c_str(), mode);
    // rename replaces the file in one step, so readers see the old contents or the new; on failure
    // the temporary is removed.
    if (::rename(temporary.c_str(), path_.c_str()) != 0) {
      ::unlink(temporary.c_str());
      return "cannot replace " + path_;
    }
    return {};
  }

  static void put(std::vector<std::string>& lines, const std::string& key, const std::optional<std::string>& value) {
    // group becomes the index of the proxy group header, or lines.size() when there is none; with
    // several such headers the last one is used.
    std::size_t group = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == kProxyGroup) group = i;
    if (group == lines.size()) {
      // Removing a key from a file that has no proxy group changes nothing.
      if (!value) return;
      // A blank line separates a newly added group from the content above it.
      if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
      lines.emplace_back(kProxyGroup);
      group = lines.size() - 1;
    }
    // end is the first line past the group: the next header, or the end of the file.
    std::size_t end = group + 1;
    while (end < lines.size() && !isGroupHeader(lines[end])) ++end;
    // insertAt follows the last key line seen, so a new key lands after the group's existing keys
    // and before any trailing blank or comment lines.
    std::size_t insertAt = group + 1;
    for (std::size_t i = group + 1; i < end; ++i) {
      if (keyOf(lines[i]).empty()) continue;
      insertAt = i + 1;
      if (keyOf(lines[i]) != key) continue;
      if (value) {
        lines[i] = key + "=" + *value;
      } else {
        // Erasing the key can leave the group empty, which dropIfEmpty then removes.
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        dropIfEmpty(lines, group);
      }
      // Only the first line holding the key is changed.
      return;
    }
    if (value) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), key + "=" + *value);
  }

  // A group left without lines goes, with the blank line that set it apart, as it was before we added it.
  static void dropIfEmpty(std::vector<std::string>& lines, std::size_t group) {
    // Blank lines after the header are skipped; any other line that is not a header means the
    // group still has content.
    std::size_t end = group + 1;
    while (end < lines.size() && lines[end].empty()) ++end;
    if (end < lines.size() && !isGroupHeader(lines[end])) return;
    // The blank line above the header goes too, the one put adds when it creates the group.
    std::size_t begin = group > 0 && lines[group - 1].empty() ? group - 1 : group;
    // With a group following, only the header and the blank line above it are erased: ["a=1", "",
    // "[Proxy Settings]", "", "[Other]"] becomes ["a=1", "", "[Other]"].
    if (end < lines.size()) end = group + 1;  // keep the blank lines before the next group
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(begin), lines.begin() + static_cast<std::ptrdiff_t>(end));
  }

  // What KDE's own settings module sends so running programs read the proxy again. Best effort, and
  // only onto a session bus that exists (dbus-send would otherwise try to start one).
  void notify() const {
    // Without a session bus address nothing is sent, and the write still counts as done.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") || !toolExists(dbusSend_)) return;
    // The tool's result is ignored, so a failed signal does not fail the write.
    runTool(dbusSend_, {"--session", "--type=signal", "/KIO/Scheduler",
                        "org.kde.KIO.Scheduler.reparseSlaveConfiguration", "string:"});
  }

  std::string path_;
  std::string dbusSend_;
};

}  // namespace

// An empty XDG_CONFIG_HOME counts as unset; with HOME unset as well, the folder becomes
// "/.config".
Tools Tools::fromEnvironment() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  const std::string configDir =
      configHome && *configHome ? std::string(configHome) : environment("HOME", "") + "/.config";
  return Tools{
      .gsettings = environment("OSTREL_GSETTINGS", "/usr/bin/gsettings"),
      .dbusSend = environment("OSTREL_DBUS_SEND", "/usr/bin/dbus-send"),
      .kdeConfigDir = configDir,
  };
}

// Returns the first entry for key, or nullptr; the pointer refers into values and is valid only
// while that vector is unchanged.
const std::optional<std::string>* find(const Values& values, const std::string& key) {
  for (const auto& [name, value] : values)
    if (name == key) return &value;
  return nullptr;
}

std::vector<std::unique_ptr<Backend>> desktopBackends(const Tools& tools) {
  std::vector<std::unique_ptr<Backend>> backends;
  // GSettings comes first, so callers read, save and write it before KDE.
  backends.push_back(std::make_unique<GSettingsBackend>(tools.gsettings));
  backends.push_back(std::make_unique<KdeBackend>(tools.kdeConfigDir, tools.dbusSend));
  return backends;
}

const std::vector<std::string>& localNetworks() {
  static const std::vector<std::string> networks = {
      "localhost", "127.0.0.0/8", "::1", "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "169.254.0.0/16",
      "fe80::/10", "fc00::/7", "*.local",
  };
  return networks;
}

}  // namespace ostrel::desktop_proxy
