// I_26_01_034: the KSeF numbers of sam_rej handed to the v_z, vd and st_en records they
// point to, and the foreign sales invoices outside the ledger whose totals are all zero
// treated as exports of services, their "OO" lines recoded.
#include <array>
#include <cmath>
#include <string>

#include "library/texts.h"
#include "release/firm/framework.h"
#include "release/firm/steps.h"

namespace tav::release::firm {

namespace {

// A table that sam_rej points into, by `lpp`, with the KSeF fields it receives.
struct Target {
  // The target table is opened on its tag lpp, so that a sam_rej link value seeks straight to its
  // record.
  dbf::Table& t;
  int link;  // the link field of sam_rej
  int nrKsef, serw;
};

// Each KSeF number of sam_rej is handed to the three targets in turn. A target is skipped when the
// link is blank, finds no record, or already holds a number. So when two sam_rej records point to
// the same target record, the first in record order wins.
void handNumbers(const FirmContext& ctx) {
  StepTable vz(ctx, "v_z", "vz", "lpp");
  StepTable vd(ctx, "vd", "vd", "lpp");
  StepTable ste(ctx, "st_en", "ste", "lpp");
  StepTable kss(ctx, "sam_rej", "kss");
  const int nrKsef = fieldAt(*kss, "nr_ksef"), serw = fieldAt(*kss, "ksef_serw");
  std::array<Target, 3> targets = {{
      {*vz, fieldAt(*kss, "lpp_vz"), fieldAt(*vz, "nr_ksef"), fieldAt(*vz, "ksef_serw")},
      {*vd, fieldAt(*kss, "lpp_vd"), fieldAt(*vd, "nr_ksef"), fieldAt(*vd, "ksef_serw")},
      {*ste, fieldAt(*kss, "lpp_ste"), fieldAt(*ste, "nr_ksef"), fieldAt(*ste, "ksef_serw")},
  }};
  for (kss->goTop(); !kss->eof(); kss->skip()) {
    const dbf::Value number = kss->get(nrKsef);
    if (isBlank(number.text())) continue;
    for (Target& to : targets) {
      const dbf::Value link = kss->get(to.link);
      if (isBlank(link.text())) continue;
      if (!to.t.seek(link)) continue;
      if (!isBlank(to.t.get(to.nrKsef).text())) continue;
      to.t.put(to.nrKsef, number);
      to.t.put(to.serw, kss->get(serw));
    }
  }
  kss.close();
  vz.close();
  vd.close();
  ste.close();
}

void foreignSales(const FirmContext& ctx) {
  const std::string& kraje = ctx.upgrade.kraje_ue;
  StepTable bsa(ctx, "ksef_bsa", "bsa", "lpf");
  StepTable bs(ctx, "ksef_bs", "bs");
  dbf::Table& inv = *bs;
  dbf::Table& lines = *bsa;
  const int lpp = fieldAt(inv, "lpp"), isK = fieldAt(inv, "is_k"), kraj = fieldAt(inv, "kraj"),
            brutto = fieldAt(inv, "brutto"), eksUsl = fieldAt(inv, "eks_usl"), nt = fieldAt(inv, "nt"),
            np = fieldAt(inv, "np"), nu = fieldAt(inv, "nu");
  const int lppf = fieldAt(lines, "lppf"), ptu = fieldAt(lines, "ptu");
  requireAmounts(inv, 32, 50);
  for (inv.goTop(); !inv.eof(); inv.skip()) {
    // Only invoices outside the ledger (is_k not "1") with a foreign country, all amounts of
    // fields 32 to 50 zero and a nonzero gross are taken. For example, kraj "DE" with those fields
    // zero and brutto 500 gives eks_usl 500, nu 500, nt 0 and np 0.
    if (inv.get(isK).text() == "1") continue;
    const std::string country = inv.get(kraj).text();
    if (isBlank(country) || country == "PL") continue;
    if (isNonZero(sumOfAbs(inv, 32, 50))) continue;
    const dbf::Value gross = inv.get(brutto);
    if (isZero(gross.number())) continue;

    const std::string key = inv.get(lpp).text();
    if (lines.seek(dbf::Value(key))) {
      // A country code found anywhere in kraje_ue recodes the "OO" lines as "np II"; any other
      // code gives "np I".
      const char* code = kraje.find(country) != std::string::npos ? "np II" : "np I";
      // Lines sit together on tag lpf, so the loop stops at the first line of another invoice. An
      // invoice with no lines still gets its totals changed.
      for (; !lines.eof() && lines.get(lppf).text() == key; lines.skip())
        if (library::upper852(trim(lines.get(ptu).text())) == "OO") lines.put(ptu, dbf::Value(code));
    }
    inv.put(eksUsl, gross);
    inv.put(nt, dbf::Value(0.0));
    inv.put(np, dbf::Value(0.0));
    inv.put(nu, gross);
  }
  bs.close();
  bsa.close();
}

}  // namespace

bool I_26_01_034(engine::FirmContext& ctx) {
  constexpr Version kOwn = stepVersion(34);
  if (isDone(ctx, kOwn)) return true;
  emptyKsefFolders(ctx);
  // Every table that a pass seeks in is reindexed before the passes open it.
  reindex(ctx, "ksef_bsa");
  reindex(ctx, "st_en");
  reindex(ctx, "v_z");
  reindex(ctx, "vd");
  handNumbers(ctx);
  foreignSales(ctx);
  stamp(ctx, kOwn);
  return true;
}

}  // namespace tav::release::firm
