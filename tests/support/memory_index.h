#pragma once
// An index held in memory for tests of the table layer's side of the index contract: one
// character field's raw bytes as the key, ordered bytewise, record number for equal keys;
// a text key finds the first key that begins with it. Header-only (tests link tav_dbf).
#include <set>
#include <string>
#include <vector>

#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"

namespace tav::test {

using dbf::IndexBag;
using dbf::Order;
using dbf::RecordImage;
using dbf::Table;
using dbf::Value;

class MemoryIndex : public IndexBag, public Order {
 public:
  // The tag `tag` over `field`, answering to the file name `path`.
  MemoryIndex(Table& table, std::string field, std::string tag = "KOD", std::string path = "T:\\memory.idx")
      : table_(table), field_(table.fieldPos(field) - 1), tag_(std::move(tag)), path_(std::move(path)) {
    rebuild();
  }
  Order* order(const std::string& tag) override {
    return dbf::normalizeAlias(tag) == dbf::normalizeAlias(tag_) ? this : nullptr;
  }
  void recordAppended(const RecordImage& r) override {
    ++appended;
    entries_.insert({key(r), r.recno});
  }
  void recordChanged(const RecordImage& before, const RecordImage& after) override {
    ++changed;
    entries_.erase({key(before), before.recno});
    entries_.insert({key(after), after.recno});
  }
  void rebuild() override {
    ++rebuilt;
    entries_.clear();
    table_.scan([&](const RecordImage& r) { entries_.insert({key(r), r.recno}); });
  }
  void flush() override { ++flushed; }
  std::string path() const override { return path_; }

  std::string tagName() const override { return tag_; }
  std::uint32_t first() override { return entries_.empty() ? 0 : entries_.begin()->second; }
  std::uint32_t last() override { return entries_.empty() ? 0 : entries_.rbegin()->second; }
  std::uint32_t next(std::uint32_t recno) override {
    auto it = entries_.find({key(table_.readRecord(recno)), recno});
    if (it == entries_.end() || ++it == entries_.end()) return 0;
    return it->second;
  }
  std::uint32_t prev(std::uint32_t recno) override {
    auto it = entries_.find({key(table_.readRecord(recno)), recno});
    if (it == entries_.end() || it == entries_.begin()) return 0;
    return (--it)->second;
  }
  SeekResult seek(const Value& k, bool soft, bool last) override {
    const std::string& s = k.text();
    auto matches = [&](const Entry& e) { return e.first.compare(0, s.size(), s) == 0; };
    auto it = entries_.lower_bound({s, 0});
    if (it != entries_.end() && matches(*it)) {
      if (last)
        while (std::next(it) != entries_.end() && matches(*std::next(it))) ++it;
      return {true, it->second};
    }
    return {false, soft && it != entries_.end() ? it->second : 0};
  }

  std::vector<std::uint32_t> recnos() const {
    std::vector<std::uint32_t> out;
    for (const auto& e : entries_) out.push_back(e.second);
    return out;
  }
  int appended = 0, changed = 0, rebuilt = 0, flushed = 0;

 private:
  using Entry = std::pair<std::string, std::uint32_t>;
  std::string key(const RecordImage& r) const {
    const dbf::FieldDesc& f = table_.layout().field(field_);
    return std::string(r.bytes + f.offset, static_cast<std::size_t>(f.length));
  }
  Table& table_;
  int field_;
  std::string tag_;
  std::string path_;
  std::set<Entry> entries_;
};

}  // namespace tav::test
