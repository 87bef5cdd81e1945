// I_26_01_007: the OSS register's PLN amounts, the KSeF invoice tables on their templates,
// the amounts of KSeF lines without amounts, the purge of the VAT lines and the balance
// buffer on its template.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/ascii.h"
#include "platform/core/settings.h"
#include "platform/dbf/field.h"
#include "platform/dbf/workarea/workspace.h"
#include "release/firm/framework.h"
#include "release/firm/steps.h"
#include "tables/table_access.h"

namespace tav::release::firm {

using namespace tav::literals;

namespace {

// The records of the rate table that movements do not pass over, read once in the order of
// its tag dat (the date, then the record number), so that the rates of many records are
// looked up without a seek and a walk in the shared table for each.
class RateRecords {
 public:
  explicit RateRecords(dbf::Table& eur) : layout_(eur.layout()) {
    const int data = fieldAt(eur, "data") - 1;
    eur.scan([&](const dbf::RecordImage& r) {
      if (settings().deletedHidden && r.deleted()) return;
      records_.push_back({dbf::decodeField(layout_.field(data), r.bytes).date(),
                          std::string(r.bytes, layout_.recordLength())});
    });
    // An empty date sorts first, as its blank key does.
    std::stable_sort(records_.begin(), records_.end(),
                     [](const Record& a, const Record& b) { return a.date.jd < b.date.jd; });
  }

  const dbf::Layout& layout() const { return layout_; }

  // The latest rate in field `pos` dated before `delivery` and above zero, as the tag
  // walked back from the first record dated on or after `delivery` gives it.
  std::optional<double> before(int pos, dbf::Date delivery) const {
    auto at = std::partition_point(records_.begin(), records_.end(),
                                   [&](const Record& r) { return r.date.jd < delivery.jd; });
    while (at != records_.begin()) {
      --at;
      if (at->date.empty()) break;  // undated records sort first
      const double rate = dbf::decodeField(layout_.field(pos - 1), at->bytes.data()).number();
      if (isPositive(rate)) return rate;
    }
    return std::nullopt;
  }

 private:
  struct Record {
    dbf::Date date;
    std::string bytes;
  };
  dbf::Layout layout_;
  std::vector<Record> records_;
};

// The exchange rate of `cur` for a delivery on `delivery`: {1} for PLN (and no code); else
// the latest rate of the rate table dated before the delivery date and above zero, divided
// by the currency's unit. No value when there is none (no rate table, no such currency, no
// earlier rate, an empty delivery date). `rates` reads the table at its first use.
std::optional<double> rateBefore(dbf::Table* eur, std::optional<RateRecords>& rates,
                                 std::string_view cur, dbf::Date delivery) {
  const std::string code = ascii::upper(trim(cur));
  if (code.empty() || code == "PLN") return 1.0;
  if (!eur || delivery.empty()) return std::nullopt;
  const int pos = eur->fieldPos(code);
  if (pos < 1) return std::nullopt;
  if (!rates) rates.emplace(*eur);
  const std::optional<double> rate = rates->before(pos, delivery);
  if (!rate) return std::nullopt;
  const std::string u = "," + code + ",";
  double unit = 1;
  if (std::string_view(",JPY,HUF,ISK,KRW,").find(u) != std::string_view::npos) unit = 100;
  else if (u == ",IDR,") unit = 10000;
  return *rate / unit;
}

// The position of a field of a table, looked up where a record first needs the field (a
// missing field raises there, as a read by name does).
struct Pos {
  dbf::Table& t;
  std::string_view name;
  int at = 0;
  int operator()() { return at ? at : at = fieldAt(t, name); }
};

// Fills the amounts of the lines that have none; `vatPayer` empty for the sales lines. A line
// without amounts is told by its stored bytes.
void fillLines(dbf::Table& t, std::optional<bool> vatPayer) {
  Pos netto{t, "netto"}, brutto{t, "brutto"}, vat{t, "vat"}, cenan{t, "cenan"}, cenab{t, "cenab"},
      ilosc{t, "ilosc"}, ptu{t, "ptu"}, nettoU{t, "netto_u"}, vatU{t, "vat_u"}, on{t, "on"};
  auto withoutAmounts = [&](const dbf::RecordImage& r) {
    return hasNoAmounts(fieldValue(t, t.field(netto()), r).number(),
                        fieldValue(t, t.field(brutto()), r).number());
  };
  changeShown(t, withoutAmounts, [&] {
    const double rate = rateOf(t.get(ptu()).text());
    const double qty = t.get(ilosc()).number();
    const double unitNet = t.get(cenan()).number();
    LineAmounts a = isNonZero(unitNet) ? vatFromNet(qty, unitNet, rate)
                                       : vatFromGross(qty, t.get(cenab()).number(), rate);
    t.put(netto(), dbf::Value(a.netto));
    t.put(vat(), dbf::Value(a.vat));
    t.put(brutto(), dbf::Value(a.brutto));
    if (vatPayer && !*vatPayer) {
      t.put(netto(), dbf::Value(a.brutto));
      t.put(vat(), dbf::Value(0.0));
      t.put(on(), dbf::Value("NT"));
      a.netto = a.brutto;
      a.vat = 0;
    }
    t.put(nettoU(), dbf::Value(a.netto));
    t.put(vatU(), dbf::Value(a.vat));
  });
}

// The same for a line table of the firm.
void fillLines(const FirmContext& ctx, std::string_view table, std::string_view alias,
               std::optional<bool> vatPayer) {
  StepTable t(ctx, table, alias);
  t.closeIndexes();  // the caller rebuilds the tags
  fillLines(*t, vatPayer);
  t.close();
}

}  // namespace

bool I_26_01_007(FirmContext& ctx) {
  constexpr Version kOwn = stepVersion(7);
  if (isDone(ctx, kOwn)) return true;

  // The rate table is optional: without it only PLN records get a rate. It is only read, and
  // firms upgraded side by side read it at once: a shared open.
  const std::string str = ctx.dataDir() + "str\\";
  const bool rates = tables::S_OTWORZ(str, "euro.dbf", "eur", "dat");
  struct CloseEur {
    bool open;
    ~CloseEur() {
      if (open) tables::ZAMKNIJ("eur");
    }
  } closeEur{rates};

  StepTable fir(ctx, "firma", "fir");
  const bool vatPayer = ascii::upper(trim(fir->get("vt").text())) == "T";
  fir.close();

  static const NewField kOss[] = {{"KURS_DOCH", 'N', 15, 8, dbf::Value(1.0)},
                                  {"RK_NETTO", 'N', 12, 2, dbf::Value(0.0)},
                                  {"ST_R", 'N', 4, 1, dbf::Value(3.0)}};
  addFields(ctx, "v_oss", 52, kOss, false, tables::AddedIndex::LeftToCaller);  // reindexed below

  {
    dbf::Table* eur = rates ? dbf::workspace().find("eur") : nullptr;
    std::optional<RateRecords> rateRecords;
    StepTable vos(ctx, "v_oss", "vos");
    vos.closeIndexes();  // rebuilt below
    Pos walKwb{*vos, "wal_kwb"}, dDost{*vos, "d_dost"}, kwNal{*vos, "kw_nal"}, rkNetto{*vos, "rk_netto"},
        kursZap{*vos, "kurs_zap"}, nrDok{*vos, "nr_dok"}, kursDoch{*vos, "kurs_doch"},
        plnNetto{*vos, "pln_netto"}, plnVat{*vos, "pln_vat"};
    for (vos->goTop(); !vos->eof(); vos->skip()) {
      const std::string cur = vos->get(walKwb()).text();
      const dbf::Date delivery = vos->get(dDost()).date();
      const double vat = vos->get(30).number() + vos->get(34).number() + vos->get(38).number() +
                         vos->get(42).number();
      const double net = vos->get(kwNal()).number() - vat;
      vos->put(rkNetto(), dbf::Value(ROUND2(net * vos->get(kursZap()).number())));
      const std::optional<double> rate = rateBefore(eur, rateRecords, cur, delivery);
      if (!rate) {
        // Without a rate the record keeps its rate and its PLN amounts; the firm report says so.
        std::string line(" Rejestr OSS, dokument "_852);
        line += trimRight(vos->get(nrDok()).text()) + ": brak kursu " + trim(cur);
        line += delivery.empty() ? std::string(" (brak daty dostawy)") : " sprzed dnia " + delivery.dtos();
        line += ", kwoty w PLN bez zmian.";
        ctx.terr.push_back(line);
        continue;
      }
      vos->put(kursDoch(), dbf::Value(*rate));
      const double kurs = vos->get(kursDoch()).number();
      vos->put(plnNetto(), dbf::Value(ROUND2(net * kurs)));
      vos->put(plnVat(), dbf::Value(ROUND2(vat * kurs)));
    }
    vos.close();
  }
  if (rates) {
    tables::ZAMKNIJ("eur");
    closeEur.open = false;
  }

  // The KSeF invoice tables: renewed when the line table is of the old layout (its third
  // field, the line number, is shorter than 10; the 26.01 layout has the item's name
  // there), and resumed when an earlier run left old copies.
  // Renewed tables get the amounts of their lines and their tags before they take the
  // tables' places; tables that are not renewed get them in place below.
  const std::array<Renewal, 4> ksef = {
      Renewal{"ksef_bs", "abs"},
      Renewal{"ksef_bsa", "absa", {}, [](dbf::Table& t) { fillLines(t, std::nullopt); }},
      Renewal{"ksef_bz", "abz"},
      Renewal{"ksef_bza", "abza", {}, [vatPayer](dbf::Table& t) { fillLines(t, vatPayer); }}};
  bool oldLayout = false;
  if (!renewalInterrupted(ctx, ksef)) {
    StepTable bsa(ctx, "ksef_bsa", "bsa");
    oldLayout = bsa->fieldCount() < 3 || bsa->field(3).length < 10;
    bsa.close();
  }
  const bool renewed = oldLayout || renewalInterrupted(ctx, ksef);
  if (renewed) renewOnTemplates(ctx, ksef);
  reindex(ctx, "v_oss");
  if (!renewed) {
    for (std::string_view t : {"ksef_bz", "ksef_bs"}) reindex(ctx, t);
    fillLines(ctx, "ksef_bza", "bza", vatPayer);
    fillLines(ctx, "ksef_bsa", "bsa", std::nullopt);
    for (std::string_view t : {"ksef_bza", "ksef_bsa"}) reindex(ctx, t);
  }
  reindex(ctx, "ks_dok");

  // The VAT lines: cancelled ones, and those of ledger documents that no longer exist, go.
  // The lines that stay are written straight into the new table, which then takes the place
  // of vat_ptu.dbf as one set: the old table is only read.
  {
    const tables::TablePath vp = firmTable(ctx, "vat_ptu");
    if (!tables::recoverTable(vp)) fail("Rename error", "RECOVER", vp.dbf());
    StepTable dok(ctx, "ks_dok", "dok", "lpp");
    StepTable ptu(ctx, "vat_ptu", "ptu");
    ptu.closeIndexes();  // the table is replaced and its tags rebuilt below
    Pos kas{*ptu, "kas"}, plik{*ptu, "plik"}, lppG{*ptu, "lpp_g"};
    dbf::CopyScope live;
    live.forCondition = [&](dbf::Table& s) {
      if (s.deleted() || s.get(kas()).text() == "T") return false;
      return s.get(plik()).text().find('R') == std::string::npos || dok->seek(s.get(lppG()), false);
    };
    try {
      ptu->copyTo(tables::freshTable(vp).dbf(), live);
    } catch (...) {
      tables::discardFresh(vp);
      throw;
    }
    dok.close();
    ptu.close();
    if (!tables::commitFresh(vp, tables::OldIndex::Remove)) {
      tables::discardFresh(vp);
      fail("Rename error", "RENAME", vp.dbf());
    }
    reindex(ctx, "vat_ptu");
  }

  // The balance buffer, when the firm has one (or an earlier run left its old copy).
  const Renewal buffer{"sld_buff", "as"};
  if (tableExists(ctx, "sld_buff") || tableExists(ctx, "as")) renewOnTemplate(ctx, buffer);

  stamp(ctx, kOwn);
  return true;
}

}  // namespace tav::release::firm
