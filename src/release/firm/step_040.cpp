// I_26_01_040: v_p records of advance invoices marked "Z", NUL characters of the purchase
// invoices' descriptions and of v_opis made spaces, and the net amount of margin purchase
// invoices that have none.
#include <algorithm>
#include <string>

#include "platform/dbf/field.h"
#include "platform/win/fileops.h"
#include "release/firm/framework.h"
#include "release/firm/steps.h"

namespace tav::release::firm {

namespace {

// The text with every NUL character made a space; false when it had none.
bool withoutNul(std::string& s) {
  if (s.find('\0') == std::string::npos) return false;
  std::replace(s.begin(), s.end(), '\0', ' ');
  return true;
}

}  // namespace

bool I_26_01_040(engine::FirmContext& ctx) {
  constexpr Version kOwn = stepVersion(40);
  if (isDone(ctx, kOwn)) return true;
  emptyKsefFolders(ctx);
  if (!win::exists(firmTable(ctx, "ksef_bs").cdx())) reindex(ctx, "ksef_bs");

  {
    StepTable bs(ctx, "ksef_bs", "bs", "ksef");
    StepTable vp(ctx, "v_p", "vp");
    const int nrKsef = fieldAt(*vp, "nr_ksef"), p47 = fieldAt(*vp, "p47"), typFak = fieldAt(*bs, "typ_fak");
    // Whether the invoice a number finds is an advance invoice.
    KeyedRecords<bool> advance(*bs, [&](const dbf::RecordImage& r) {
      return trim(dbf::decodeField(bs->field(typFak), r.bytes).text()) == "ZAL";
    });
    for (vp->goTop(); !vp->eof(); vp->skip()) {
      const dbf::Value number = vp->get(nrKsef);
      if (isBlank(number.text())) continue;
      if (const bool* zal = advance.find(number); zal && *zal) vp->put(p47, dbf::Value("Z"));
    }
    vp.close();
    bs.close();
  }

  {
    StepTable bz(ctx, "ksef_bz", "bz");
    const int opis = fieldAt(*bz, "opis"), isMarza = fieldAt(*bz, "is_marza"),
              nEur = fieldAt(*bz, "n_eur"), bEur = fieldAt(*bz, "b_eur");
    for (bz->goTop(); !bz->eof(); bz->skip()) {
      std::string text = bz->get(opis).text();
      if (withoutNul(text)) bz->put(opis, dbf::Value(text));
      if (bz->get(isMarza).text() != "T") continue;
      if (isZero(bz->get(nEur).number())) bz->put(nEur, bz->get(bEur));
    }
    bz.close();
  }

  {
    StepTable opis(ctx, "v_opis", "opis");
    const int dok = fieldAt(*opis, "dok"), vat = fieldAt(*opis, "vat");
    for (opis->goTop(); !opis->eof(); opis->skip()) {
      std::string text = opis->get(dok).text();
      if (!withoutNul(text)) continue;
      opis->put(dok, dbf::Value(text));
      opis->put(vat, dbf::Value(text));
    }
    opis.close();
  }

  stamp(ctx, kOwn);
  return true;
}

}  // namespace tav::release::firm
