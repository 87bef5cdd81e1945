#pragma once
// Runs a host command (an independent reader) and returns what it wrote to its output.
#include <string>

namespace tav::test {

std::string runCommand(const std::string& command);

// Output (standard error included) and exit status of a shell command.
struct CommandResult {
  int status = -1;
  std::string out;
};
CommandResult runWithStatus(const std::string& command);

// True when `program` is on the PATH.
bool haveProgram(const std::string& program);

}  // namespace tav::test
