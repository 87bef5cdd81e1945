// I_26_01_016: the booking dates of the ledger's records booked before 2026 and the mp
// marker of ks_kor; it stamps the version of step 017. I_26_01_017: the booking dates of
// the records booked on or after the cut-off date, in the order of their ordinal numbers.
#include <algorithm>
#include <utility>
#include <vector>

#include "library/texts.h"
#include "release/firm/framework.h"
#include "release/firm/steps.h"

namespace tav::release::firm {

namespace {

using dbf::Date;

// The later / earlier of two dates; an empty date is earlier than every date.
Date later(Date a, Date b) { return a < b ? b : a; }
Date earlier(Date a, Date b) { return b < a ? b : a; }

// L: the cut-off date, last_dat of the first record of data.dbf.
Date cutOff(const FirmContext& ctx) {
  StepTable data(ctx, "data", "data");
  const Date l = data->get("last_dat").date();
  data.close();
  return l;
}

bool in2026(Date d) {
  int y = 0, m = 0, day = 0;
  d.toYmd(y, m, day);
  return y == 2026;
}

}  // namespace

bool I_26_01_016(FirmContext& ctx) {
  constexpr Version kOwn = stepVersion(16);
  if (isDone(ctx, kOwn)) return true;

  const Date l = cutOff(ctx);
  {
    StepTable dok(ctx, "ks_dok", "dok");
    dok.closeIndexes();  // rebuilt below
    for (dok->goTop(); !dok->eof(); dok->skip()) {
      if (!(dok->get("datak").date().dtos() < "20260101")) continue;
      const Date y = earlier(later(dok->get("data_vat").date(), l), dok->get("d_dok").date());
      dok->put("datak", dbf::Value(l < y ? y : l));
    }
    dok.close();
  }
  {
    StepTable kso(ctx, "ks_kor", "kso");
    kso.closeIndexes();  // rebuilt below
    for (kso->goTop(); !kso->eof(); kso->skip()) {
      if (kso->get("mp").text() == "T" && kso->get("c2").text() == "T" &&
          kso->get("strona").text() == "N" && library::ONLY_NUM(kso->get("nip").text()).size() != 10)
        kso->put("mp", dbf::Value("R"));
    }
    kso.close();
  }
  reindex(ctx, "ks_dok");
  reindex(ctx, "ks_kor");

  stamp(ctx, stepVersion(17));
  return true;
}

bool I_26_01_017(FirmContext& ctx) {
  constexpr Version kOwn = stepVersion(17);
  if (isDone(ctx, kOwn)) return true;
  if (storedWariant(ctx) >= "017") return true;

  const Date l = cutOff(ctx);
  {
    StepTable dok(ctx, "ks_dok", "dok");
    dok.closeIndexes();  // rebuilt below
    std::vector<std::pair<double, std::uint32_t>> picked;  // lp, record number
    for (dok->goTop(); !dok->eof(); dok->skip()) {
      const double lp = dok->get("lp").number();
      if (isPositive(lp) && !(dok->get("datak").date() < l)) picked.emplace_back(lp, dok->recNo());
    }
    // By lp; records of equal lp in record order.
    std::stable_sort(picked.begin(), picked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Date r = Date::fromYmd(2026, 1, 1);
    for (const auto& [lp, recno] : picked) {
      dok->goTo(recno);
      Date c = l;
      for (const char* f : {"data_vat", "d_dok", "data_zapl"}) {
        const Date d = dok->get(f).date();
        if (!d.empty() && in2026(d)) c = earlier(c, d);
      }
      if (c == l) c = r;
      dok->put("datak", dbf::Value(c));
      if (r < c) r = c;
    }
    dok.close();
  }
  reindex(ctx, "ks_dok");

  stamp(ctx, kOwn);
  return true;
}

}  // namespace tav::release::firm
