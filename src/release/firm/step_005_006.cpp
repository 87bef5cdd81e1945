// I_26_01_005: the partners' contribution base p52 of a lump-sum firm by bracket, and the
// firm's KSeF service marker. I_26_01_006: the field METODA_ZD of firma.dbf.
#include "release/firm/framework.h"
#include "release/firm/steps.h"

namespace tav::release::firm {

namespace {

// The new p52 of a partner by his prz52 (bounds inclusive).
double p52Bracket(double prz52) {
  if (prz52 <= 60000) return 5537.18;
  if (prz52 <= 300000) return 9228.64;
  return 16611.55;
}

}  // namespace

bool I_26_01_005(FirmContext& ctx) {
  constexpr Version kOwn = stepVersion(5);
  if (isDone(ctx, kOwn)) return true;

  StepTable fir(ctx, "firma", "fir");
  // A lump-sum firm without a partners' table has no partners.
  if (fir->get("ryczalt").text() == "R" && tableExists(ctx, "wspolnik")) {
    StepTable wsp(ctx, "wspolnik", "wsp");
    for (wsp->goTop(); !wsp->eof(); wsp->skip()) {
      const double prz52 = wsp->get("prz52").number();
      if (wsp->get("gzus").text() == "T" && isPositive(prz52) &&
          isPositive(wsp->get("p52").number()))
        wsp->put("p52", dbf::Value(p52Bracket(prz52)));
    }
    wsp.close();
  }
  fir->goTop();
  fir->put("ksef_serw", dbf::Value("P"));
  fir.close();

  stamp(ctx, kOwn);
  return true;
}

bool I_26_01_006(FirmContext& ctx) {
  constexpr Version kOwn = stepVersion(6);
  if (isDone(ctx, kOwn)) return true;
  static const NewField kFields[] = {{"METODA_ZD", 'N', 1, 0}};
  addFields(ctx, "firma", 146, kFields);
  stamp(ctx, kOwn);
  return true;
}

}  // namespace tav::release::firm
