#pragma once
// The installation-kit archive in a database folder (PAKUJ_DO_ZIPA), the archive writer
// routine (MAKEZIP) and the reading of an archive's comment (ZIPMETRYKA). Paths are ANSI
// Windows paths; the kit is the current folder. Nothing here shows a message.
#include <string>
#include <string_view>
#include <vector>

#include "library/progress.h"

namespace tav::library {

// PAKUJ_DO_ZIPA: when `dataDir` + "install\" + `wersja_p` + ".zip" does not exist, creates
// the folder `dataDir` + "install", deletes every file in it and archives the kit's files
// that the 24 kit masks select (MAKEZIP without a label: the comment is "TAVQuendris").
// When the archive exists nothing is done. Whatever fails, no file of the archive's name is
// left behind, so the next installation of the version tries again. `progress` is the
// caller's frame: restarted and advanced only when an archive is opened.
void PAKUJ_DO_ZIPA(std::string_view dataDir, std::string_view wersja_p, Progress& progress);

// MAKEZIP: lists the files of every mask (a folder part ending in "\" and a pattern; one
// folder level, no sub-folders; names and folders matched without regard to case) in mask
// order, then writes them into the archive `archivePath` with the comment "TAV" + `description`. Entry
// names are the paths relative to the current folder with "/" between folders. The progress
// frame is restarted with the number of files and "Przygotowanie pliku ZIP..." and advanced
// before each file. True when every file was added and the archive written and in place;
// false when no file matched (the frame untouched), the archive cannot be opened (the frame
// untouched), a file cannot be added (the files after it are not tried) or the archive
// cannot be written. After a false result no file of the name `archivePath` was made or changed.
// While the archive is written, `progress` is told that work goes on (busy) at every piece the
// writer writes, also within one large file, and while the written archive is flushed to the
// disk; the writing always goes on. No repair of a
// damaged archive is attempted.
bool MAKEZIP(std::string_view archivePath, const std::vector<std::string>& fileMasks, Progress& progress,
             std::string_view description = "Quendris");

// ZIPMETRYKA: the comment of the archive `archivePath`; "" when it does not exist or cannot be read.
std::string ZIPMETRYKA(std::string_view archivePath);

}  // namespace tav::library
