// Points the desktop's proxy settings at the local proxy and puts them back afterwards, surviving a
// crash in between: what the desktop held and what we wrote are kept in a private state file that is
// written before anything changes.
#pragma once

#include <cstdint>
#include <string>

namespace ostrel::desktop_proxy {

enum class Outcome { Done, NotAvailable, Failed };

struct Result {
  Outcome outcome = Outcome::Done;
  std::string message;  // empty when done
};

// The state file inside the core's working folder.
std::string stateFileIn(const std::string& workingDir);

// Tool paths and the KDE folder are read from the environment on every call.
class DesktopProxy {
 public:
  explicit DesktopProxy(std::string stateFile) : stateFile_(std::move(stateFile)) {}

  // Saves the current settings of every desktop back end present, then points HTTP, HTTPS and SOCKS at
  // host:port. Settings left behind by a run that never restored them are put back first.
  Result point(const std::string& host, std::uint16_t port);
  // Writes the saved value back to every key that still holds ours (a key the user changed in the
  // meantime is left alone) and forgets the state once everything is back.
  Result restore();
  bool hasSavedState() const;

 private:
  std::string stateFile_;
};

}  // namespace ostrel::desktop_proxy
