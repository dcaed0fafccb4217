// Peers and tools the tests run as child processes, ended when the test ends.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace ostrel::test {

// The full path of `program` on PATH (or the usual sbin folders), if installed.
std::optional<std::string> findProgram(const std::string& program);

class ChildProcess {
 public:
  // Standard output goes to a pipe when `captureOutput`, otherwise nowhere; standard error nowhere.
  explicit ChildProcess(const std::vector<std::string>& argv, bool captureOutput = false);
  // Terminates the child if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  int outputFd() const { return output_; }
  // Waits for the exit; the exit status, or -1 when it died of a signal.
  int wait();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  bool reaped_ = false;
};

struct CommandResult {
  int exitCode = -1;
  std::string output;
};

// Runs to completion, collecting standard output.
CommandResult runCommand(const std::vector<std::string>& argv);

}  // namespace ostrel::test
