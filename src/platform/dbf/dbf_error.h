#pragma once
// Runtime errors of the table layer, with the generic codes and descriptions of xBase.
#include <string>

#include "platform/core/error.h"

namespace tav::dbf {

enum DbfError : int {
  kErrArg = 1,
  kErrBound = 2,
  kErrNoVar = 14,
  kErrNoAlias = 15,
  kErrDupAlias = 18,
  kErrCreate = 20,
  kErrOpen = 21,
  kErrClose = 22,
  kErrRead = 23,
  kErrWrite = 24,
  kErrUnsupported = 30,
  kErrCorruption = 32,
  kErrDataType = 33,
  kErrNoTable = 35,
  kErrNoOrder = 36,
  kErrShared = 37,
  kErrUnlocked = 38,
  kErrReadOnly = 39,
  kErrAppendLock = 40,
  kErrLock = 41,
};

// The error of the table layer with the description of its generic code.
RuntimeError dbfError(int genCode, std::string operation, std::string fileName = {}, int osCode = 0);
[[noreturn]] void throwDbf(int genCode, std::string operation, std::string fileName = {}, int osCode = 0);

// The error of using an alias under which no table is open: "Alias does not exist", generic
// code 15, subsystem BASE, the alias as the operation.
RuntimeError aliasError(std::string alias);

}  // namespace tav::dbf
