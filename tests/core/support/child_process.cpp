/*
 * Locates tools on the search path and runs them as child processes through posix_spawn, with
 * standard error discarded and standard output either piped or discarded. ChildProcess owns the
 * child: wait() reaps it and records that it did. The destructor sends SIGTERM and reaps only if
 * no reap has happened yet, then closes the pipe's read end. runCommand spawns with capture, reads
 * the pipe to end of file and only then waits, so the exit code is collected after all output.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace ostrel::test {

std::optional<std::string> findProgram(const std::string& program) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The system folders come after PATH, so an entry on PATH wins, and sbin tools are still found
  // when PATH leaves them out.
  path += ":/usr/sbin:/usr/bin:/sbin:/bin";
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = path.find(':', start);
    const std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const auto candidate = std::filesystem::path(folder) / program;
    // An empty entry, from "::" or a leading colon, is skipped here rather than standing for the
    // current folder.
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool captureOutput) {
  const auto program = findProgram(argv.at(0));
  if (!program) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipeFds[2] = {-1, -1};
  // With close-on-exec, neither pipe end leaks into the child except the one duplicated onto
  // standard output. If pipe2 fails, output goes to /dev/null and output_ stays -1.
  if (captureOutput && ::pipe2(pipeFds, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  if (posix_spawn(&pid_, program->c_str(), &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end; otherwise a read on the pipe would never see end of file
  // after the child exits.
  if (pipeFds[1] >= 0) ::close(pipeFds[1]);
  output_ = pipeFds[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGTERM);
    wait();
  }
  if (output_ >= 0) ::close(output_);
}

int ChildProcess::wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  // Retries only when a signal interrupts the wait.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CommandResult runCommand(const std::vector<std::string>& argv) {
  ChildProcess child(argv, true);
  CommandResult result;
  if (!child.started()) return result;
  char buffer[65536];
  // read returns 0 only once every writer has closed the pipe, which is after the child and any
  // child of its own that kept the pipe have exited.
  for (ssize_t n; (n = ::read(child.outputFd(), buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  result.exitCode = child.wait();
  return result;
}

}  // namespace ostrel::test
