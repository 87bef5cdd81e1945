// I_26_01_025: the KSeF fields of vd. I_26_01_027: the KSeF numbers of the ledger documents
// carried into their v_z records. I_26_01_029: the mp marker of ks_kor from "R" to "T".
#include <array>
#include <string>

#include "library/texts.h"
#include "release/firm/framework.h"
#include "release/firm/steps.h"

namespace tav::release::firm {

bool I_26_01_025(engine::FirmContext& ctx) {
  constexpr Version kOwn = stepVersion(25);
  if (isDone(ctx, kOwn)) return true;
  static const std::array<NewField, 2> kFields = {{{"NR_KSEF", 'C', 36, 0}, {"KSEF_SERW", 'C', 1, 0}}};
  const std::optional<int> n = fieldCount(ctx, "vd");
  if (!n) fail("Open error", "OTWORZ", firmTable(ctx, "vd").dbf());
  // A vd with 83 fields or more is only stamped. Below that, the two fields are added, and vd is
  // reindexed here because addFields leaves the index to the caller.
  if (*n < 83) {
    addFields(ctx, "vd", 83, kFields, false, tables::AddedIndex::LeftToCaller);
    reindex(ctx, "vd");
  }
  stamp(ctx, kOwn);
  return true;
}

bool I_26_01_027(engine::FirmContext& ctx) {
  constexpr Version kOwn = stepVersion(27);
  if (isDone(ctx, kOwn)) return true;
  // v_z is reindexed first, so that seeking a document's lpp on tag lpk finds the current records.
  reindex(ctx, "v_z");
  {
    StepTable dok(ctx, "ks_dok", "dok");
    StepTable vz(ctx, "v_z", "vz", "lpk");
    const int lpp = fieldAt(*dok, "lpp"), nrKsef = fieldAt(*dok, "nr_ksef"),
              serw = fieldAt(*dok, "ksef_serw");
    const int zKsef = fieldAt(*vz, "nr_ksef"), zSerw = fieldAt(*vz, "ksef_serw");
    for (dok->goTop(); !dok->eof(); dok->skip()) {
      const dbf::Value number = dok->get(nrKsef);
      if (isBlank(number.text())) continue;
      if (!vz->seek(dok->get(lpp))) continue;
      // A v_z record that already holds a KSeF number keeps it. Only blank ones take the
      // document's number and service marker. Documents with no number, or with no matching v_z
      // record, are passed over.
      if (!isBlank(vz->get(zKsef).text())) continue;
      vz->put(zKsef, number);
      vz->put(zSerw, dok->get(serw));
    }
    dok.close();
    vz.close();
  }
  stamp(ctx, kOwn);
  return true;
}

bool I_26_01_029(engine::FirmContext& ctx) {
  constexpr Version kOwn = stepVersion(29);
  if (isDone(ctx, kOwn)) return true;
  {
    StepTable kso(ctx, "ks_kor", "kso");
    kso.closeIndexes();  // rebuilt below
    const int mp = fieldAt(*kso, "mp"), c2 = fieldAt(*kso, "c2"), strona = fieldAt(*kso, "strona"),
              nip = fieldAt(*kso, "nip");
    for (kso->goTop(); !kso->eof(); kso->skip()) {
      // Only "R" records with c2 "T", strona "N" and at least one digit in nip go back to "T". An
      // nip with no digit at all leaves the record at "R".
      if (kso->get(mp).text() != "R") continue;
      if (kso->get(c2).text() != "T") continue;
      if (kso->get(strona).text() != "N") continue;
      if (library::ONLY_NUM(kso->get(nip).text()).empty()) continue;
      kso->put(mp, dbf::Value("T"));
    }
    kso.close();
  }
  reindex(ctx, "ks_kor");
  stamp(ctx, kOwn);
  return true;
}

}  // namespace tav::release::firm
