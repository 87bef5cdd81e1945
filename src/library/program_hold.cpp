#include "library/program_hold.h"

#include <mutex>
#include <set>

#include "platform/core/ascii.h"
#include "platform/core/error.h"
#include "platform/win/fileops.h"

namespace tav::library {
namespace {

std::mutex gHeldMutex;
// The temp\ folders of the holds of this process, lower-cased.
std::set<std::string>& heldHere() {
  static std::set<std::string> held;
  return held;
}

}  // namespace

ProgramFolderHold::ProgramFolderHold(const std::string& programDir)
    : programDir_(programDir), file_(programDir + "temp\\" + kProgramHoldName) {
  const std::string key = ascii::lower(programDir_ + "temp\\");
  std::lock_guard lock(gHeldMutex);
  if (heldHere().count(key)) {
    nested_ = true;
    state_ = State::Held;
    return;
  }
  const std::string temp = programDir_ + "temp";
  // An installer that ends removes its file: an open of the file just before that holds a
  // file without a name, which holds nothing, and the file is taken again; its temp\ may have
  // gone with it, and is made again. A file that an installer stopped in the middle left is
  // held by no one: it is taken as it is, and what that installer wrote into it is read back.
  for (int attempt = 0; attempt < 3 && state_ == State::Busy; ++attempt) {
    bool folder = win::isFolder(temp);
    if (!folder && win::mkdir(temp) == 0) folder = madeFolder_ = true;
    int code = 0;
    bool named = false;
    bool existed = false;
    auto take = [&](win::Disposition how) {
      guarded(
          [&] {
            open_ = win::File::open(file_, win::Access::ReadWrite, win::Share::Exclusive, how);
            named = win::fileIdOf(file_) == open_.id();
          },
          [&](const RuntimeError& e) { code = e.osCode ? e.osCode : win::kErrAccessDenied; });
    };
    take(win::Disposition::OpenExisting);
    existed = code == 0;
    if (code == win::kErrFileNotFound) {
      code = 0;
      take(win::Disposition::CreateNew);
      if (code == win::kErrFileExists) continue;  // made meanwhile by another installer
    }
    if (code == win::kErrSharingViolation) break;
    if (code == win::kErrPathNotFound && folder) continue;  // temp\ went meanwhile
    if (code != 0) {
      open_.close();
      state_ = State::Failed;
    } else if (named) {
      state_ = State::Held;
      heldHere().insert(key);
      left_ = existed;
      if (left_) leftTrace_ = readTrace();
    } else {
      open_.close();
    }
  }
  if (!held() && madeFolder_) {
    win::rmdir(temp);
    madeFolder_ = false;
  }
}

std::string ProgramFolderHold::readTrace() const {
  std::string text(kMaxTrace, '\0');
  std::size_t n = 0;
  guarded([&] { n = open_.readAt(0, text.data(), text.size()); });
  text.resize(n);
  return text;
}

bool ProgramFolderHold::writeTrace(std::string_view text) {
  if (!held() || nested_ || text.size() > kMaxTrace) return false;
  return guarded([&] {
    // Written over what was there, then cut: a stop in between leaves the old trace whole
    // or the new one followed by the old one's end.
    open_.writeAt(0, text.data(), text.size());
    open_.truncate(text.size());
    open_.flush();
  });
}

void ProgramFolderHold::release() {
  if (!held()) return;
  state_ = State::Failed;
  if (nested_) return;
  std::lock_guard lock(gHeldMutex);
  heldHere().erase(ascii::lower(programDir_ + "temp\\"));
  // A left file stays, with its trace, until an installation is finished under a hold of it.
  // The name goes while the file is still held, so that no other installer takes this file
  // between the two; one that opened it just before takes it without its name and takes the
  // hold again on a new file. A name that cannot be removed stays, as a stopped installer's.
  if (!kept_ && (!left_ || finished_)) open_.removeName();
  open_.close();
  if (madeFolder_) win::rmdir(programDir_ + "temp");
}

void ProgramFolderHold::keepTrace() {
  kept_ = true;
  release();
}

bool holdsTempFolder(std::string_view tempFolder) {
  std::lock_guard lock(gHeldMutex);
  return heldHere().count(ascii::lower(tempFolder)) != 0;
}

}  // namespace tav::library
