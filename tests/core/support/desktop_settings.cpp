/*
 * Gives desktop-proxy tests a temporary configuration folder and reaches GSettings only through
 * the gsettings command. The constructor saves and clears each listed environment variable, then
 * points XDG_CONFIG_HOME at the folder and selects the keyfile backend. The destructor clears the
 * variables again, puts the saved values back and deletes the folder. Keys are written as "schema
 * key" and split at the first space, and the kioslaverc helpers read and write the file under the
 * same folder.
 */
#include "support/desktop_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/child_process.h"

namespace ostrel::test {

namespace {

// These are variables that can point tools at another desktop or at other programs. Tests may set
// any of them, so all are cleared at the start and restored at the end.
const char* const kVariables[] = {"XDG_CONFIG_HOME", "GSETTINGS_BACKEND", "XDG_CURRENT_DESKTOP",
                                  "DBUS_SESSION_BUS_ADDRESS", "OSTREL_GSETTINGS", "OSTREL_DBUS_SEND"};

std::string gsettings() {
  const auto path = findProgram("gsettings");
  // A missing tool marks the test failed but still returns the bare name; runCommand then fails to
  // start it, and the exit-code check fails as well.
  if (!path) ADD_FAILURE() << "gsettings is not installed (scripts/setup.sh installs libglib2.0-bin)";
  return path.value_or("gsettings");
}

}  // namespace

ThrowAwayDesktop::ThrowAwayDesktop() {
  char pattern[] = "/tmp/ostrel-desktop-XXXXXX";
  // mkdtemp replaces the X's in place with a unique suffix and creates the folder.
  folder_ = ::mkdtemp(pattern);
  std::filesystem::create_directories(folder_ + "/config");
  for (const char* name : kVariables) {
    if (const char* value = std::getenv(name)) savedEnvironment_[name] = value;
    ::unsetenv(name);
  }
  ::setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
  ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
}

ThrowAwayDesktop::~ThrowAwayDesktop() {
  for (const char* name : kVariables) ::unsetenv(name);
  for (const auto& [name, value] : savedEnvironment_) ::setenv(name.c_str(), value.c_str(), 1);
  std::filesystem::remove_all(folder_);
}

std::string ThrowAwayDesktop::get(const std::string& key) const {
  const auto space = key.find(' ');
  auto result = runCommand({gsettings(), "get", key.substr(0, space), key.substr(space + 1)});
  EXPECT_EQ(result.exitCode, 0) << "gsettings get " << key;
  while (!result.output.empty() && result.output.back() == '\n') result.output.pop_back();
  return result.output;
}

void ThrowAwayDesktop::set(const std::string& key, const std::string& value) const {
  const auto space = key.find(' ');
  EXPECT_EQ(runCommand({gsettings(), "set", key.substr(0, space), key.substr(space + 1), value}).exitCode, 0)
      << "gsettings set " << key << " " << value;
}

std::map<std::string, std::string> ThrowAwayDesktop::gsettingsProxyKeys() const {
  std::map<std::string, std::string> keys;
  for (const char* schema : {"org.gnome.system.proxy.http", "org.gnome.system.proxy.https", "org.gnome.system.proxy.socks"})
    for (const char* key : {"host", "port"}) keys[std::string(schema) + " " + key] = get(std::string(schema) + " " + key);
  // The map is keyed exactly as get and set take keys, so two snapshots compare with ==.
  for (const char* key : {"mode", "ignore-hosts"}) keys[std::string("org.gnome.system.proxy ") + key] = get(std::string("org.gnome.system.proxy ") + key);
  return keys;
}

std::string ThrowAwayDesktop::readKioslaverc() const {
  std::ifstream file(kioslavercPath());
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void ThrowAwayDesktop::writeKioslaverc(const std::string& text) const { std::ofstream(kioslavercPath()) << text; }

}  // namespace ostrel::test
