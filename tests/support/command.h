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

// The command that runs `args` (a script or switches, then the arguments) through Debian's
// interpreter of the independent readers, loading nothing from beside the reader's own
// library: Python in isolated mode (neither the script's nor the current folder on sys.path,
// no PYTHON* variables, no user site), Perl without the PERL* variables (PERL5LIB, PERL5OPT).
std::string pythonReader(const std::string& args);
std::string perlReader(const std::string& args);

}  // namespace tav::test
