#pragma once
// CDX compound index files: FoxPro compact indexes, several tags in one file. The file
// starts with the compound header and its tag directory (itself a compact index of tag
// names whose "record numbers" are the offsets of the tags' headers); each tag has a
// 1024-byte header (root, key length, options, descending flag, key and FOR expressions)
// and its own B+ tree of 512-byte pages. Tags are built by sorting all keys and writing
// pages bottom-up; an open file follows every change of its table.
// Character keys are the raw CP852 bytes ordered by the run's Polish collation; the tag
// headers name no collation (the bytes where Visual FoxPro keeps one stay zero), so readers
// take the keys as they are rather than as transformed collation keys.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/index/cdx_tree.h"
#include "platform/dbf/index/key.h"
#include "platform/dbf/index/key_sort.h"
#include "platform/dbf/index/record_source.h"
#include "platform/dbf/index_bag.h"
#include "platform/win/file.h"

namespace tav::dbf::index {

struct TagSpec {
  TagSpec() = default;
  TagSpec(std::string name_, std::string key_, std::string condition_ = {}, bool unique_ = false,
          bool descending_ = false)
      : name(std::move(name_)), key(std::move(key_)), condition(std::move(condition_)), unique(unique_),
        descending(descending_) {}
  std::string name;       // at most 10 characters, stored in upper case
  std::string key;        // key expression
  std::string condition;  // FOR expression, empty for none
  bool unique = false;
  bool descending = false;
};

struct TagInfo {
  std::string name;
  std::string key;
  std::string condition;
  bool unique = false;
  bool descending = false;
  int keyLength = 0;
  char keyType = 'C';
};

class CdxIndex : public IndexBag {
 public:
  // Opens an existing file with the table's share mode; throws RuntimeError when it is
  // missing, held or not a compound index.
  static std::unique_ptr<CdxIndex> open(const std::string& winPath, std::shared_ptr<RecordSource> source,
                                        win::Share share = win::Share::Exclusive,
                                        win::Access access = win::Access::ReadWrite);
  // Creates an empty compound file, replacing one of that name.
  static std::unique_ptr<CdxIndex> create(const std::string& winPath, std::shared_ptr<RecordSource> source,
                                          win::Share share = win::Share::Exclusive);
  ~CdxIndex() override;

  // Builds a tag over all records of the table, replacing a tag of the same name; the new
  // tag comes last in the tag order.
  Order& createTag(const TagSpec& def);
  // Builds the tags of `defs` in turn, as createTag does one after the other (the file is
  // the same), reading the table once for the keys of all of them. `made` receives the
  // orders of the tags built, also when one of them fails (its error is then raised).
  void createTags(const std::vector<TagSpec>& defs, std::vector<Order*>& made);
  bool deleteTag(std::string_view name);
  // Tags in their order (the order of creation).
  std::vector<TagInfo> tags() const;
  std::vector<std::string> tagNames() const;

  // IndexBag
  Order* order(const std::string& tagName) override;
  void recordAppended(const RecordImage& record) override;
  void recordChanged(const RecordImage& before, const RecordImage& after) override;
  void rebuild() override;
  void flush() override;
  std::string path() const override { return path_; }

  void close();

  struct Tag;
  class TagOrder;

 private:
  friend class TagOrder;
  // An operation on the file. In a shared open a change holds the file's lock for itself
  // and a read shares it with other readers, so that no process reads pages that another
  // is writing; the file is read again when another process changed it, and a change is
  // written at its end.
  class Operation {
   public:
    Operation(CdxIndex& x, bool change);
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

   private:
    CdxIndex& x_;
    bool change_;
    bool locked_ = false;
  };
  CdxIndex(std::string path, std::shared_ptr<RecordSource> source, win::File file);
  // Reads the compound header, the directory and the tag headers (again).
  void load();
  // Starts an operation: keeps the page cache in bounds and, in a shared open, reads the
  // file again when another process changed it.
  void begin();
  void initEmpty();
  // The page store of the file, told how to list the pages in use.
  void newStore(std::uint32_t freeHead, std::uint64_t fileEnd);
  void compile(Tag& t);
  // Compiles or throws the reason why the tag's expressions cannot be used here (or, with
  // `needTree`, why the tag has no pages: another process deleted it).
  void ensureCompiled(Tag& t, bool needTree = true);
  void build(Tag& t);
  // The keys of a tag, gathered before its build (createTags).
  struct Gathered {
    std::string keys;
    std::vector<std::uint32_t> recnos;
    // Gives back large buffers (see kKeptBuildMemory).
    void release() {
      giveBackIfLarge(keys);
      giveBackIfLarge(recnos);
    }
  };
  Gathered* gathered_ = nullptr;
  void drop(Tag& t);
  Tag* findTag(std::string_view name) const;
  void writeTagHeader(const Tag& t, char* out) const;

  std::string path_;
  std::shared_ptr<RecordSource> source_;
  win::File file_;
  std::unique_ptr<PageStore> store_;
  TreeSpec dirSpec_{10, ' ', false};
  std::unique_ptr<CdxTree> dir_;
  std::vector<std::unique_ptr<Tag>> tags_;     // by header offset
  std::vector<std::unique_ptr<Tag>> dropped_;  // tags another process deleted
  std::uint32_t version_ = 0;
  bool changed_ = false;
  bool readOnly_ = false;
  bool shared_ = false;
  int accessDepth_ = 0;  // operations under way (a change may read)
};

}  // namespace tav::dbf::index
