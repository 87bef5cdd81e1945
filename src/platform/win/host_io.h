#pragma once
// Helpers of the Windows layer over the host (not for use above platform/win).
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/error.h"

namespace tav::win::testhooks {
enum class FileStep;
}

namespace tav::win::detail {

// The Windows error code of a host errno value.
int winErrorOf(int err);
// The Windows error code of a failed host call on `host` with errno `err`: a missing parent
// folder gives 3 (path not found) instead of 2.
int winErrorOfPath(int err, const std::string& host);
// Throws the runtime error of a failed file operation.
[[noreturn]] void throwFileError(std::string_view description, std::string_view operation,
                                 std::string_view winPath, int genCode, int winCode);

// True when the folder holding `host` (or `host` itself) was made read-only by the test hook.
bool isWriteProtected(const std::string& host);
// True while a test hook limits the free space of some folder (testhooks.h DiskSpace).
extern std::atomic<bool> gSpaceLimited;
inline bool spaceLimited() { return gSpaceLimited.load(std::memory_order_relaxed); }
// How many of `count` bytes written at `offset` into the host file of `size` bytes fit in the
// free space the test hook leaves; the growth of the file that fits is taken from it.
std::size_t claimSpace(const std::string& host, std::uint64_t size, std::uint64_t offset,
                       std::size_t count);
// Whether the host file may grow from `size` to `newSize` bytes (all or nothing).
bool claimGrowth(const std::string& host, std::uint64_t size, std::uint64_t newSize);
// Gives back the free space of bytes a host file lost (deleted, replaced or shortened).
void releaseSpace(const std::string& host, std::uint64_t bytes);
// True while some File open (of any process) holds the host file.
bool isHostFileHeld(const std::string& host);
// True when the host file carries the read-only attribute (no owner write permission).
bool isReadOnlyFile(const std::string& host);
// True while a test hook counts the changes of the file layer (testhooks.h ChangeCounter);
// noteChange counts one on the host file or folder `host`, and may end the process there.
extern std::atomic<bool> gCountChanges;
void countChange(const std::string& host);
inline void noteChange(const std::string& host) {
  if (gCountChanges.load(std::memory_order_relaxed)) [[unlikely]]
    countChange(host);
}
// True while a test hook records the flushes and writes of the file layer (testhooks.h
// FileEvents); recordEvent adds one ("sync", "write", "rename") with its host path.
extern std::atomic<bool> gRecordEvents;
inline bool recordingEvents() { return gRecordEvents.load(std::memory_order_relaxed); }
void recordEvent(std::string_view kind, const std::string& host);
// True while a test hook watches flushes (testhooks.h FlushWatch); flushRefused runs its
// callback for the host file and tells whether that flush is to fail.
extern std::atomic<bool> gWatchFlushes;
bool flushRefused(const std::string& host);

// True while a test hook acts at a step of the file layer's work (testhooks.h AtFileStep);
// atFileStep calls it when `step` is reached on the host file `host`.
extern std::atomic<bool> gFileSteps;
inline bool fileStepsOn() { return gFileSteps.load(std::memory_order_relaxed); }
void atFileStep(testhooks::FileStep step, const std::string& host);

}  // namespace tav::win::detail
