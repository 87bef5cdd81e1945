#include "release/program/framework.h"

#include <vector>

#include "library/fileops.h"
#include "platform/core/error.h"
#include "platform/win/file.h"
#include "platform/win/fileops.h"

namespace tav::release::program {

void copyNames(std::string_view from, std::string_view to, std::span<const std::string_view> names,
               library::CopyFailures* failures) {
  for (std::string_view n : names)
    if (!library::FCOPY(std::string(from) + std::string(n), to) && failures)
      failures->noteFile(std::string(to) + std::string(n));
}

void deleteNames(std::string_view folder, std::span<const std::string_view> names) {
  for (std::string_view n : names) library::DEL_FILE(std::string(folder) + std::string(n));
}

void deleteTableFiles(std::string_view folder, std::string_view table) {
  const std::string base = std::string(folder) + std::string(table);
  // A table that stays (another user holds it) keeps its index and memo files.
  if (!library::DEL_FILE(base + ".dbf")) return;
  library::DEL_FILE(base + ".cdx");
  library::DEL_FILE(base + ".fpt");
}

bool sameBytes(std::string_view a, std::string_view b, library::Progress* progress) {
  bool same = false;
  guarded([&] {
    win::File fa = win::File::open(a, win::Access::Read, win::Share::Shared);
    win::File fb = win::File::open(b, win::Access::Read, win::Share::Shared);
    const std::uint64_t size = fa.size();
    if (fb.size() != size) return;
    static constexpr std::size_t kChunk = win::kCopyPiece;
    std::vector<char> ba(kChunk), bb(kChunk);
    for (std::uint64_t at = 0; at < size;) {
      std::size_t na = fa.readAt(at, ba.data(), kChunk);
      std::size_t nb = fb.readAt(at, bb.data(), kChunk);
      if (na != nb || na == 0) return;
      if (std::string_view(ba.data(), na) != std::string_view(bb.data(), nb)) return;
      at += na;
      if (progress) progress->busy();
    }
    same = true;
  });
  return same;
}

}  // namespace tav::release::program
