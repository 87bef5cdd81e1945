#include "library/kit_archive.h"

#include "library/fileops.h"
#include "library/folders.h"
#include "platform/win/fileops.h"
#include "platform/zip/zip_archive.h"

namespace tav::library {

namespace {

const std::vector<std::string>& kitMasks() {
  static const std::vector<std::string> masks = {
      ".\\*.DBF",
      ".\\czytaj.to\\*.*",
      ".\\PIRWAND\\*.*",
      ".\\MASK\\*.*",
      ".\\*.DLL",
      ".\\tav.exe",
      ".\\un_tav.exe",
      ".\\setup2.exe",
      ".\\7z.exe",
      ".\\openssl.exe",
      ".\\msxsl.exe",
      ".\\PUBLIC\\*.*",
      ".\\STR\\*.*",
      ".\\TXT\\*.*",
      ".\\W001\\*.*",
      ".\\XML\\*.*",
      ".\\ksef\\*.*",
      ".\\ksef\\en\\*.*",
      ".\\ksef\\pl\\*.*",
      ".\\ksef\\runtimes\\win\\lib\\net6.0\\*.*",
      ".\\ksef\\runtimes\\win\\lib\\net9.0\\*.*",
      ".\\ksef\\runtimes\\win-arm64\\native\\*.*",
      ".\\ksef\\runtimes\\win-x64\\native\\*.*",
      ".\\ksef\\runtimes\\win-x86\\native\\*.*",
  };
  return masks;
}

}  // namespace

bool MAKEZIP(std::string_view archivePath, const std::vector<std::string>& fileMasks, Progress& progress,
             std::string_view description) {
  // The files, mask by mask: plain files only, in the listing's order.
  std::vector<std::string> files;
  for (const std::string& mask : fileMasks) {
    const std::size_t slash = mask.rfind('\\');
    const std::string folder = slash == std::string::npos ? "" : mask.substr(0, slash + 1);
    for (const win::DirEntry& e : win::listFolder(mask))
      if (e.attrs.find('D') == std::string::npos) files.push_back(folder + e.name);
  }
  // Nothing to archive: no writer, the frame untouched.
  if (files.empty()) return false;
  // The writer asks whether to go on at every piece of an entry it writes, also within one
  // large file: the window's events run from there. The writing is never given up.
  zip::ZipArchive archive;
  archive.setCancel([&progress] {
    progress.busy();
    return false;
  });
  if (!archive.open(archivePath, zip::ZipArchive::kCreate)) return false;
  // The frame counts the files as they are added.
  progress.restart(double(files.size()), "Przygotowanie pliku ZIP...");
  for (const std::string& file : files) {
    progress.advance();
    if (archive.addFile(file, zip::entryNameOf(file)) != 0) {
      archive.close();  // discarded: nothing of the archive's name is written
      return false;
    }
  }
  // The archive written with its comment and put in place.
  return archive.save("TAV" + std::string(description));
}

std::string ZIPMETRYKA(std::string_view archivePath) {
  if (!win::exists(archivePath)) return {};
  zip::ZipArchive archive;
  if (!archive.open(archivePath, zip::ZipArchive::kRead)) return {};
  return archive.comment();
}

void PAKUJ_DO_ZIPA(std::string_view dataDir, std::string_view wersja_p, Progress& progress) {
  const std::string dir(dataDir);
  const std::string zipFile = dir + "install\\" + std::string(wersja_p) + ".zip";
  if (win::exists(zipFile)) return;
  MAKEDIR(dir + "install");
  DEL_KAT(dir + "install\\", "*.*");
  MAKEZIP(zipFile, kitMasks(), progress);
}

}  // namespace tav::library
