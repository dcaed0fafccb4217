// Runs a desktop tool with an argument vector (never a shell) and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace ostrel::desktop_proxy {

struct ToolResult {
  bool launched = false;
  int exitStatus = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;

  bool ok() const { return launched && exitStatus == 0; }
  // The tool's own complaint, or why it could not run.
  std::string failure(const std::string& tool) const;
};

// `program` is found through PATH when it holds no slash. The child inherits the environment.
ToolResult runTool(const std::string& program, const std::vector<std::string>& arguments);

// Whether `program` names an executable file (directly or through PATH).
bool toolExists(const std::string& program);

}  // namespace ostrel::desktop_proxy
