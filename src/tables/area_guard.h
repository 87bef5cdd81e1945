#pragma once
// AreaGuard: keeps the caller's work area selection for the life of a routine that moves
// through other tables. It saves the selected area and the controlling order of its table,
// and of every area it is asked to keep, and restores them when it goes out of scope,
// also when a runtime error passes through. A kept area may also get back its record.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/table.h"

namespace tav::tables {

class AreaGuard {
 public:
  // Saves the selected area and its table's controlling order (and its record when
  // `withRecord`).
  explicit AreaGuard(bool withRecord = false);
  ~AreaGuard();
  AreaGuard(const AreaGuard&) = delete;
  AreaGuard& operator=(const AreaGuard&) = delete;

  // Also saves the controlling order (and the record when `withRecord`) of the table under
  // `alias` and returns that table. Raises "Alias does not exist" as aliasTable does.
  dbf::Table& keep(std::string_view alias, bool withRecord = false);

 private:
  struct Kept {
    int area = 0;
    const dbf::Table* table = nullptr;  // the table the area held; restored only if still there
    std::string order;
    bool withRecord = false;
    std::uint32_t recno = 0;
  };
  void save(int area, bool withRecord);

  int selected_ = 0;
  std::vector<Kept> kept_;
};

}  // namespace tav::tables
