#pragma once
// VAT rows and exchange rates of the accounting program's tables, read and changed by alias.
#include <optional>
#include <string_view>
#include <vector>

#include "library/dates.h"
#include "library/vat.h"

namespace tav::tables {

// WEZ_STAWKI: the VAT-rate rows of one document from the table open under the alias
// "ptu" (tag "lpg": plik + lpp_g + kor), in the order of the tag. Cancelled rows (kas "T")
// and rows without a rate code are left out. `plik` is as wide as the field. A numeric
// identifier is taken as its ten digits with leading zeros. The previous order of "ptu"
// and the selected work area are restored (when no area was selected, "ptu" stays
// selected); a missing "ptu" raises a runtime error.
std::vector<library::VatRow> WEZ_STAWKI(std::string_view lpp, std::string_view plik,
                              std::string_view kor = "N");
std::vector<library::VatRow> WEZ_STAWKI(double lpp, std::string_view plik, std::string_view kor = "N");

// USUN_VZ: cancels the VZ document on which the work area "vz" stands: its rows in
// "ptu" under "VZ" + lpp + "N" (in the controlling order the caller has set) get kas "T",
// then the "vz" record is deleted; "vz" is left selected. The caller holds both tables
// writable.
void USUN_VZ();

// An exchange rate and the number of currency units it is quoted for.
struct ExchangeRate {
  double rate = 0;
  int unit = 1;
  friend bool operator==(const ExchangeRate&, const ExchangeRate&) = default;
};

// WEZ_KURS: the rate of currency `cur` (any case) on `day` from the table open under the
// alias "eur" (one numeric field per currency, controlling order by the date as YYYYMMDD),
// or the latest rate for an empty date. "PLN" and an empty (or blank) code give {1, 1} without any table. No
// value when "eur" is not open, has no field of that name, holds no record of exactly
// that day, or holds no record at all. The unit is 100 for JPY, HUF, ISK and KRW, 10000
// for IDR, else 1. The selected work area does not change.
std::optional<ExchangeRate> WEZ_KURS(library::Date day, std::string_view cur);

}  // namespace tav::tables
