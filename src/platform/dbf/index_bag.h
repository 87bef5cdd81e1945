#pragma once
// What a table tells the index files opened with it. The table engine calls these hooks on
// every change of a record, so that open indexes stay up to date; the index layer
// (CDX compound files, NTX files) implements them.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/dbf/field.h"

namespace tav::dbf {

class Table;

// One record as stored: its number and its buffer (deletion byte first).
struct RecordImage {
  std::uint32_t recno = 0;
  const char* bytes = nullptr;
  bool deleted() const { return bytes && bytes[0] == '*'; }
};

class IndexBag {
 public:
  virtual ~IndexBag() = default;
  // A record was appended (its initial contents).
  virtual void recordAppended(const RecordImage& record) = 0;
  // A record changed: replace of fields, delete or recall. `before` and `after` have the
  // same record number.
  virtual void recordChanged(const RecordImage& before, const RecordImage& after) = 0;
  // All records are gone (zap) or renumbered (pack): rebuild from the table.
  virtual void rebuild() = 0;
  // Writes pending pages (commit, close).
  virtual void flush() = 0;
  // The index file's Windows path.
  virtual std::string path() const = 0;
};

}  // namespace tav::dbf
