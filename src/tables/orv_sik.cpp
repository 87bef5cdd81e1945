/*
 * Seeks in the selected table's controlling order; a nil key never seeks, and an empty text key is
 * sought as one blank.
 */
#include "tables/orv_sik.h"

#include "platform/dbf/workarea/workspace.h"

namespace tav::tables {

bool ORV_SIK(const dbf::Value& key, std::optional<bool> soft, std::optional<bool> last) {
  if (key.isNil()) return false;
  dbf::Table& t = dbf::workspace().table();
  if (key.isText() && key.text().empty()) return t.seek(dbf::Value(" "), soft, last.value_or(false));
  return t.seek(key, soft, last.value_or(false));
}

}  // namespace tav::tables
