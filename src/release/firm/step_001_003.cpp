// I_26_01_001: the KSeF data table emptied on its template.
// I_26_01_003: the KSeF rules of the firm, two KSeF fields of v_inne and the JPK tables
// rebuilt on their templates with the periods from October 2020 on.
#include <array>
#include <string>

#include "release/firm/framework.h"
#include "release/firm/steps.h"

namespace tav::release::firm {
namespace {

constexpr std::array<std::string_view, 3> kJpk = {"v_jpke", "v_jpkd", "v7_jpk"};

}  // namespace

std::span<const std::string_view> workTables() { return kJpk; }

bool I_26_01_001(FirmContext& ctx) {
  constexpr Version kOwn = stepVersion(1);
  if (isDone(ctx, kOwn)) return true;
  // The empty template takes the table's place; the old index and memo go with the old table.
  replaceByTemplate(ctx, "ksef_dat");
  stamp(ctx, kOwn);
  return true;
}

bool I_26_01_003(FirmContext& ctx) {
  constexpr Version kOwn = stepVersion(3);
  if (isDone(ctx, kOwn)) return true;

  StepTable fir(ctx, "firma", "fir");
  fir->put("ksef_rules", dbf::Value("202604"));
  fir.close();

  static const NewField kVinne[] = {{"NR_KSEF", 'C', 36, 0}, {"KSEF_SERW", 'C', 1, 0}};
  addFields(ctx, "v_inne", 15, kVinne, false, tables::AddedIndex::LeftToCaller);  // reindexed below

  // The JPK tables are built in the work folder (temp\ of the program) from the firm's tables,
  // then put in the place of the firm's tables one by one. A rerun after a failure builds them
  // again from what the firm holds then (an old table or one already rebuilt: the same records).
  const std::string work = ctx.workDir();
  for (std::string_view name : kJpk)
    buildOnTemplate(ctx, name, tables::tablePath(work, name), firmTable(ctx, name).dbf(),
                    [](dbf::Table& src) { return src.get("rmc").text() >= "202010"; });
  for (std::string_view name : kJpk) {
    // The copy back goes through the fresh name beside the firm's table, verified, and
    // replaces the table as one set; the work copy stays until every table is in place.
    const tables::TablePath t = firmTable(ctx, name), w = tables::tablePath(work, name);
    const tables::TablePath fresh = tables::freshTable(t);
    if (!tables::recoverTable(t)) fail("Rename error", "RECOVER", t.dbf());
    tables::discardFresh(t);
    if (fileExists(w.fpt())) copyFile(w.fpt(), fresh.fpt());
    copyFile(w.dbf(), fresh.dbf());
    if (!tables::commitFresh(t, tables::OldIndex::Remove)) {
      tables::discardFresh(t);
      fail("Rename error", "RENAME", t.dbf());
    }
  }
  for (std::string_view name : {"v_inne", "v_jpkd", "v_jpke", "v7_jpk"}) reindex(ctx, name);
  for (std::string_view name : kJpk) {
    const tables::TablePath w = tables::tablePath(work, name);
    deleteFile(w.dbf());
    if (fileExists(w.fpt())) deleteFile(w.fpt());
  }

  stamp(ctx, kOwn);
  return true;
}

}  // namespace tav::release::firm
