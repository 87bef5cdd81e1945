// The repair of the shared PIT tables of public\: duplicate firm and person records removed
// (their payments handed to the record that stays), the paid amounts summed again from the
// payments, and the payments' firm numbers and persons carried over from their records.
#include <string>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/dbf/table.h"
#include "release/program/framework.h"
#include "release/program/program.h"
#include "tables/firm_folders.h"
#include "tables/table_access.h"

namespace tav::release::program {
namespace {

using namespace tav::literals;
using dbf::Table;
using dbf::Value;

// The tables of one pass, opened exclusively with their tags and closed in the given order
// when the pass ends (also by an exception).
class PassTables {
 public:
  explicit PassTables(std::string folder) : folder_(std::move(folder)) {}
  ~PassTables() {
    for (const std::string& a : aliases_) tables::ZAMKNIJ(a);
  }
  PassTables(const PassTables&) = delete;
  PassTables& operator=(const PassTables&) = delete;

  Table* open(std::string_view file, std::string_view alias, std::optional<std::string_view> tag = {}) {
    if (!tables::OTWORZ(folder_, file, alias, tag)) return nullptr;
    aliases_.emplace_back(alias);
    return &tables::aliasTable(alias);
  }

 private:
  std::string folder_;
  std::vector<std::string> aliases_;
};

std::string text(Table& t, std::string_view field) { return t.get(field).text(); }
double number(Table& t, std::string_view field) { return t.get(field).number(); }

// The records of `pz` whose key in its controlling order begins with `lpp` and whose `field`
// holds it.
std::vector<std::uint32_t> paymentsOf(Table& pz, std::string_view field, const std::string& lpp) {
  std::vector<std::uint32_t> found;
  if (isBlank(lpp)) return found;
  pz.seek(Value(lpp), false);
  for (; !pz.eof() && text(pz, field) == lpp; pz.skip(1)) found.push_back(pz.recNo());
  return found;
}

// Passes 1 and 2: of the records with equal `key` in the order of `t`, the first stays and the
// others are marked deleted, after their payments (`link` of pz) were handed to the first.
void removeDuplicates(Table& t, Table& pz, const std::vector<std::string_view>& key,
                      std::string_view link) {
  auto keyOf = [&] {
    std::string k;
    for (std::string_view f : key) k += text(t, f);
    return k;
  };
  t.goTop();
  if (t.eof()) return;
  std::string kept = keyOf(), keptLpp = text(t, "lpp");
  for (t.skip(1); !t.eof(); t.skip(1)) {
    std::string k = keyOf();
    if (k != kept) {
      kept = k;
      keptLpp = text(t, "lpp");
      continue;
    }
    const std::string lpp = text(t, "lpp");
    if (!isBlank(keptLpp) && lpp != keptLpp) {
      for (std::uint32_t r : paymentsOf(pz, link, lpp)) {
        pz.goTo(r);
        pz.put(link, Value(keptLpp));
      }
    }
    t.deleteRecord();
  }
}

// Advances the frame before the 1st, 101st, 201st ... record.
struct Advancer {
  library::Progress* progress;
  long handled = 0;
  void next() {
    if (handled++ % 100 == 0 && progress) progress->advance();
  }
};

// Passes 3 and 4: every record of `t` gets the sums of its payments (found through the
// controlling order of pz on `link`). `nrfir`, when given, is carried into the payments.
void sumPayments(Table& t, Table& pz, std::string_view link, std::string_view paidField,
                 std::string_view interestField, bool carryFirm, library::Progress* progress,
                 std::string_view caption) {
  if (progress) progress->restart(static_cast<double>(t.lastRec()) / 100.0, caption);
  Advancer adv{progress};
  for (t.goTop(); !t.eof(); t.skip(1)) {
    adv.next();
    double paid = 0, interest = 0;
    const std::string nrfir = carryFirm ? text(t, "nrfir") : std::string();
    // A record with a blank identifier collects nothing.
    for (std::uint32_t r : paymentsOf(pz, link, text(t, "lpp"))) {
      pz.goTo(r);
      const double gross = number(pz, "kwota_gl"), odsetki = number(pz, "odsetki");
      paid += gross - odsetki;
      interest += odsetki;
      if (carryFirm && text(pz, "nrfir") != nrfir) pz.put("nrfir", Value(nrfir));
    }
    t.put(paidField, Value(paid));
    t.put(interestField, Value(interest));
  }
}

// Seeks `key` in the controlling order of `t` and tells whether the record found holds it
// in `field`.
bool lookUp(Table& t, std::string_view field, const std::string& key) {
  if (isBlank(key)) return false;
  t.seek(Value(key), false);
  return !t.eof() && text(t, field) == key;
}

}  // namespace

bool repairPitPayments(const std::string& dataDir, library::Progress* progress) {
  const std::string pub = dataDir + "public\\";
  {
    PassTables p(pub);
    Table* pf = p.open("fpit", "pf", "rmc");
    Table* pz = pf ? p.open("pit_zap", "pz", "lpf") : nullptr;
    if (!pz) return false;
    removeDuplicates(*pf, *pz, {"pit", "rmc", "nrfir"}, "lpp_f");
  }
  {
    PassTables p(pub);
    Table* pw = p.open("wpit", "pw", "nrw");
    Table* pz = pw ? p.open("pit_zap", "pz", "lpw") : nullptr;
    if (!pz) return false;
    removeDuplicates(*pw, *pz, {"pit", "lpp_o", "rmc"}, "lpp_w");
  }
  {
    PassTables p(pub);
    Table* pw = p.open("wpit", "pw");
    Table* pz = pw ? p.open("pit_zap", "pz", "lpw") : nullptr;
    if (!pz) return false;
    tables::selectAlias("pw");
    sumPayments(*pw, *pz, "lpp_w", "kw_zap", "kw_ods", false, progress, "Sumowanie zapłat (1)..."_852);
  }
  {
    PassTables p(pub);
    Table* pf = p.open("fpit", "pf");
    Table* pz = pf ? p.open("pit_zap", "pz", "lpf") : nullptr;
    if (!pz) return false;
    tables::selectAlias("pf");
    sumPayments(*pf, *pz, "lpp_f", "kw_zap", "kw_odsetek", true, progress, " Sumowanie zapłat (2)..."_852);
  }
  {
    PassTables p(pub);
    Table* wf = p.open("wf", "wf", "wf");
    Table* pf = wf ? p.open("fpit", "pf", "lpp") : nullptr;
    Table* pw = pf ? p.open("wpit", "pw", "lpp") : nullptr;
    Table* pz = pw ? p.open("pit_zap", "pz") : nullptr;
    if (!pz) return false;
    tables::selectAlias("pz");
    if (progress) progress->restart(static_cast<double>(pz->lastRec()) / 100.0, " Sumowanie zapłat (3)..."_852);
    Advancer adv{progress};
    for (pz->goTop(); !pz->eof(); pz->skip(1)) {
      adv.next();
      const std::string lppW = text(*pz, "lpp_w"), lppF = text(*pz, "lpp_f");
      if (!isBlank(lppW)) {
        if (lookUp(*pw, "lpp", lppW)) {
          const std::string person = text(*pw, "lpp_o");
          if (lookUp(*wf, "lpp_o", person)) {
            pz->put("lpp_o", Value(person));
            pz->put("nrfir", Value(text(*wf, "nrfir")));
          }
        }
      } else if (!isBlank(lppF) && lookUp(*pf, "lpp", lppF)) {
        pz->put("nrfir", Value(text(*pf, "nrfir")));
      }
    }
  }
  return true;
}

}  // namespace tav::release::program
