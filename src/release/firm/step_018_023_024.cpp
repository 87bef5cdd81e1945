// I_26_01_018: typ_vat and typ_zal of the first ksef_p record trade places.
// I_26_01_023: cancelled category lines of ksef_bzb and the line amounts of "ROZ" purchase
// invoices. I_26_01_024: the eight fields of ksef_p again.
#include <string>

#include "release/firm/framework.h"
#include "release/firm/ksef_p_fields.h"
#include "release/firm/steps.h"

namespace tav::release::firm {

bool I_26_01_018(FirmContext& ctx) {
  constexpr Version kOwn = stepVersion(18);
  if (isDone(ctx, kOwn)) return true;
  // The exchange undoes itself when repeated: only the stamp that follows it at once keeps
  // it from a second run. A table without a record has nothing to exchange.
  StepTable ksefp(ctx, "ksef_p", "ksefp");
  if (!ksefp->eof()) {
    const dbf::Value vat = ksefp->get("typ_vat");
    ksefp->put("typ_vat", ksefp->get("typ_zal"));
    ksefp->put("typ_zal", vat);
  }
  ksefp.close();
  stamp(ctx, kOwn);
  return true;
}

bool I_26_01_023(FirmContext& ctx) {
  constexpr Version kOwn = stepVersion(23);
  if (isDone(ctx, kOwn)) return true;

  {
    StepTable bzb(ctx, "ksef_bzb", "bzb");
    bzb.closeIndexes();  // rebuilt below
    for (bzb->goTop(); !bzb->eof(); bzb->skip()) {
      const std::string dekret = bzb->get("dekret").text();
      if (dekret.find('-') != std::string::npos || trim(dekret).empty())
        bzb->put("kas", dbf::Value("T"));
    }
    bzb.close();
  }
  reindex(ctx, "ksef_bza");
  reindex(ctx, "ksef_bzb");

  StepTable bza(ctx, "ksef_bza", "bza", "lpf");
  StepTable bz(ctx, "ksef_bz", "bz");
  for (bz->goTop(); !bz->eof(); bz->skip()) {
    if (bz->get("typ_fak").text().find("ROZ") == std::string::npos) continue;
    const std::string lpp = bz->get("lpp").text();
    const bool net = bz->get("bn").text() == "N";
    if (!bza->seek(dbf::Value(lpp), false)) continue;
    for (; !bza->eof() && bza->get("lppf").text() == lpp; bza->skip()) {
      const double rate = rateOf(bza->get("ptu").text());
      const double qty = bza->get("ilosc").number();
      const LineAmounts a = net ? vatFromNet(qty, bza->get("cenan").number(), rate)
                                : vatFromGross(qty, bza->get("cenab").number(), rate);
      bza->put("netto", dbf::Value(a.netto));
      bza->put("vat", dbf::Value(a.vat));
      bza->put("brutto", dbf::Value(a.brutto));
      bza->put("netto_u", dbf::Value(a.netto));
      bza->put("vat_u", dbf::Value(a.vat));
    }
  }
  bz.close();
  bza.close();

  stamp(ctx, kOwn);
  return true;
}

bool I_26_01_024(FirmContext& ctx) {
  constexpr Version kOwn = stepVersion(24);
  if (isDone(ctx, kOwn)) return true;
  // As step 015: a firm without ksef_p.dbf is given none.
  addFields(ctx, "ksef_p", kKsefPFieldCount, ksefPFields(), /*missingIsNone=*/true);
  stamp(ctx, kOwn);
  return true;
}

}  // namespace tav::release::firm
