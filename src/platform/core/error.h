#pragma once
// The runtime error of the whole system: what a failed table operation, operator or
// routine raises. It carries the fields that the upgrade's error description prints.
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tav {

// One argument of the failed operation, as the error description shows it.
struct ErrorArg {
  char type = 'C';        // xBase type letter: C, N, D, L, A (list), O (object), U (nil)
  std::string value;      // the value as text; for an object its class name
};

class RuntimeError : public std::exception {
 public:
  RuntimeError() = default;
  explicit RuntimeError(std::string description, std::string operation = {},
                        std::string filename = {}, int genCode = 0, int osCode = 0,
                        std::string subSystem = "BASE");

  std::string description;  // CP852
  std::string operation;
  std::string subSystem = "BASE";
  std::string filename;
  std::string cargo;
  int genCode = 0;
  int osCode = 0;
  int severity = 2;
  int subCode = 0;
  bool canDefault = false;
  bool canSubstitute = false;
  bool canRetry = false;
  std::optional<std::vector<ErrorArg>> args;  // no value: the operation had no argument list

  const char* what() const noexcept override;

 private:
  mutable std::string what_;
};

// A guarded block: runs `block`; any runtime error (or other exception) raised in it is
// turned into a call of `recovery`. Returns true when the block ran to its end.
template <class Block, class Recovery>
bool guarded(Block&& block, Recovery&& recovery) {
  try {
    block();
    return true;
  } catch (const RuntimeError& e) {
    if constexpr (std::is_invocable_v<Recovery, const RuntimeError&>) recovery(e);
    else recovery();
  } catch (const std::exception& e) {
    RuntimeError r(e.what(), "", "", 0, 0, "C++");
    if constexpr (std::is_invocable_v<Recovery, const RuntimeError&>) recovery(r);
    else recovery();
  }
  return false;
}

template <class Block>
bool guarded(Block&& block) {
  return guarded(std::forward<Block>(block), [] {});
}

// The default handler of errors raised outside any guarded block: shows the error and
// writes the error log. The shell installs the windowed one; the default writes to stderr.
using ErrorHandler = std::function<void(const RuntimeError&)>;
ErrorHandler setDefaultErrorHandler(ErrorHandler handler);  // returns the previous one
void handleUnguardedError(const RuntimeError& e);

}  // namespace tav
