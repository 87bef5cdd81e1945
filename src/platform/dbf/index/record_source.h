#pragma once
// What an index file needs of its table: the layout, the records by number (to build tags
// and to find a record's entry again from its current key) and the names that key
// expressions may use (the table's alias and the other work areas).
#include <cstdint>
#include <functional>

#include "platform/dbf/expr/expr.h"
#include "platform/dbf/field.h"

namespace tav::dbf::index {

class RecordSource {
 public:
  virtual ~RecordSource() = default;
  virtual const Layout& layout() const = 0;
  virtual std::uint32_t recordCount() = 0;
  // The record as stored (deletion byte first); valid until the next call.
  virtual const char* record(std::uint32_t recno) = 0;
  // Visits records 1..recordCount() in order (tag builds); the default reads them one by one.
  virtual void scan(const std::function<void(std::uint32_t recno, const char* record)>& visit) {
    const std::uint32_t n = recordCount();
    for (std::uint32_t r = 1; r <= n; ++r) visit(r, record(r));
  }
  // Names of key expressions: the layout, the table's alias, the workspace.
  virtual ExprScope scope() const { return ExprScope{&layout(), {}, nullptr}; }
};

}  // namespace tav::dbf::index
