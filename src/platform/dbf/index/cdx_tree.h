#pragma once
// The B+ tree of one CDX tag (or of the tag directory) over the file's page store:
// ordered (key, recno) entries in leaf pages linked left and right, interior pages whose
// keys are the last keys of their children. Inserts split full pages, deletes merge
// underfull neighbours and free empty pages; the root collapses when it keeps one child.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dbf/index/cdx_page.h"
#include "platform/win/file.h"

namespace tav::dbf::index {

// Decoded pages of one index file, the free list and the end of the file.
class PageStore {
 public:
  PageStore(win::File& file, std::uint32_t freeHead, std::uint64_t fileEnd);
  // Starts over on a rewritten file: no cached pages.
  void reset(std::uint32_t freeHead, std::uint64_t fileEnd);

  Page& get(std::uint32_t offset, const TreeSpec& def);
  // A new empty page (from the free list, else at the end of the file), marked dirty.
  Page& allocate(const TreeSpec& def, bool leaf);
  // Puts a page on the free list.
  void release(std::uint32_t offset);
  // Room for `bytes` (a multiple of the page size) at the end of the file.
  std::uint32_t reserve(std::size_t bytes);
  // Writes dirty pages and the free-list head (in the compound header).
  void flush();
  // Drops every cached page (after writing dirty ones) when the cache grew large.
  void trim();
  // Forgets the cached copy of pages (after they were written in bulk or freed).
  void forget(std::uint32_t offset) { cache_.erase(offset); }
  // What the free list hands out is checked against the pages in use, which `collect`
  // lists (set by the owner of the file); without it only the place of a page is checked.
  void setUsedPages(std::function<void(std::vector<std::uint32_t>&)> collect) { collect_ = std::move(collect); }
  // Adds the pages of the tree at `root` (keys of `keyLen` bytes) to `out`, as the cache
  // holds them or else as the file does; a tree with more pages than the file is damaged.
  void treePages(std::uint32_t root, int keyLen, std::vector<std::uint32_t>& out);

  win::File& file() { return file_; }
  std::uint64_t fileEnd() const { return fileEnd_; }
  std::uint32_t freeHead() const { return freeHead_; }
  bool hasFree() const { return freeHead_ != 0 && freeHead_ != kNoPage; }

 private:
  struct Cached {
    Page page;
    const TreeSpec* def;
  };
  win::File& file_;
  std::uint32_t freeHead_;
  std::uint64_t fileEnd_;
  bool freeDirty_ = false;
  std::unordered_map<std::uint32_t, Cached> cache_;
  std::function<void(std::vector<std::uint32_t>&)> collect_;
  std::unordered_set<std::uint32_t> used_;
  bool usedKnown_ = false;
  [[noreturn]] void corrupt() const;
};

class CdxTree {
 public:
  // A position: a leaf page and an entry index; page kNoPage is past either end.
  struct Pos {
    std::uint32_t page = kNoPage;
    int idx = 0;
    bool valid() const { return page != kNoPage; }
  };

  CdxTree(PageStore& store, TreeSpec def, std::uint32_t root);

  const TreeSpec& def() const { return spec_; }
  std::uint32_t root() const { return root_; }
  bool rootChanged() const { return rootChanged_; }
  void clearRootChanged() { rootChanged_ = false; }
  // Changes on every insert and erase, unique over all trees of the run, so that a
  // remembered position can be checked.
  std::uint64_t version() const { return version_; }

  Pos first();
  Pos last();
  Pos next(Pos p);
  Pos prev(Pos p);
  std::uint32_t recno(Pos p) { return page(p.page).recnos[static_cast<std::size_t>(p.idx)]; }
  std::string_view key(Pos p) { return page(p.page).key(p.idx, spec_.keyLen); }

  // First entry >= (key, recno) (key is a full key).
  Pos lowerBound(std::string_view key, std::uint32_t recno);
  // First entry whose key, cut to the prefix's length, is >= / > the prefix.
  Pos prefixLower(std::string_view prefix) { return prefixBound(prefix, false); }
  Pos prefixUpper(std::string_view prefix) { return prefixBound(prefix, true); }
  // The entry (key, recno) itself, or an invalid position.
  Pos find(std::string_view key, std::uint32_t recno);
  bool contains(std::string_view key) ;

  void insert(std::string_view key, std::uint32_t recno);
  bool erase(std::string_view key, std::uint32_t recno);
  // Puts every page of the tree on the free list.
  void releaseAll();

  // Writes a tree of the given sorted entries (sort form, keyLen bytes each) bottom-up
  // into `out`, whose pages start at file offset `base`; returns the root offset.
  static std::uint32_t buildPages(const TreeSpec& def, const char* keys, const std::uint32_t* recnos,
                                  const std::uint32_t* order, std::size_t n, std::uint32_t base,
                                  std::string& out);

 private:
  struct Step {
    std::uint32_t page;
    int idx;
  };
  Page& page(std::uint32_t off) { return store_.get(off, spec_); }
  int cmpEntry(const Page& p, int i, std::string_view key, std::uint32_t recno) const;
  // The first entry of the page >= (key, recno).
  int search(const Page& p, std::string_view key, std::uint32_t recno) const;
  Pos prefixBound(std::string_view prefix, bool upper);
  // The path from the root to the leaf where (key, recno) belongs.
  std::uint32_t descend(std::string_view key, std::uint32_t recno, std::vector<Step>& path);
  Pos normalize(std::uint32_t leaf, int idx);
  // The most pages a walk can meet: more steps than that is a loop in a damaged file.
  std::uint64_t pageLimit() const;
  [[noreturn]] void corrupt() const;
  int cmpEntries(const Page& a, int i, const Page& b, int j) const;
  // The leaf beside `from`, checked: it must be another leaf that links back to `from` and
  // whose entries continue the order after `lastFull` (the last page with entries met on
  // this walk, updated), so that no walk can go round a loop of damaged links.
  Page& sibling(const Page& from, bool right, const Page*& lastFull);
  void fix(std::vector<Step>& path, std::uint32_t leaf, bool appending);
  bool overflows(const Page& p) const;
  bool underfull(const Page& p) const;
  bool fitsTogether(const Page& a, const Page& b) const;
  void split(Page& p, bool appending, std::uint32_t& newOffset);
  void unlink(Page& p);

  PageStore& store_;
  TreeSpec spec_;
  std::uint32_t root_;
  bool rootChanged_ = false;
  std::uint64_t version_;
};

}  // namespace tav::dbf::index
