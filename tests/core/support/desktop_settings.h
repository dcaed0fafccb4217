// A throw-away desktop for tests that change proxy settings: GSettings in a keyfile and a KDE
// kioslaverc, both under a temporary XDG_CONFIG_HOME, so the real user's settings are never touched.
#pragma once

#include <map>
#include <string>

namespace ostrel::test {

class ThrowAwayDesktop {
 public:
  ThrowAwayDesktop();
  ~ThrowAwayDesktop();
  ThrowAwayDesktop(const ThrowAwayDesktop&) = delete;
  ThrowAwayDesktop& operator=(const ThrowAwayDesktop&) = delete;

  const std::string& folder() const { return folder_; }
  std::string kioslavercPath() const { return folder_ + "/config/kioslaverc"; }

  // Through the gsettings tool, i.e. as another process on this desktop sees them. Key: "schema key".
  std::string get(const std::string& key) const;
  void set(const std::string& key, const std::string& value) const;
  // Every proxy key the desktop proxy touches, read through the tool.
  std::map<std::string, std::string> gsettingsProxyKeys() const;

  std::string readKioslaverc() const;
  void writeKioslaverc(const std::string& text) const;

 private:
  std::string folder_;
  std::map<std::string, std::string> savedEnvironment_;
};

}  // namespace ostrel::test
