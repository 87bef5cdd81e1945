#pragma once
// ORV_SIK: a seek in the controlling order of the selected table, guarded against a missing
// or zero-length key.
#include <optional>

#include "platform/dbf/value.h"

namespace tav::tables {

// False, without a seek and without moving, for a key that is no value; an empty text is
// sought as one blank. `soft` and `last` go to the seek unchanged (the run's soft seek when
// not given). The result is the seek's found flag; true leaves the table on the first record
// of the key. Errors of the seek (no table selected, no controlling order) are raised.
bool ORV_SIK(const dbf::Value& key, std::optional<bool> soft = std::nullopt,
            std::optional<bool> last = std::nullopt);

}  // namespace tav::tables
