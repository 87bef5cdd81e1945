#pragma once
// KSeF counterparty counters of a firm: ksef_nip.dbf holds one record per counterparty
// NIP with the number of the firm's documents of each kind that name it, and a totals
// record (NIP of ten zeros) with the sums of every counter.
#include <string>
#include <string_view>
#include <vector>

namespace tav::tables {

struct KnipResult {
  bool done = false;     // false: ksef_nip.dbf could not be opened and nothing was counted
  // Documents left uncounted because their counterparty's record could not be appended.
  int skipped = 0;
  // Registers that could not be opened and so contributed nothing (file names).
  std::vector<std::string> unread;
};

// PREPARE_KNIP: fills the empty ksef_nip.dbf of the firm folder `dir` (ending in "\") from
// the registers ks_dok, ks_mag, mtua, ks_auto, st_fn and st_en, each opened exclusively
// and closed again; an emptied work area is left selected.
KnipResult PREPARE_KNIP(std::string_view dir);

}  // namespace tav::tables
