#pragma once
// VAT-rate codes of the accounting program: the position of a rate code in the fixed
// rate table and the totals of a document's VAT-rate rows.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "library/dates.h"

namespace tav::library {

// One row of the rate table: the rate code as the accounting program stores it (two
// characters, a one-digit rate with a leading blank) and its paired rate code.
struct PtuRate {
  std::string_view code;
  std::string_view paired;
};

// The twelve rate codes; the position in this table (1..12) addresses per-rate rows
// everywhere, so the order is part of the contract.
inline constexpr std::array<PtuRate, 12> kPtu{{
    {"23", "23"}, {"22", "23"}, {" 8", " 8"}, {" 7", " 8"}, {" 6", " 7"}, {" 5", " 5"},
    {" 4", " 4"}, {" 3", " 5"}, {" 0", " 0"}, {"ZW", "ZW"}, {"NP", "23"}, {"OO", "23"},
}};

// Position 1..12 of the rate code in the table by exact equality (" 8" is not "8"),
// or 0 when it is not there.
int KTORY_PTU(std::string_view code);

// One VAT-rate row of a document.
struct VatRow {
  std::string doc;   // the document identifier (ten characters)
  std::string lpp;   // the line's own identifier
  std::string p1;    // rate code
  double kn = 0;     // net
  double kb = 0;     // gross
  double kv = 0;     // VAT
  std::string p2;    // second rate code
};

// Totals by kind of rate: net, gross, VAT of all counted rows; net of the other rates;
// net at "ZW"; net at NP, OO, O3, O8, U3 and U8.
using VatTotals = std::array<double, 6>;
// The caller's per-rate rows, one per position of the rate table; net, gross and VAT
// are added to elements 4, 5 and 6 (indexes 3..5), the others are left alone.
using PerRateRow = std::array<double, 6>;
using PerRate = std::array<PerRateRow, 12>;

// Totals of the rows by their rate code (p1). Rows at O3, O8, U3 and U8 (rates outside
// the rate table) count in the totals and have no per-rate row; rows at any other code
// outside the table are left out.
VatTotals SUMUJ_STAWKI(const std::vector<VatRow>& rows, PerRate* perRate = nullptr);

}  // namespace tav::library
