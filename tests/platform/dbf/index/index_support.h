#pragma once
// Helpers of the index tests: records held in memory, the independent readers (Perl XBase
// and the structure checker under tests/oracles) and a sort computed apart from the table layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dbf/field.h"
#include "platform/dbf/index/record_source.h"
#include "support/command.h"

namespace tav::test::ix {

// A table held in memory: records as stored (deletion byte first).
class MemorySource : public dbf::index::RecordSource {
 public:
  explicit MemorySource(std::vector<dbf::FieldDesc> fields) : layout_(std::move(fields)) {}
  const dbf::Layout& layout() const override { return layout_; }
  std::uint32_t recordCount() override { return static_cast<std::uint32_t>(records.size()); }
  const char* record(std::uint32_t recno) override { return records.at(recno - 1).data(); }

  // Appends a blank record and returns its number.
  std::uint32_t append() {
    records.emplace_back(layout_.recordLength(), ' ');
    return recordCount();
  }
  void put(std::uint32_t recno, const char* field, const dbf::Value& v) {
    dbf::encodeField(layout_.field(layout_.find(field)), records.at(recno - 1).data(), v);
  }
  std::string& raw(std::uint32_t recno) { return records.at(recno - 1); }

  std::vector<std::string> records;

 private:
  dbf::Layout layout_;
};

using test::CommandResult;
using test::perlReader;
using test::pythonReader;
using test::runWithStatus;

inline std::string oracleDir() { return std::string(TAV_SOURCE_DIR) + "/tests/oracles/"; }

// Perl XBase: the tag names of a CDX file (in its directory order).
inline std::vector<std::string> perlTags(const std::string& hostFile) {
  CommandResult r = runWithStatus(perlReader(oracleDir() + "xbase_index_dump.pl '" + hostFile + "'"));
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> tags;
  std::size_t at = 0;
  while (at < r.out.size()) {
    std::size_t e = r.out.find('\n', at);
    if (e == std::string::npos) e = r.out.size();
    if (e > at) tags.push_back(r.out.substr(at, e - at));
    at = e + 1;
  }
  return tags;
}

// One tag as Perl XBase reads it: the header line and the (recno, key) pairs in index order.
struct PerlTag {
  std::string header;
  std::vector<std::pair<std::uint32_t, std::string>> entries;
};

// A "recno<TAB>key" line of the reader.
inline void addEntry(PerlTag& t, const std::string& line) {
  std::size_t tab = line.find('\t');
  if (tab != std::string::npos)
    t.entries.emplace_back(static_cast<std::uint32_t>(std::stoul(line.substr(0, tab))), line.substr(tab + 1));
}

// `tag` "-" reads an NTX file. Keys come as Perl prints them: texts with the blanks that the
// trail count did not take, numbers as Perl numbers, dates as YYYYMMDD.
inline PerlTag perlDump(const std::string& hostFile, const std::string& tag, char type = 'C') {
  CommandResult r = runWithStatus(perlReader(oracleDir() + "xbase_index_dump.pl '" + hostFile + "' '" + tag +
                                             "' " + std::string(1, type)));
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
  PerlTag t;
  std::size_t at = 0;
  while (at < r.out.size()) {
    std::size_t e = r.out.find('\n', at);
    if (e == std::string::npos) e = r.out.size();
    std::string line = r.out.substr(at, e - at);
    at = e + 1;
    if (line.rfind("# ", 0) == 0) t.header = line;
    else addEntry(t, line);
  }
  return t;
}

// Every tag of every file, in one run of Perl: file -> tag -> its header and entries.
inline std::map<std::string, std::map<std::string, PerlTag>> perlDumpAll(const std::vector<std::string>& hostFiles) {
  std::map<std::string, std::map<std::string, PerlTag>> all;
  if (hostFiles.empty()) return all;
  std::string cmd = perlReader(oracleDir() + "xbase_index_dump.pl --all");
  for (const auto& f : hostFiles) cmd += " '" + f + "'";
  CommandResult r = runWithStatus(cmd);
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
  std::string file;
  PerlTag* tag = nullptr;
  std::size_t at = 0;
  while (at < r.out.size()) {
    std::size_t e = r.out.find('\n', at);
    if (e == std::string::npos) e = r.out.size();
    std::string line = r.out.substr(at, e - at);
    at = e + 1;
    if (line.rfind("## ", 0) == 0) {
      file = line.substr(3);
      tag = nullptr;
    } else if (line.rfind("# tag=", 0) == 0) {
      std::string name = line.substr(6, line.find(' ', 6) - 6);
      tag = &all[file][name];
      tag->header = line;
    } else if (tag) {
      addEntry(*tag, line);
    }
  }
  return all;
}

// The structure checker: its exit status and report ("TAG keys=N levels=L entry=B" per
// tag, "FAULT ..." per fault). `types` holds "TAG=N" words for numeric and date tags.
inline CommandResult checkStructure(const std::string& hostFile, const std::string& types = {}) {
  return runWithStatus(pythonReader(oracleDir() + "cdx_check.py '" + hostFile + "' " + types));
}

// The value of "name=" in the checker's line of a tag, or -1.
inline int checkerFigure(const std::string& report, const std::string& tag, const std::string& name) {
  std::size_t at = report.find(tag + " keys=");
  if (at == std::string::npos) return -1;
  std::size_t e = report.find('\n', at);
  std::string line = report.substr(at, e - at);
  std::size_t f = line.find(" " + name + "=");
  return f == std::string::npos ? -1 : std::stoi(line.substr(f + name.size() + 2));
}

inline std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// The Polish collation held as data, apart from the table layer: bytes 0..64 first, then the
// letters of this alphabet (CP852), then the other bytes in byte order.
inline std::array<unsigned char, 256> polishWeights() {
  static const unsigned char kAlphabet[] = {
      'A', 0xA4, 'B', 'C', 0x8F, 'D', 'E', 0xA8, 'F', 'G', 'H', 'I', 'J', 'K', 'L', 0x9D, 'M', 'N',
      0xE3, 'O', 0xE0, 'P', 'Q', 'R', 'S', 0x97, 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', 0x8D, 0xBD,
      'a', 0xA5, 'b', 'c', 0x86, 'd', 'e', 0xA9, 'f', 'g', 'h', 'i', 'j', 'k', 'l', 0x88, 'm', 'n',
      0xE4, 'o', 0xA2, 'p', 'q', 'r', 's', 0x98, 't', 'u', 'v', 'w', 'x', 'y', 'z', 0xAB, 0xBE};
  std::array<int, 256> w;
  w.fill(-1);
  for (int b = 0; b < 65; ++b) w[b] = b;
  int next = 65;
  for (unsigned char c : kAlphabet) w[c] = next++;
  for (int b = 65; b < 256; ++b)
    if (w[b] < 0) w[b] = next++;
  std::array<unsigned char, 256> out{};
  for (int b = 0; b < 256; ++b) out[b] = static_cast<unsigned char>(w[b]);
  return out;
}

// Sorts (recno, key) pairs as an ascending tag orders them: text keys by the weights, ties
// by record number.
inline void sortEntries(std::vector<std::pair<std::uint32_t, std::string>>& v, bool text) {
  static const auto w = polishWeights();
  auto weigh = [&](const std::string& s) {
    std::string r(s);
    if (text)
      for (auto& c : r) c = static_cast<char>(w[static_cast<unsigned char>(c)]);
    return r;
  };
  std::vector<std::pair<std::string, std::uint32_t>> keyed;
  for (auto& [r, k] : v) keyed.emplace_back(weigh(k), r);
  std::vector<std::size_t> idx(v.size());
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  std::sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return keyed[a] < keyed[b]; });
  std::vector<std::pair<std::uint32_t, std::string>> out;
  for (auto i : idx) out.push_back(v[i]);
  v.swap(out);
}

}  // namespace tav::test::ix
