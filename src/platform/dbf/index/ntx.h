#pragma once
// NTX index files (the second index format): one tag per file, a true B-tree of 1024-byte
// pages whose interior items are keys of their own, visited between their children. Keys
// are texts: character keys as they are, dates as DTOS, numbers as STR() with leading
// zeros (negative numbers coded so that they sort first). They are ordered by the run's
// Polish collation.
//
// The keys of an open file are held in memory, in order; changes go there and the file is
// written anew, bottom-up, when it is flushed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dbf/expr/expr.h"
#include "platform/dbf/index/record_source.h"
#include "platform/dbf/index_bag.h"
#include "platform/win/file.h"

namespace tav::dbf::index {

class NtxIndex : public IndexBag, public Order {
 public:
  static std::unique_ptr<NtxIndex> open(const std::string& winPath, std::shared_ptr<RecordSource> source,
                                        win::Share share = win::Share::Exclusive,
                                        win::Access access = win::Access::ReadWrite);
  // Creates the file with one tag over all records of the table.
  static std::unique_ptr<NtxIndex> create(const std::string& winPath, std::shared_ptr<RecordSource> source,
                                          const std::string& tagName, const std::string& key,
                                          win::Share share = win::Share::Exclusive);
  ~NtxIndex() override;

  const std::string& keyExpression() const { return keyExpr_; }
  int keyLength() const { return keyLen_; }

  // IndexBag
  Order* order(const std::string& tagName) override;
  void recordAppended(const RecordImage& record) override;
  void recordChanged(const RecordImage& before, const RecordImage& after) override;
  void rebuild() override;
  void flush() override;
  std::string path() const override { return path_; }

  // Order
  std::string tagName() const override { return tag_; }
  std::uint32_t first() override;
  std::uint32_t last() override;
  std::uint32_t next(std::uint32_t recno) override;
  std::uint32_t prev(std::uint32_t recno) override;
  SeekResult seek(const Value& key, bool soft, bool last) override;

  void close();

 private:
  struct Entry {
    std::string key;  // sort form
    std::uint32_t recno;
    bool operator<(const Entry& o) const { return key != o.key ? key < o.key : recno < o.recno; }
  };
  NtxIndex(std::string path, std::shared_ptr<RecordSource> source, win::File file);
  void compile();
  std::string keyOf(const EvalContext& ctx) const;
  void load();
  void write();
  std::size_t locate(std::uint32_t recno, bool& exact);
  std::uint32_t at(std::size_t i);

  std::string path_;
  std::shared_ptr<RecordSource> source_;
  win::File file_;
  std::string tag_;
  std::string keyExpr_;
  Expression key_;
  bool compiled_ = false;
  char keyType_ = 'C';
  int keyLen_ = 0;
  int keyDec_ = 0;
  std::vector<Entry> entries_;
  std::size_t cursor_ = 0;
  bool cursorValid_ = false;
  bool dirty_ = false;
  bool readOnly_ = false;
  std::uint16_t version_ = 0;
};

}  // namespace tav::dbf::index
