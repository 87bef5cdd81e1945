// I_26_01_038: the KSeF invoices whose numbers ledger documents carry marked as used by the
// ledger, and the fields ST_L and ST_S of skl_52r.
#include <array>
#include <cstdint>
#include <string>

#include "platform/dbf/field.h"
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
    // The invoice a number finds, with the marks that decide its change; a change made is
    // kept in it, as the next seek of the invoice would read it.
    struct Invoice {
      std::uint32_t recno;
      std::string isK, isOk;
    };
    auto marks = [](dbf::Table& t, int isK, int isOk) {
      return [&t, isK, isOk](const dbf::RecordImage& r) {
        const dbf::Layout& l = t.layout();
        return Invoice{r.recno, dbf::decodeField(l.field(isK - 1), r.bytes).text(),
                       isOk ? dbf::decodeField(l.field(isOk - 1), r.bytes).text() : std::string()};
      };
    };
    KeyedRecords<Invoice> sales(*bs, marks(*bs, sIsK, 0)), purchases(*bz, marks(*bz, zIsK, zIsOk));
    // The ledger documents in one reading, in record order.
    const dbf::FieldDesc &numberField = dok->field(nrKsef), &kindField = dok->field(tk);
    forEachShown(*dok, [&](const dbf::RecordImage& r) {
      const dbf::Value number = fieldValue(*dok, numberField, r);
      const std::string kind = fieldValue(*dok, kindField, r).text();
      if (isBlank(number.text()) || kind == "R" || kind == "W") return;
      if (kind == "P") {
        Invoice* inv = sales.find(number);
        if (inv && inv->isK == "0") {
          bs->goTo(inv->recno);
          bs->put(sIsK, dbf::Value("1"));
          inv->isK = "1";
        }
      } else {
        Invoice* inv = purchases.find(number);
        if (inv && inv->isOk == "1" && inv->isK == "0") {
          bz->goTo(inv->recno);
          bz->put(zIsK, dbf::Value("1"));
          inv->isK = "1";
        }
      }
    });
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
