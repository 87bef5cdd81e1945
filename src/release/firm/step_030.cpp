// I_26_01_030: empties the KSeF work folders, installs idw_lst.dbf where the firm has none,
// gives rk_200, data and ks_dok their new fields and fills the exempt total of the wholly
// exempt KSeF invoices that have none.
#include <array>
#include <cmath>
#include <string>

#include "library/fileops.h"
#include "library/texts.h"
#include "release/firm/framework.h"
#include "release/firm/steps.h"

namespace tav::release::firm {

namespace {

// The rate totals that an exempt invoice no longer has.
constexpr std::array<std::string_view, 13> kRateTotals = {
    "n23", "n8", "n5", "n4", "n0", "v23", "v8", "v5", "v4", "v23pln", "v8pln", "v5pln", "v4pln"};
// These totals are cleared on exempt sales invoices in addition to kRateTotals; purchase invoices
// clear only the rate totals.
constexpr std::array<std::string_view, 4> kSalesOnly = {"wdt", "eks_tow", "eks_usl", "eks_usl_ue"};

}  // namespace

bool I_26_01_030(engine::FirmContext& ctx) {
  constexpr Version kOwn = stepVersion(30);
  if (isDone(ctx, kOwn)) return true;
  emptyKsefFolders(ctx);

  const tables::TablePath idw = firmTable(ctx, "idw_lst");
  // An idw_lst.dbf the firm already has is kept; only a missing one is copied from the template.
  if (!tableExists(ctx, "idw_lst")) library::FCOPY(templateOf(ctx, "idw_lst").dbf(), idw.dbf());

  static const std::array<NewField, 2> kRk = {{{"NR_KSEF", 'C', 36, 0}, {"KSEF_SERW", 'C', 1, 0}}};
  // Both new fields of data are declared with the value "T".
  static const std::array<NewField, 2> kData = {
      {{"IMZ_KSEF", 'C', 1, 0, dbf::Value("T")}, {"IMS_KSEF", 'C', 1, 0, dbf::Value("T")}}};
  static const std::array<NewField, 1> kDok = {{{"ID_WEW", 'C', 10, 0}}};
  // rk_200 and ks_dok are reindexed below.
  addFields(ctx, "rk_200", 32, kRk, false, tables::AddedIndex::LeftToCaller);
  addFields(ctx, "data", 56, kData);
  addFields(ctx, "ks_dok", 93, kDok, false, tables::AddedIndex::LeftToCaller);

  bool vatPayer = false;
  {
    StepTable fir(ctx, "firma", "fir");
    // A vt that reads "T" after trimming and upper852 makes the firm a VAT payer; a blank or any
    // other value does not.
    vatPayer = library::upper852(trim(fir->get("vt").text())) == "T";
    fir.close();
  }

  {
    StepTable bs(ctx, "ksef_bs", "bs");
    const int allZw = fieldAt(*bs, "all_zw"), zw = fieldAt(*bs, "zw"), brutto = fieldAt(*bs, "brutto");
    std::vector<int> cleared;
    for (std::string_view f : kRateTotals) cleared.push_back(fieldAt(*bs, f));
    for (std::string_view f : kSalesOnly) cleared.push_back(fieldAt(*bs, f));
    const dbf::FieldDesc &allZwField = bs->field(allZw), &zwField = bs->field(zw);
    // A sales invoice is exempt when its zw is still zero and either all_zw is "T" or the firm is
    // not a VAT payer. For example, a non-payer's invoice with brutto 100 and zw 0 gets zw 100 and
    // every cleared total 0. An invoice whose zw is already set is left alone, so a second pass
    // changes nothing.
    auto exempt = [&](const dbf::RecordImage& r) {
      return (fieldValue(*bs, allZwField, r).text() == "T" || !vatPayer) &&
             isZero(fieldValue(*bs, zwField, r).number());
    };
    changeShown(*bs, exempt, [&] {
      bs->put(zw, bs->get(brutto));
      for (int p : cleared) bs->put(p, dbf::Value(0.0));
    });
    bs.close();
  }

  {
    StepTable bz(ctx, "ksef_bz", "bz");
    const int allZw = fieldAt(*bz, "all_zw"), zw = fieldAt(*bz, "zw"), brutto = fieldAt(*bz, "brutto"),
              nEur = fieldAt(*bz, "n_eur"), bEur = fieldAt(*bz, "b_eur"), vEur = fieldAt(*bz, "v_eur");
    std::vector<int> cleared;
    for (std::string_view f : kRateTotals) cleared.push_back(fieldAt(*bz, f));
    const dbf::FieldDesc &allZwField = bz->field(allZw), &zwField = bz->field(zw);
    // Purchases ignore the firm's VAT status: only all_zw "T" with zw zero counts. Such an
    // invoice's gross goes into zw, n_eur and b_eur, and v_eur becomes zero.
    auto exempt = [&](const dbf::RecordImage& r) {
      return fieldValue(*bz, allZwField, r).text() == "T" && isZero(fieldValue(*bz, zwField, r).number());
    };
    changeShown(*bz, exempt, [&] {
      const dbf::Value gross = bz->get(brutto);
      bz->put(zw, gross);
      bz->put(nEur, gross);
      bz->put(bEur, gross);
      bz->put(vEur, dbf::Value(0.0));
      for (int p : cleared) bz->put(p, dbf::Value(0.0));
    });
    bz.close();
  }

  reindex(ctx, "rk_200");
  reindex(ctx, "ks_dok");
  reindex(ctx, "ksef_nip");
  stamp(ctx, kOwn);
  return true;
}

}  // namespace tav::release::firm
