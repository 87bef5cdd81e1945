#include "platform/dbf/dbf_error.h"

namespace tav::dbf {

namespace {
const char* describe(int genCode) {
  switch (genCode) {
    case kErrArg: return "Argument error";
    case kErrBound: return "Bound error";
    case kErrNoVar: return "Variable does not exist";
    case kErrNoAlias: return "Alias does not exist";
    case kErrDupAlias: return "Alias already in use";
    case kErrCreate: return "Create error";
    case kErrOpen: return "Open error";
    case kErrClose: return "Close error";
    case kErrRead: return "Read error";
    case kErrWrite: return "Write error";
    case kErrUnsupported: return "Operation not supported";
    case kErrCorruption: return "Corruption detected";
    case kErrDataType: return "Data type mismatch";
    case kErrNoTable: return "Workarea not in use";
    case kErrNoOrder: return "Workarea not indexed";
    case kErrShared: return "Exclusive required";
    case kErrUnlocked: return "Lock required";
    case kErrReadOnly: return "Write not allowed";
    case kErrAppendLock: return "Append lock failed";
    case kErrLock: return "Lock failure";
    default: return "Error";
  }
}
}  // namespace

RuntimeError dbfError(int genCode, std::string operation, std::string fileName, int osCode) {
  return RuntimeError(describe(genCode), std::move(operation), std::move(fileName), genCode, osCode, "DBFCDX");
}

void throwDbf(int genCode, std::string operation, std::string fileName, int osCode) {
  throw dbfError(genCode, std::move(operation), std::move(fileName), osCode);
}

RuntimeError aliasError(std::string alias) {
  RuntimeError e(describe(kErrNoAlias), std::move(alias), "", kErrNoAlias, 0, "BASE");
  e.subCode = 1002;
  return e;
}

}  // namespace tav::dbf
