#include "release/firm/invoice_totals.h"

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "library/texts.h"
#include "platform/dbf/dbf_error.h"
#include "release/firm/framework.h"

namespace tav::release::firm {

namespace {

using dbf::Table;
using dbf::Value;

struct RateCode {
  std::string_view code;  // upper case
  RateTotals totals;
};

constexpr std::array<RateCode, 11> kRates = {{
    {"0 KR", {"n0", ""}},
    {"0 WDT", {"n0", ""}},
    {"0 EX", {"n0", ""}},
    {"NP I", {"n0", ""}},
    {"NP II", {"n0", ""}},
    {"23", {"n23", "v23"}},
    {"22", {"n23", "v23"}},
    {"8", {"n8", "v8"}},
    {"7", {"n8", "v8"}},
    {"5", {"n5", "v5"}},
    {"4", {"n4", "v4"}},
}};
constexpr RateCode kExempt = {"ZW", {"zw", ""}};

constexpr std::array<std::string_view, 14> kCategories = {
    "STS", "STI", "STA", "TOW", "UBO", "INN", "PAL", "LEA", "PZU", "MAG", "MTZ", "MTP", "MRU", "MRL"};

// The amounts whose sum tells an invoice that has its totals, by name. Before step 033 they
// stand at fixed positions of the invoice tables (given with each list); a firm whose tables
// step 007 renewed on this release's templates brings them in the new layout, where other
// fields may stand at those positions.
// ksef_bz, positions 35 to 48 of the old layout.
constexpr std::array<std::string_view, 14> kPurchaseTotals = {
    "n23", "v23", "n8", "v8", "n5", "v5", "n4", "v4", "n0", "zw", "v23pln", "v8pln", "v5pln", "v4pln"};
// ksef_bs, positions 32 to 45 (the first 14: domestic invoices) and 32 to 49 (foreign ones).
constexpr std::array<std::string_view, 18> kSalesTotals = {
    "n23", "v23", "n8", "v8", "n5", "v5", "n4", "v4", "n0", "zw", "nt", "nu", "np", "n_marza",
    "wdt", "eks_tow", "eks_usl", "eks_usl_ue"};
constexpr std::size_t kDomesticTotals = 14;

double number(Table& t, int pos) { return t.get(pos).number(); }

// The position of the amount field `name` of `t`; raises when it is missing or not numeric.
int amountAt(Table& t, std::string_view name) {
  const int pos = fieldAt(t, name);
  requireAmounts(t, pos, pos);
  return pos;
}
template <std::size_t N>
std::array<int, N> amountsAt(Table& t, const std::array<std::string_view, N>& names) {
  std::array<int, N> pos{};
  for (std::size_t i = 0; i < N; ++i) pos[i] = amountAt(t, names[i]);
  return pos;
}

// The sum of the absolute values of the first `count` fields of `pos`.
template <std::size_t N>
double absSum(Table& t, const std::array<int, N>& pos, std::size_t count = N) {
  double s = 0;
  for (std::size_t i = 0; i < count; ++i) s += std::fabs(number(t, pos[i]));
  return s;
}

void add(Table& t, int pos, double amount) { t.put(pos, Value(ROUND2(number(t, pos) + amount))); }
void zero(Table& t, int pos) { t.put(pos, Value(0.0)); }

// The rate table resolved on one invoice table: the net and VAT field of each code (0: none).
struct RateFields {
  std::vector<std::pair<int, int>> byCode;  // in kRates order, then the exempt code
  explicit RateFields(Table& inv) {
    for (const RateCode& r : kRates)
      byCode.emplace_back(fieldAt(inv, r.totals.net), r.totals.vat.empty() ? 0 : fieldAt(inv, r.totals.vat));
    byCode.emplace_back(fieldAt(inv, kExempt.totals.net), 0);
  }
  // Adds a line to the totals of its rate code; a code outside the table adds nothing.
  void add(Table& inv, std::string_view ptu, double net, double vat) const {
    const std::string code = library::upper852(library::trim(ptu));
    for (std::size_t i = 0; i < kRates.size(); ++i)
      if (code == kRates[i].code) return apply(inv, byCode[i], net, vat);
    if (code == kExempt.code) apply(inv, byCode.back(), net, vat);
  }
  static void apply(Table& inv, std::pair<int, int> f, double net, double vat) {
    firm::add(inv, f.first, net);
    if (f.second) firm::add(inv, f.second, vat);
  }
};

// The fields of an invoice line.
struct LineFields {
  int lppf, ptu, dekret, netto, vat;
  explicit LineFields(Table& l)
      : lppf(fieldAt(l, "lppf")), ptu(fieldAt(l, "ptu")), dekret(fieldAt(l, "dekret")),
        netto(fieldAt(l, "netto")), vat(fieldAt(l, "vat")) {}
};

// Invoices that no pass fills: margin and correction invoices, and those without a
// positive gross amount.
bool leftAlone(Table& inv, int isMarza, int typFak, int brutto) {
  if (inv.get(isMarza).text() == "T") return true;
  if (inv.get(typFak).text().find("KOR") != std::string::npos) return true;
  return isNotPositive(number(inv, brutto));
}

}  // namespace

const RateTotals* rateTotals(std::string_view ptu) {
  const std::string code = library::upper852(library::trim(ptu));
  for (const RateCode& r : kRates)
    if (code == r.code) return &r.totals;
  if (code == kExempt.code) return &kExempt.totals;
  return nullptr;
}

void purchaseTotals(const FirmContext& ctx) {
  StepTable bza(ctx, "ksef_bza", "bza", "lpf");
  StepTable bz(ctx, "ksef_bz", "bz");
  Table& inv = *bz;
  Table& lines = *bza;

  const int lpp = fieldAt(inv, "lpp"), isMarza = fieldAt(inv, "is_marza"),
            typFak = fieldAt(inv, "typ_fak"), brutto = fieldAt(inv, "brutto"),
            nEur = fieldAt(inv, "n_eur"), vEur = fieldAt(inv, "v_eur"), bEur = fieldAt(inv, "b_eur");
  const auto totals = amountsAt(inv, kPurchaseTotals);
  const RateFields rates(inv);
  // The category totals, positions 129 to 156 of the old layout.
  std::vector<std::pair<int, int>> categories;
  for (std::string_view c : kCategories) {
    const std::string lower = library::lower852(c);
    categories.emplace_back(amountAt(inv, "n_" + lower), amountAt(inv, "v_" + lower));
  }
  const LineFields lf(lines);

  for (inv.goTop(); !inv.eof(); inv.skip()) {
    if (leftAlone(inv, isMarza, typFak, brutto)) continue;
    if (!isZero(absSum(inv, totals))) continue;  // the invoice has its totals

    for (const auto& [net, vat] : categories) {
      zero(inv, net);
      zero(inv, vat);
    }
    zero(inv, nEur);
    zero(inv, vEur);
    zero(inv, bEur);

    const std::string key = inv.get(lpp).text();
    if (!lines.seek(Value(key))) continue;
    for (; !lines.eof() && lines.get(lf.lppf).text() == key; lines.skip()) {
      const double net = number(lines, lf.netto), vat = number(lines, lf.vat);
      rates.add(inv, lines.get(lf.ptu).text(), net, vat);
      const std::string dekret = lines.get(lf.dekret).text();
      for (std::size_t i = 0; i < kCategories.size(); ++i)
        if (dekret == kCategories[i]) {
          add(inv, categories[i].first, net);
          add(inv, categories[i].second, vat);
          break;
        }
      add(inv, nEur, net);
      add(inv, vEur, vat);
    }
    inv.put(bEur, Value(number(inv, brutto)));
  }
  bz.close();
  bza.close();
}

void salesTotals(const FirmContext& ctx) {
  const std::string& kraje = ctx.upgrade.kraje_ue;
  StepTable bsa(ctx, "ksef_bsa", "bsa", "lpf");
  StepTable bs(ctx, "ksef_bs", "bs");
  Table& inv = *bs;
  Table& lines = *bsa;

  const int lpp = fieldAt(inv, "lpp"), isMarza = fieldAt(inv, "is_marza"),
            typFak = fieldAt(inv, "typ_fak"), brutto = fieldAt(inv, "brutto"),
            kraj = fieldAt(inv, "kraj"), nip = fieldAt(inv, "nip"), nipKraj = fieldAt(inv, "nip_kraj"),
            oss = fieldAt(inv, "oss"), nOss = fieldAt(inv, "n_oss"), vOss = fieldAt(inv, "v_oss"),
            nt = fieldAt(inv, "nt"), nu = fieldAt(inv, "nu"), np = fieldAt(inv, "np"),
            n = fieldAt(inv, "n"), v = fieldAt(inv, "v"), b = fieldAt(inv, "b"),
            wdt = fieldAt(inv, "wdt"), eksTow = fieldAt(inv, "eks_tow"),
            eksUsl = fieldAt(inv, "eks_usl"), eksUslUe = fieldAt(inv, "eks_usl_ue");
  const auto totals = amountsAt(inv, kSalesTotals);
  const RateFields rates(inv);
  const LineFields lf(lines);
  auto inUe = [&](const std::string& code) { return kraje.find(code) != std::string::npos; };

  // Adds the lines of the invoice `key` (the selected line first) by their kind of supply,
  // to `n` and `v`, and, when `byRate`, to the rate totals.
  auto sumLines = [&](const std::string& key, bool byRate) {
    for (; !lines.eof() && lines.get(lf.lppf).text() == key; lines.skip()) {
      const double net = number(lines, lf.netto), vat = number(lines, lf.vat);
      if (byRate) rates.add(inv, lines.get(lf.ptu).text(), net, vat);
      const std::string dekret = lines.get(lf.dekret).text();
      add(inv, dekret == "SPT" ? nt : dekret == "SPP" ? np : nu, net);
      add(inv, n, net);
      add(inv, v, vat);
    }
  };

  for (inv.goTop(); !inv.eof(); inv.skip()) {
    if (inv.get(oss).text() == "T" && isZero(std::fabs(number(inv, nOss)) + std::fabs(number(inv, vOss))))
      inv.put(oss, Value("N"));
    if (leftAlone(inv, isMarza, typFak, brutto)) continue;

    const std::string key = inv.get(lpp).text();
    const std::string nk = inv.get(nipKraj).text();
    const bool domestic = inv.get(kraj).text() == "PL" && (nk == "PL" || trim(nk).empty());
    if (domestic) {
      if (!isZero(absSum(inv, totals, kDomesticTotals))) continue;
      zero(inv, n);
      zero(inv, v);
      zero(inv, b);
      if (!lines.seek(Value(key))) continue;
      sumLines(key, true);
      inv.put(b, Value(number(inv, brutto)));
      for (int p : {wdt, eksTow, eksUsl, eksUslUe, nOss, vOss}) zero(inv, p);
      inv.put(oss, Value("N"));
      continue;
    }

    if (isNonZero(absSum(inv, totals))) continue;
    if (!lines.seek(Value(key))) continue;
    // The overall totals are cleared with the kinds of supply: an invoice whose `n` and `v`
    // already hold its lines would otherwise get them twice.
    for (int p : {nt, nu, np, n, v}) zero(inv, p);
    sumLines(key, false);
    inv.put(b, Value(number(inv, brutto)));

    const double goods = number(inv, nt), services = number(inv, nu), other = number(inv, np);
    const std::string country = inv.get(kraj).text();
    if (!trim(inv.get(nip).text()).empty()) {
      if (nk != "PL" && inUe(nk)) {
        inv.put(wdt, Value(goods));
        inv.put(eksUslUe, Value(ROUND2(services + other)));
      } else if (country != "PL" && inUe(country)) {
        inv.put(eksUslUe, Value(ROUND2(goods + services + other)));
      }
    } else if (country != "PL" && !inUe(country)) {
      inv.put(eksTow, Value(goods));
      inv.put(eksUsl, Value(ROUND2(services + other)));
    }
  }
  bs.close();
  bsa.close();
}

}  // namespace tav::release::firm
