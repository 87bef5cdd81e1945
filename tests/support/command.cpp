#include "support/command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tav::test {

namespace {

CommandResult run(const std::string& command) {
  CommandResult r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace

std::string runCommand(const std::string& command) { return run(command).out; }

CommandResult runWithStatus(const std::string& command) { return run(command + " 2>&1"); }

bool haveProgram(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string pythonReader(const std::string& args) { return "/usr/bin/python3 -I " + args; }

std::string perlReader(const std::string& args) {
  std::string command = "env";
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    const std::string_view name = v.substr(0, v.find('='));
    if (name.starts_with("PERL") && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") == v.npos)
      command += " -u " + std::string(name);
  }
  return command + " /usr/bin/perl " + args;
}

}  // namespace tav::test
