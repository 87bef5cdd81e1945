// I_26_01_037: the mp marker of ks_kor by the period of v_data (names and NIPs of records
// without a NIP taken from the client table on the way), and the document numbers of the
// ledger, the VAT registers and ks_kor taken from the KSeF invoices by KSeF number.
#include "release/firm/step_037.h"

#include <optional>
#include <string>


#include "library/dates.h"
#include "library/texts.h"
#include "platform/core/services.h"
#include "platform/win/fileops.h"
#include "release/firm/framework.h"
#include "release/firm/steps.h"

namespace tav::release::firm {

namespace {

using dbf::Date;
using dbf::Table;
using dbf::Value;

Date runDate() {
  const std::tm t = localNow();
  return Date::fromYmd(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

// The period of v_data's first record: {start, end}.
std::pair<Date, Date> period(const FirmContext& ctx) {
  StepTable vdat(ctx, "v_data", "vdat");
  Date start = vdat->get("mp_od").date(), end = vdat->get("mp_do").date();
  vdat.close();
  const Date later = library::addDays(runDate(), 1000);
  if (start.empty() && end.empty()) start = later;
  else if (end.empty()) end = later;
  return {start, end};
}

void markers(const FirmContext& ctx) {
  const auto [start, end] = period(ctx);
  StepTable kso(ctx, "ks_kor", "kso");
  kso.closeIndexes();  // the caller rebuilds the tags
  Table& k = *kso;
  const int nip = fieldAt(k, "nip"), dDok = fieldAt(k, "d_dok"), strona = fieldAt(k, "strona"),
            mp = fieldAt(k, "mp"), typr = fieldAt(k, "typr"), c2 = fieldAt(k, "c2"),
            lppK = fieldAt(k, "lpp_k"), nazwa = fieldAt(k, "nazwa");
  // The client table, opened when a record first needs it: a firm without one fails only
  // when it does. Its clients are read once, as their tag lpp finds them.
  struct Client {
    std::string nip, shortName, fullName;
  };
  std::optional<StepTable> kli;
  std::optional<KeyedRecords<Client>> clientRecords;
  auto clients = [&]() -> KeyedRecords<Client>& {
    if (!kli) {
      kli.emplace(ctx.firmDir + "klient\\", "klient", "kli", "lpp");
      Table& c = **kli;
      const dbf::FieldDesc* nip = &c.field(fieldAt(c, "nip"));
      const dbf::FieldDesc* shortName = &c.field(fieldAt(c, "nazwa_sk"));
      const dbf::FieldDesc* fullName = &c.field(fieldAt(c, "nazwa_pl"));
      clientRecords.emplace(c, [nip, shortName, fullName](const dbf::RecordImage& r) {
        return Client{dbf::decodeField(*nip, r.bytes).text(), dbf::decodeField(*shortName, r.bytes).text(),
                      dbf::decodeField(*fullName, r.bytes).text()};
      });
    }
    return *clientRecords;
  };
  for (k.goTop(); !k.eof(); k.skip()) {
    const Date d = k.get(dDok).date();
    const bool inside = d >= start && d <= end;
    const bool sales = k.get(strona).text() == "N";
    if (!isBlank(k.get(nip).text())) {
      if (inside) {
        if (sales && k.get(mp).text() == "R") k.put(mp, Value("T"));
      } else if (k.get(typr).text() != "X") {
        k.put(mp, Value("N"));
      }
      continue;
    }
    const Value client = k.get(lppK);
    if (!isBlank(client.text())) {
      const Client* c = clients().find(client);
      if (c && !isBlank(c->nip)) {
        // A client without any name leaves the record its own.
        const std::string name = KLI_NAZWA(c->shortName, c->fullName);
        if (!isBlank(name)) k.put(nazwa, Value(name));
        k.put(nip, Value(library::ONLY_NUM(c->nip)));
      }
    }
    if (!inside) {
      if (sales) k.put(mp, Value("N"));
    } else if (k.get(mp).text() == "R" && k.get(c2).text() == "T" && sales &&
               !library::ONLY_NUM(k.get(nip).text()).empty()) {
      k.put(mp, Value("T"));
    }
  }
  kso.close();
  clientRecords.reset();
  if (kli) kli->close();
}

// The nr_dok of the invoices of one invoice table, found by KSeF number in its tag.
class InvoiceNumbers {
 public:
  explicit InvoiceNumbers(Table& inv)
      : inv_(inv), nrDok_(inv.fieldPos("nr_dok")), records_(inv, [this](const dbf::RecordImage& r) {
          return dbf::decodeField(inv_.field(nrDok_), r.bytes);
        }) {}

  const Value* find(const Value& number) {
    if (nrDok_ < 1) {
      if (inv_.seek(number)) inv_.get("nr_dok");  // raises: no such field
      return nullptr;
    }
    return records_.find(number);
  }

 private:
  Table& inv_;
  int nrDok_;
  KeyedRecords<Value> records_;
};

// The document numbers of one table from the invoices their KSeF numbers name. `invoices`
// picks the invoice numbers of a record (nullptr: the record is skipped).
template <class Pick>
void renumber(const FirmContext& ctx, std::string_view table, std::string_view alias,
              std::string_view target, Pick invoices) {
  StepTable t(ctx, table, alias);
  const int nrKsef = fieldAt(*t, "nr_ksef"), field = fieldAt(*t, target);
  const dbf::FieldDesc& numberField = t->field(nrKsef);
  // Only the records that carry a KSeF number are visited.
  auto numbered = [&](const dbf::RecordImage& r) { return !isBlank(fieldValue(*t, numberField, r).text()); };
  changeShown(*t, numbered, [&] {
    InvoiceNumbers* inv = invoices(*t);
    if (!inv) return;
    if (const Value* nr = inv->find(t->get(nrKsef))) t->put(field, *nr);
  });
  t.close();
}

}  // namespace

std::string KLI_NAZWA(std::string_view nazwaSk, std::string_view nazwaPl) {
  const std::string sk = library::trim(nazwaSk), pl = library::trim(nazwaPl);
  std::string name = pl.size() > sk.size() + 5 ? pl : sk;
  if (name.empty()) name = sk.empty() ? pl : sk;
  name = library::USUN_SPACJE(name);
  name.resize(80, ' ');
  return name;
}

bool I_26_01_037(engine::FirmContext& ctx) {
  constexpr Version kOwn = stepVersion(37);
  if (isDone(ctx, kOwn)) return true;
  emptyKsefFolders(ctx);
  if (tableExists(ctx, "klient\\klient")) reindex(ctx, "klient\\klient");
  markers(ctx);
  reindex(ctx, "ks_kor");
  for (std::string_view inv : {"ksef_bs", "ksef_bz"})
    if (!win::exists(firmTable(ctx, inv).cdx())) reindex(ctx, inv);

  StepTable bs(ctx, "ksef_bs", "bs", "ksef");
  StepTable bz(ctx, "ksef_bz", "bz", "ksef");
  InvoiceNumbers salesNumbers(*bs), purchaseNumbers(*bz);
  InvoiceNumbers* sales = &salesNumbers;
  InvoiceNumbers* purchases = &purchaseNumbers;
  renumber(ctx, "ks_dok", "dok", "nr_dok", [&](Table& r) -> InvoiceNumbers* {
    const std::string tk = r.get("tk").text();
    if (tk == "R" || tk == "W") return nullptr;
    return tk == "P" ? sales : purchases;
  });
  renumber(ctx, "v_p", "vp", "nrfak", [&](Table&) { return sales; });
  renumber(ctx, "vd", "vd", "nrdok", [&](Table& r) -> InvoiceNumbers* {
    const std::string pz = r.get("pz").text();
    return pz == "P" ? sales : pz == "Z" ? purchases : nullptr;
  });
  renumber(ctx, "v_z", "vz", "nrfak", [&](Table&) { return purchases; });
  renumber(ctx, "ks_kor", "kso", "nrfak",
           [&](Table& r) { return r.get("strona").text() == "N" ? sales : purchases; });
  bs.close();
  bz.close();
  stamp(ctx, kOwn);
  return true;
}

}  // namespace tav::release::firm
