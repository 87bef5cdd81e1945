// The shared index rebuild: the catalogue of the shared tables of str\ and public\ with their
// tags, built in its order after the old index files of public\, str\ and pit\ are deleted.
#include <string>

#include "library/fileops.h"
#include "platform/core/codepage.h"
#include "platform/win/fileops.h"
#include "release/program/program.h"
#include "tables/firm_folders.h"
#include "tables/index_rebuild.h"

namespace tav::release::program {

using namespace tav::literals;

// Build order for NTX_PUB. Each entry gives the folder under the data folder, the table, and its
// tags as name and key expression. Optionally it then gives whether the table is built only when
// its .dbf exists, and how many progress steps it advances.
const std::vector<SharedIndexEntry>& sharedIndexCatalogue() {
  // Built once on the first call and returned by reference, so every caller sees the same vector.
  static const std::vector<SharedIndexEntry> entries = {
      {"str\\", "min_zus", {{"rmc", "rok+mc"}}},
      {"str\\", "pit_opp", {{"krs", "krs"}, {"naz", "left(miasto,15)"}}},
      {"str\\", "euro", {{"dat", "dtos(data)"}}},
      {"str\\", "ebc_euro", {{"dat", "data"}}},
      {"str\\", "gus_m", {{"ntx", "nazwa"}}},
      {"str\\", "gus_w", {{"ntx", "nr_w"}}},
      {"str\\", "gus_p", {{"ntx", "nr_p"}}},
      {"str\\", "gus_g", {{"ntx", "nr_g"}}},
      {"str\\", "gus_d", {{"ntx", "nr_d"}}},
      {"str\\", "zawody", {{"kod", "kod"}}},
      {"str\\", "zus_o", {{"lpp", "lpp"}}},
      {"str\\", "zus_m", {{"lpp", "lpp"}}},
      {"str\\", "p_wolne", {{"dat", "od_daty"}}},
      {"str\\", "us", {{"lpp", "lpp"}, {"naz", "us_m"}}},
      {"str\\", "ods_tab", {{"dat", "data"}}},
      {"str\\", "wzorce", {{"lpp", "nazwa+plik"}}, true, 1},
      {"public\\", "fpit", {{"lpp", "lpp"}, {"nrf", "pit+nrfir+rmc"}, {"rmc", "pit+rmc+nrfir"}}},
      {"public\\", "tav_lpc", {{"nip", "kp+nip+rmc"}}},
      {"public\\", "z52_rok", {{"nip", "nip"}}, true, 1},
      {"public\\", "pit_zap",
       {{"lpp", "lpp"}, {"lpf", "lpp_f+dtos(data_z)"}, {"lpw", "lpp_w+dtos(data_z)"}, {"dat", "dtos(data_z)"}},
       false, 1},
      {"public\\", "wpit", {{"lpp", "lpp"}, {"nrw", "pit+lpp_o+rmc"}, {"rmc", "pit+rmc+lpp_o"}}, false, 1},
      {"public\\", "wf", {{"lpp", "lpp"}, {"wf", "lpp_o+nrfir"}, {"fw", "nrfir+lpp_o"}}, false, 1},
      {"public\\", "own", {{"lpp", "lpp"}}},
      {"public\\", "fir_dok", {{"lpp", "nr+data"}}, false, 1},
      {"public\\", "crm_vat", {{"lpp", "lpp"}, {"nrf", "rmc+nrfir"}}},
      {"public\\", "crm_jpk", {{"lpp", "lpp"}, {"nrf", "rmc+nrfir"}, {"kas", "kas"}}},
      {"public\\", "nip_list", {{"nip", "ue+nip"}}, false, 2},
      {"public\\", "crm_vue", {{"lpp", "lpp"}, {"nrf", "rmc+nrfir"}}, false, 1},
      {"public\\", "crm_p4r", {{"lpp", "lpp"}, {"nrf", "nrfir"}}, false, 1},
      {"public\\", "crm_pit", {{"lpp", "lpp"}, {"nrf", "rmc+nrfir+lpp_o"}}, false, 1},
      {"public\\", "crm_zua", {{"lpp", "lpp"}, {"nrf", "rmc+nrfir+id_tav"}}, false, 1},
      {"public\\", "crm_rmc", {{"rmc", "modul+komp"}}, false, 1},
      {"public\\", "crm_p11", {{"lpp", "lpp"}, {"nrf", "nrfir+lpp_p"}, {"upc", "lpp_upc"}}, false, 1},
      {"public\\", "crm_upc", {{"lpp", "lpp"}, {"glp", "lpp_g+lpp_l+lpp_p"}, {"k", "k"}}, false, 1},
      {"public\\", "crm_12", {{"lpp", "lpp"}, {"nrf", "nrfir+lpp_o"}}, false, 1},
      {"public\\", "crm_msg", {{"lpp", "lpp"}, {"odb", "id_o+ndata"}}, false, 1},
      {"public\\", "fak", {{"lpp", "lpp"}, {"fdk", "str(nrfir0,4,0)+rf+nrdok+przez"}}, false, 1},
      {"public\\", "faka", {{"lpp", "lpp"}, {"lpf", "lppf"}}},
      {"public\\", "workus", {{"lpp", "lpp+data"}}},
      {"public\\", "reminder", {{"lpp", "lpp"}, {"usu", "usu"}, {"ulpp", "u_lpp"}}},
      {"public\\", "mail_log", {{"lpp", "lpp"}, {"lpu", "lpp_u"}}},
      {"public\\", "e_lista", {{"lpp", "lpp"}, {"nr", "nr"}}},
      {"public\\", "limity", {{"nip", "nip+nrfir"}}},
  };
  return entries;
}

namespace {

// Every .cdx in the three folders is deleted, not only those the catalogue rebuilds; the catalogue
// names no table of pit\, so none is built there.
void deleteIndexFiles(const std::string& dataDir) {
  for (const char* folder : {"public\\", "str\\", "pit\\"}) library::DEL_KAT(dataDir + folder, "*.cdx");
}

bool isPitTable(std::string_view table) {
  return table == "fpit" || table == "pit_zap" || table == "wpit" || table == "wf";
}

}  // namespace

// Deletes the old indexes, then indexes each catalogue entry in turn. A failure is noted in
// result.failed as folder plus table, e.g. "public\own", and the loop goes on. With indexesOnly
// false, repairPitPayments follows only if all four PIT tables were indexed.
engine::SharedIndexResult NTX_PUB(engine::UpgradeContext& ctx, bool indexesOnly) {
  engine::SharedIndexResult result;
  deleteIndexFiles(ctx.dataDir);
  if (ctx.progress) ctx.progress->restart(15, "Tworzenie indeksów..."_852);
  bool pitIndexed = true;
  for (const SharedIndexEntry& e : sharedIndexCatalogue()) {
    const std::string path = ctx.dataDir + std::string(e.folder) + std::string(e.table);
    // A flagged table without its .dbf is passed over and not reported; an unflagged table is
    // always tried, so a missing one is reported.
    if (!e.onlyWhenPresent || win::exists(path + ".dbf")) {
      // A table that is missing, held by another user or cannot take its tags keeps no
      // index; the others keep theirs.
      if (tables::INDEXON(path, e.tags) != 0) {
        result.failed.push_back(std::string(e.folder) + std::string(e.table));
        // E.g. a failed public\wf alone cancels the repair, while a failed public\own is reported
        // but lets the repair run.
        if (isPitTable(e.table)) pitIndexed = false;
      }
    }
    // Advances are counted whether the table was built, skipped or failed, so the progress moves
    // the same way on every data folder.
    for (int i = 0; i < e.advances; ++i)
      if (ctx.progress) ctx.progress->advance();
  }
  if (!indexesOnly && pitIndexed) repairPitPayments(ctx.dataDir, ctx.progress);
  return result;
}

}  // namespace tav::release::program
