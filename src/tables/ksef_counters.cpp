#include "tables/ksef_counters.h"

#include <array>
#include <cmath>

#include "library/dates.h"
#include "library/tax_ids.h"
#include "library/texts.h"
#include "platform/core/collation.h"
#include "platform/dbf/workarea/workspace.h"
#include "tables/area_guard.h"
#include "tables/table_access.h"

namespace tav::tables {

namespace {

constexpr double kEpsilon = 0.000001;
constexpr int kFirstCounter = 2, kLastCounter = 15;

bool is(const dbf::Value& v, std::string_view text) { return collation::equals(v.text(), text); }
bool from2024(const dbf::Value& v) { return !v.date().empty() && library::ymdOf(v.date()).year >= 2024; }

// The NIP of a field as ten digits, or "" when it is no valid NIP.
std::string acceptedNip(const dbf::Value& v) {
  std::string nip = library::ONLY_NUM(v.text());
  return library::NIP_OK(nip, true) ? nip : std::string();
}

class Counter {
 public:
  explicit Counter(dbf::Table& knip) : knip_(knip) {}

  // Adds one to each named counter of the NIP's record, appending the record when the
  // NIP has none. A record that cannot be appended leaves the document uncounted.
  void count(const std::string& nip, const std::vector<const char*>& counters) {
    if (!knip_.seek(dbf::Value(nip))) {
      bool added = false;
      {
        AreaGuard source;  // the scanned table stays selected, also when the append raises
        selectAlias("knip");
        added = REK_ADD();
      }
      if (!added) {
        ++skipped_;
        return;
      }
      knip_.put("nip", dbf::Value(nip));
    }
    for (const char* c : counters) knip_.put(c, dbf::Value(knip_.get(c).number() + 1));
  }
  int skipped() const { return skipped_; }

 private:
  dbf::Table& knip_;
  int skipped_ = 0;
};

// One register read from its first record to its end: for every record, the counter to
// increment and the NIP, or nothing.
struct Register {
  const char* file;
  const char* alias;
  // The counters of one record and its NIP field; an empty list skips the record.
  std::vector<const char*> (*classify)(dbf::Table& t, std::string& nip);
};

std::vector<const char*> ksDok(dbf::Table& t, std::string& nip) {
  const dbf::Value tk = t.get("tk");
  if (std::string_view("PRW").find(tk.text()) != std::string_view::npos) return {};
  nip = acceptedNip(t.get("nip"));
  if (nip.empty()) return {};
  if (std::string_view("NMDZSTA").find(t.get("p35").text()) != std::string_view::npos) return {};
  const dbf::Value tm = t.get("tm");
  if (is(tm, "Z") && is(t.get("typr"), "M")) return {"mrl"};
  if (is(tk, "Z")) {
    const double k1 = t.get("kwota1").number(), k2 = t.get("kwota2").number();
    if (std::fabs(k1 - k2) < kEpsilon && std::fabs(k1) > kEpsilon) return {"ubo"};
    if (std::fabs(k2) > kEpsilon) return {"tow", "ubo"};
    return {"tow"};
  }
  if (is(tm, "B")) return {"pal"};
  if (is(tm, "L")) return {"lea"};
  if (is(tm, "U")) return {"pzu"};
  if (is(tk, "I")) return {"inn"};
  return {};
}

// A register whose records count when their NIP field is filled and valid and their date
// field falls in 2024 or later.
template <const char* NipField, const char* DateField, const char* CounterName>
std::vector<const char*> dated(dbf::Table& t, std::string& nip) {
  const dbf::Value n = t.get(NipField);
  if (library::isBlank(n.text()) || !from2024(t.get(DateField))) return {};
  nip = acceptedNip(n);
  if (nip.empty()) return {};
  return {CounterName};
}

std::vector<const char*> ksMag(dbf::Table& t, std::string& nip) {
  const dbf::Value n = t.get("nip");
  if (library::isBlank(n.text()) || !from2024(t.get("data"))) return {};
  nip = acceptedNip(n);
  const dbf::Value rodzaj = t.get("rodzaj");
  if (nip.empty() || is(rodzaj, "K")) return {};
  return {is(rodzaj, "T") ? "mtp" : "mru"};
}

std::vector<const char*> mtua(dbf::Table& t, std::string& nip) {
  if (!is(t.get("typ"), "1")) return {};
  nip = acceptedNip(t.get("nip"));
  if (nip.empty()) return {};
  return {"mtz"};
}

constexpr char kNip[] = "nip", kNipZ[] = "nip_z", kData[] = "data", kDataZ[] = "data_z",
               kDataZak[] = "data_zak", kMag[] = "mag", kSti[] = "sti", kSts[] = "sts";

const Register kRegisters[] = {
    {"ks_dok", "dok", ksDok},
    {"ks_mag", "mg", ksMag},
    {"mtua", "mtua", mtua},
    {"ks_auto", "mag", dated<kNipZ, kDataZ, kMag>},
    {"st_fn", "stf", dated<kNip, kData, kSti>},
    {"st_en", "ste", dated<kNip, kDataZak, kSts>},
};

}  // namespace

KnipResult PREPARE_KNIP(std::string_view dirView) {
  const std::string dir(dirView);
  KnipResult result;
  if (!OTWORZ(dir, "ksef_nip", "knip", "nip")) return result;
  dbf::Workspace& ws = dbf::workspace();
  dbf::Table& knip = aliasTable("knip");
  knip.appendBlank();
  knip.put("nip", dbf::Value("0000000000"));

  Counter counter(knip);
  for (const Register& reg : kRegisters) {
    if (!OTWORZ(dir, reg.file, reg.alias)) {
      result.unread.push_back(std::string(reg.file) + ".dbf");
      continue;
    }
    dbf::Table& t = ws.table();
    for (t.goTop(); !t.eof(); t.skip()) {
      std::string nip;
      std::vector<const char*> counters = reg.classify(t, nip);
      if (!counters.empty()) counter.count(nip, counters);
    }
    ZAMKNIJ(reg.alias);
  }
  result.skipped = counter.skipped();

  // The totals record (first in the order nip) takes the sums of all the others.
  selectAlias("knip");
  const int last = std::min(kLastCounter, knip.fieldCount());
  std::array<double, kLastCounter + 1> sums{};
  knip.goTop();
  for (knip.skip(); !knip.eof(); knip.skip())
    for (int i = kFirstCounter; i <= last; ++i) sums[i] += knip.get(i).number();
  knip.goTop();
  for (int i = kFirstCounter; i <= last; ++i) knip.put(i, dbf::Value(sums[i]));
  ZAMKNIJ("knip");
  result.done = true;
  return result;
}

}  // namespace tav::tables
