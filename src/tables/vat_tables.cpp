/*
 * Reads the VAT rows kept under the alias "ptu", cancels the rows of a VZ document, and reads
 * exchange rates from "eur". The rows of one document are found by a key made of plik + lpp + kor.
 * A walk compares that key with the same three fields of each record and stops at the first record
 * that differs.
 */
#include "tables/vat_tables.h"

#include <cstdio>

#include "library/texts.h"
#include "library/vat.h"
#include "platform/dbf/dbf_error.h"
#include "platform/dbf/workarea/workspace.h"
#include "tables/area_guard.h"
#include "tables/orv_sik.h"
#include "tables/table_access.h"

namespace tav::tables {

using library::Date;
using library::VatRow;

namespace {

// Builds the same concatenation as the search key, so a walk ends as soon as a record belongs to
// another document.
std::string lpgKey(dbf::Table& t) {
  return t.get("plik").text() + t.get("lpp_g").text() + t.get("kor").text();
}

bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

std::vector<VatRow> WEZ_STAWKI(double lpp, std::string_view plik, std::string_view kor) {
  char digits[32];
  // Gives ten zero-padded digits with no decimals: 42 becomes "0000000042".
  std::snprintf(digits, sizeof digits, "%010.0f", lpp);
  return WEZ_STAWKI(std::string_view(digits), plik, kor);
}

std::vector<VatRow> WEZ_STAWKI(std::string_view lpp, std::string_view plik, std::string_view kor) {
  dbf::Workspace& ws = dbf::workspace();
  // Recorded before the guard changes anything; only a caller with no current table is left with
  // "ptu" selected at the end.
  const bool callerHasTable = ws.current() != nullptr;
  const std::string key = std::string(plik) + std::string(lpp) + std::string(kor);
  std::vector<VatRow> rows;
  {
    // The caller's area and the order of ptu come back however the walk ends.
    AreaGuard guard;
    dbf::Table& ptu = guard.keep("ptu");
    selectAlias("ptu");
    ptu.setOrder("lpg");
    if (ORV_SIK(dbf::Value(key))) {
      for (; !ptu.eof() && lpgKey(ptu) == key; ptu.skip()) {
        if (ptu.get("kas").text() == "T") continue;
        VatRow r{std::string(lpp),           ptu.get("lpp").text(),    ptu.get("p1").text(),
                 ptu.get("kn").number(),     ptu.get("kb").number(),   ptu.get("kv").number(),
                 ptu.get("p2").text()};
        // Drops a row that has neither rate code.
        if (blank(r.p1) && blank(r.p2)) continue;
        rows.push_back(std::move(r));
      }
    }
  }
  if (!callerHasTable) ws.select("ptu");
  return rows;
}

void USUN_VZ() {
  dbf::Table& vz = selectAlias("vz");
  const std::string key = "VZ" + vz.get("lpp").text() + "N";
  dbf::Table& ptu = selectAlias("ptu");
  // Seeks in whatever order "ptu" already has, because unlike WEZ_STAWKI no tag is set here.
  for (ptu.seek(dbf::Value(key)); !ptu.eof() && lpgKey(ptu) == key; ptu.skip())
    ptu.put("kas", dbf::Value("T"));
  selectAlias("vz");
  vz.deleteRecord();
}

std::optional<ExchangeRate> WEZ_KURS(Date day, std::string_view cur) {
  if (blank(cur)) return ExchangeRate{1, 1};  // a blank currency field too
  const std::string code = library::upper852(cur);
  if (code == "PLN") return ExchangeRate{1, 1};
  dbf::Table* eur = dbf::workspace().find("eur");
  if (!eur) return std::nullopt;
  const int pos = eur->fieldPos(code);
  // A field position of 0 means "eur" has no column for this currency.
  if (pos == 0) return std::nullopt;
  if (day.empty()) {
    eur->goBottom();
    if (eur->eof()) return std::nullopt;  // an empty table holds no rate
  } else if (!eur->seek(dbf::Value(day.dtos()))) {
    return std::nullopt;
  }
  // The number of currency units the rate is quoted for, for example per 100 HUF.
  int unit = 1;
  if (code == "JPY" || code == "HUF" || code == "ISK" || code == "KRW")
    unit = 100;
  else if (code == "IDR")
    unit = 10000;
  return ExchangeRate{eur->get(pos).number(), unit};
}

}  // namespace tav::tables
