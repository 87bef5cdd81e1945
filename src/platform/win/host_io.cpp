#include "platform/win/host_io.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/win/file.h"

namespace tav::win::detail {

int winErrorOf(int err) {
  switch (err) {
    case 0: return kErrNone;
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR: return kErrPathNotFound;
    case EEXIST: return kErrFileExists;
    case ENOTEMPTY: return kErrDirNotEmpty;
    case EBUSY:
    case EAGAIN: return kErrSharingViolation;
    case ENOSPC: return kErrDiskFull;
    case ENAMETOOLONG: return 206;
    default: return kErrAccessDenied;
  }
}

int winErrorOfPath(int err, const std::string& host) {
  if (err == ENOENT) {
    auto slash = host.rfind('/');
    std::string parent = slash == 0 ? "/" : host.substr(0, slash);
    struct stat st;
    if (slash == std::string::npos || ::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return kErrPathNotFound;
  }
  return winErrorOf(err);
}

void throwFileError(std::string_view description, std::string_view operation,
                    std::string_view winPath, int genCode, int winCode) {
  throw RuntimeError(std::string(description), std::string(operation), std::string(winPath),
                     genCode, winCode);
}

bool isReadOnlyFile(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR);
}

}  // namespace tav::win::detail
