/*
 * Runs external tools with posix_spawnp, with stdin from /dev/null and stdout and stderr collected
 * through two pipes into a ToolResult. toolExists looks a program up the same way before it is
 * run, and ToolResult::failure turns a result into one line of text.
 */
#include "desktop_proxy/tool_runner.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ostrel::desktop_proxy {

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  // Requires a regular file with execute permission, so a directory with the tool's name does not
  // count.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

void closeBoth(int fds[2]) {
  for (int i = 0; i < 2; ++i)
    if (fds[i] >= 0) ::close(fds[i]);
}

// Reads both pipes to their end together, so a chatty stream cannot stall the other.
void drain(int outFd, int errFd, std::string& out, std::string& err) {
  // A pipe's fd is set to -1 once it reaches end of file or a read error; poll skips negative fds,
  // and the loop ends when both are done.
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    // A timeout of -1 waits until data or hang-up; a poll error other than EINTR gives up with
    // whatever was read.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

std::string ToolResult::failure(const std::string& tool) const {
  // When the tool never ran, err holds the strerror text runTool stored.
  if (!launched) return tool + " could not be started: " + err;
  // stderr is preferred and stdout is used only when stderr is empty; trailing newlines and spaces
  // are trimmed.
  std::string message = err.empty() ? out : err;
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  std::ostringstream text;
  text << tool << " exited with status " << exitStatus;
  if (!message.empty()) text << ": " << message;
  return text.str();
}

bool toolExists(const std::string& program) {
  if (program.empty()) return false;
  // A name containing a slash is checked as a path, with no PATH search.
  if (program.find('/') != std::string::npos) return isExecutableFile(program);
  const char* path = std::getenv("PATH");
  // With PATH unset, "/usr/bin:/bin" is searched; empty entries are skipped.
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && isExecutableFile(dir + "/" + program)) return true;
  return false;
}

ToolResult runTool(const std::string& program, const std::vector<std::string>& arguments) {
  ToolResult result;
  std::vector<char*> argv;
  // argv points into program and arguments, which stay alive for the whole call.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  // O_CLOEXEC keeps the pipe fds out of the child except through the dup2 onto stdout and stderr.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    result.err = std::strerror(errno);
    closeBoth(out);
    closeBoth(err);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawnp returns an error number instead of setting errno, hence strerror(spawned) below.
  const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    result.err = std::strerror(spawned);
    ::close(out[0]);
    ::close(err[0]);
    return result;
  }
  result.launched = true;
  // drain sees end of file only when every write end is closed; the parent closed its copies right
  // after spawning, so that happens when the child is done.
  drain(out[0], err[0], result.out, result.err);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  // Retried on EINTR so the child is reaped and its status collected.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that did not exit normally, such as one killed by a signal, reports -1.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace ostrel::desktop_proxy
