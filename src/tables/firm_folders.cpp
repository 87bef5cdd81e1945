#include "tables/firm_folders.h"

#include <string>

#include "library/folders.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/dbf/table_swap_files.h"
#include "platform/win/fileops.h"
#include "tables/rewrite.h"

namespace tav::tables {

using namespace tav::literals;

int countTables(std::string_view folder) {
  dbf::swap::recoverFolder(std::string(folder));
  return static_cast<int>(win::listFolder(std::string(folder) + "*.dbf").size());
}

bool SPRAWDZ_KATALOGI(std::string_view databaseDir, library::Progress& progress) {
  rewrite::HideDeletedOnReturn hideAfter;
  settings().deletedHidden = false;
  const std::string dataDir(databaseDir);
  rewrite::OpenTable fr(tablePath(dataDir + "public\\", "firmy.dbf"), "fr");
  rewrite::OpenTable ins(tablePath(dataDir, "install.dbf"), "ins");
  if (!fr || !ins) return false;

  bool ok = guarded([&] {
    const std::uint32_t total = ins->lastRec();
    progress.restart(total, "Sprawdzanie katalogów..."_852);
    for (ins->goTop(); !ins->eof(); ins->skip()) {
      progress.advance();
      const std::uint32_t nr = ins->recNo();
      ins->put("nr", dbf::Value(static_cast<double>(nr)));
      const std::string folder = dataDir + "firma" + std::to_string(nr) + "\\";
      const bool real = countTables(folder) >= 100;
      if (!real) {
        ins->deleteRecord();
        library::DEL_ALL_DIR(folder);
      } else if (ins->deleted()) {
        ins->recall();
      }
      if (nr <= fr->lastRec()) {
        fr->goTo(nr);
        fr->put("nr", dbf::Value(static_cast<double>(nr)));
        if (!real) fr->deleteRecord();
        else if (fr->deleted()) fr->recall();
      }
    }
    // Closed here, where a failed final write is an error of the check.
    fr->close();
    ins->close();
  });
  return ok;
}

}  // namespace tav::tables
