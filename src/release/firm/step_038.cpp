// I_26_01_038: the KSeF invoices whose numbers ledger documents carry marked as used by the
// ledger, and the fields ST_L and ST_S of skl_52r.
#include <array>
#include <string>

#include "platform/win/fileops.h"
#include "release/firm/framework.h"
#include "release/firm/steps.h"

namespace tav::release::firm {

bool I_26_01_038(engine::FirmContext& ctx) {
  constexpr Version kOwn = stepVersion(38);
  if (isDone(ctx, kOwn)) return true;
  emptyKsefFolders(ctx);
  for (std::string_view inv : {"ksef_bs", "ksef_bz"})
    if (!win::exists(firmTable(ctx, inv).cdx())) reindex(ctx, inv);

  {
    StepTable bs(ctx, "ksef_bs", "bs", "ksef");
    StepTable bz(ctx, "ksef_bz", "bz", "ksef");
    StepTable dok(ctx, "ks_dok", "dok");
    const int nrKsef = fieldAt(*dok, "nr_ksef"), tk = fieldAt(*dok, "tk");
    const int sIsK = fieldAt(*bs, "is_k"), zIsK = fieldAt(*bz, "is_k"), zIsOk = fieldAt(*bz, "is_ok");
    for (dok->goTop(); !dok->eof(); dok->skip()) {
      const dbf::Value number = dok->get(nrKsef);
      const std::string kind = dok->get(tk).text();
      if (isBlank(number.text()) || kind == "R" || kind == "W") continue;
      if (kind == "P") {
        if (bs->seek(number) && bs->get(sIsK).text() == "0") bs->put(sIsK, dbf::Value("1"));
      } else if (bz->seek(number) && bz->get(zIsOk).text() == "1" && bz->get(zIsK).text() == "0") {
        bz->put(zIsK, dbf::Value("1"));
      }
    }
    dok.close();
    bs.close();
    bz.close();
  }

  // skl_52r is optional; one that exists and cannot be opened fails the firm.
  static const std::array<NewField, 2> kFields = {
      {{"ST_L", 'C', 1, 0, dbf::Value("N")}, {"ST_S", 'C', 1, 0, dbf::Value("N")}}};
  addFields(ctx, "skl_52r", 34, kFields, true);
  stamp(ctx, kOwn);
  return true;
}

}  // namespace tav::release::firm
