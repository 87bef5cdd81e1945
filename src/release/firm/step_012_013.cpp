// I_26_01_012: an "RF" line of the VAT register for every refactured cost without a live
// one. I_26_01_013: kwota3 of the ledger's "P" records from kwota1 and kwota2.
#include <string>

#include "platform/win/fileops.h"
#include "release/firm/framework.h"
#include "release/firm/steps.h"

namespace tav::release::firm {

bool I_26_01_012(FirmContext& ctx) {
  constexpr Version kOwn = stepVersion(12);
  if (isDone(ctx, kOwn)) return true;

  reindex(ctx, "vat_ptu");
  StepTable ref(ctx, "ks_ref", "ref");
  StepTable ptu(ctx, "vat_ptu", "ptu", "lpg");
  for (ref->goTop(); !ref->eof(); ref->skip()) {
    const std::string key = "RF" + ref->get("lpp").text();
    bool needsLine = true;
    if (ptu->seek(dbf::Value(key), false)) {
      if (ptu->get("kas").text() != "T") {
        needsLine = false;
      } else {
        // After a cancelled first line only a later live ("N") line counts.
        for (ptu->skip(); !ptu->eof(); ptu->skip()) {
          if (ptu->get("plik").text() + ptu->get("lpp_g").text() != key) break;
          if (ptu->get("kas").text() == "N") {
            needsLine = false;
            break;
          }
        }
      }
    }
    if (!needsLine) continue;
    if (!ptu->appendBlank()) fail("Append error", "APPEND", ptu->path());
    ptu->put("lpp_g", ref->get("lpp"));
    ptu->put("p1", dbf::Value(" 8"));
    ptu->put("kn", ref->get("netto"));
    ptu->put("kb", ref->get("brutto"));
    ptu->put("kv", ref->get("vat"));
    ptu->put("p2", dbf::Value(" 8"));
    ptu->put("kas", dbf::Value("N"));
    ptu->put("kor", dbf::Value("N"));
    ptu->put("plik", dbf::Value("RF"));
  }
  ptu.close();
  ref.close();

  stamp(ctx, kOwn);
  return true;
}

bool I_26_01_013(FirmContext& ctx) {
  constexpr Version kOwn = stepVersion(13);
  if (isDone(ctx, kOwn)) return true;

  StepTable fir(ctx, "firma", "fir");
  std::string ryczalt = fir->get("ryczalt").text();
  fir.close();
  const bool lumpSum = ryczalt.find_first_of("Rr") != std::string::npos;
  // A firm without v_oss.dbf counts as one whose register is empty.
  const auto size = win::fileSize(firmTable(ctx, "v_oss").dbf());
  if (!lumpSum && size.value_or(0) > 2000) {
    StepTable dok(ctx, "ks_dok", "dok");
    dok.closeIndexes();  // rebuilt below
    for (dok->goTop(); !dok->eof(); dok->skip()) {
      if (dok->get("tk").text() != "P") continue;
      if (std::string_view("NMDA").find(dok->get("p35").text()) != std::string_view::npos) continue;
      if (!isZero(dok->get("kwota3").number())) continue;
      dok->put("kwota3", dbf::Value(ROUND2(dok->get("kwota1").number() + dok->get("kwota2").number())));
    }
    dok.close();
    reindex(ctx, "ks_dok");
  }

  stamp(ctx, kOwn);
  return true;
}

}  // namespace tav::release::firm
