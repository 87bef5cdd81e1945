#pragma once
// Test hooks of the file layer. Tests run as root, for whom host permissions stop nothing, so
// read-only folders are kept by the layer itself, and a busy file is held by a second process.
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tav::win::testhooks {

// Makes a folder and everything below it read-only for the file layer of this process, as a
// folder whose permissions deny writing: creating, writing, deleting and renaming files and
// folders there fail with Windows error 5. false lifts it.
void setFolderReadOnly(std::string_view winFolder, bool readOnly);
void clearReadOnlyFolders();

class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string_view winFolder) : folder_(winFolder) {
    setFolderReadOnly(folder_, true);
  }
  ~ReadOnlyFolder() { setFolderReadOnly(folder_, false); }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

 private:
  std::string folder_;
};

// Holds a file open in a child process (exclusively, or shared) until destroyed, as another
// workstation would. Throws RuntimeError when the child cannot take the file.
class BusyFile {
 public:
  explicit BusyFile(std::string_view winPath, bool exclusive = true);
  ~BusyFile();
  BusyFile(const BusyFile&) = delete;
  BusyFile& operator=(const BusyFile&) = delete;
  void release();

 private:
  pid_t child_ = -1;
  int control_ = -1;  // closing it lets the child go
};

}  // namespace tav::win::testhooks
