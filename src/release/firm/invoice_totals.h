#pragma once
// The invoice totals that step 033 fills: the empty totals of purchase invoices (ksef_bz from
// the lines of ksef_bza) and of sales invoices (ksef_bs from ksef_bsa), on the layout the
// tables have, the old one or that of this release (a firm whose tables step 007 renewed on
// the new templates), the amounts taken by name. Margin and correction invoices and invoices
// without a positive gross amount are left alone, as is every invoice that already has totals.
#include <string_view>

#include "engine/upgrade_context.h"

namespace tav::release::firm {

// The totals of a line's rate code (blanks trimmed, any letter case); nullptr for a code
// outside the rate table. `net`/`vat` name the invoice fields the line's amounts add to
// (`vat` empty: the VAT amount adds to nothing).
struct RateTotals {
  std::string_view net;
  std::string_view vat;
};
const RateTotals* rateTotals(std::string_view ptu);

// The purchase totals pass over ksef_bz and ksef_bza (which needs its tag lpf).
void purchaseTotals(const engine::FirmContext& ctx);
// The sales totals pass over ksef_bs and ksef_bsa (tag lpf): the OSS flag of every invoice,
// then the totals of domestic invoices and the split of foreign ones by `kraje_ue`.
void salesTotals(const engine::FirmContext& ctx);

}  // namespace tav::release::firm
