#pragma once
// What a table tells the index files opened with it. The table layer calls these hooks on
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

// One tag of an index file as a controlling order: the table's movements follow it.
// Record numbers are 1-based; 0 means none (end or beginning passed). Records that the
// run's settings hide (deleted ones) are skipped by the table, not by the order.
class Order {
 public:
  virtual ~Order() = default;
  virtual std::string tagName() const = 0;
  virtual std::uint32_t first() = 0;
  virtual std::uint32_t last() = 0;
  // The record after / before `recno` in key order; the order finds `recno`'s entry again
  // from the record's current key.
  virtual std::uint32_t next(std::uint32_t recno) = 0;
  virtual std::uint32_t prev(std::uint32_t recno) = 0;
  struct SeekResult {
    bool found = false;
    std::uint32_t recno = 0;  // the found record, the soft position, or 0 (end of file)
  };
  // Seeks a key value (a text key may be a prefix of the stored keys); `last` seeks the
  // last equal key instead of the first.
  virtual SeekResult seek(const Value& key, bool soft, bool last) = 0;
};

class IndexBag {
 public:
  // The tag of that name (case-insensitive) as an order, or nullptr.
  virtual Order* order(const std::string& tagName) = 0;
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
