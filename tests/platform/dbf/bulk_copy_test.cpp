// Bulk copies (COPY TO, APPEND FROM): a shared source read in windows while another open
// or process changes it, the target's indexes brought up to date after the copy, and the
// number and date coding the copies lean on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/dbf/bytes.h"
#include "platform/dbf/dbf_error.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/file.h"
#include "support/temp_drive.h"

using namespace tav::dbf;
using tav::test::TempDrive;

namespace {

// ID, a generation written twice (GEN and CHK, in one record write) and a memo that names
// its record and generation: a record read whole has GEN == CHK.
const std::vector<FieldDesc> kGenerations{
    {"ID", 'N', 7, 0}, {"GEN", 'C', 10, 0}, {"CHK", 'C', 10, 0}, {"NOTE", 'M', 10, 0}};

std::string memoOf(long id, int gen) { return "r" + std::to_string(id) + "g" + std::to_string(gen) + std::string(gen % 50, 'x') + "."; }

// Writes generation `gen` into the current record of `t` (locked by the caller).
void putGeneration(Table& t, long id, int gen, bool memo) {
  t.put("ID", Value(static_cast<double>(id)));
  t.put("GEN", Value(std::to_string(gen)));
  t.put("CHK", Value(std::to_string(gen)));
  if (memo) t.put("NOTE", Value(memoOf(id, gen)));
}

void makeSource(const std::string& path, long n, const std::function<bool(long)>& memo) {
  Table::create(path, kGenerations);
  auto tb = openTable(path, true, false);
  for (long i = 1; i <= n; ++i) {
    tb->appendBlank();
    putGeneration(*tb, i, 0, memo(i));
  }
  tb->close();
}

std::string trimmed(const std::string& s) {
  const auto e = s.find_last_not_of(' ');
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

// Checks that every record of `path` is whole: GEN == CHK, a memo naming its own record;
// records past `original` may also be blank (appended, not filled yet). Returns the
// generation of each record (-1 for a blank one), from index 1.
std::vector<int> wholeRecords(const std::string& path, long original) {
  auto tb = openTable(path, true, true);
  tav::ScopedFlag shown(tav::settings().deletedHidden, false);
  std::vector<int> gens{0};
  for (tb->goTop(); !tb->eof(); tb->skip()) {
    const long r = static_cast<long>(tb->recNo());
    const long id = static_cast<long>(tb->get("ID").number());
    const std::string gen = trimmed(tb->get("GEN").text());
    const std::string note = tb->get("NOTE").text();
    EXPECT_EQ(gen, trimmed(tb->get("CHK").text())) << "record " << r;
    if (id == 0 && r > original) {
      EXPECT_TRUE(gen.empty() && note.empty()) << "record " << r;
      gens.push_back(-1);
      continue;
    }
    EXPECT_EQ(id, r);
    gens.push_back(std::atoi(gen.c_str()));
    if (note.empty()) continue;
    // The memo may be newer than its record (written in place before the record), never torn.
    const std::string head = "r" + std::to_string(id) + "g";
    const int k = note.rfind(head, 0) == 0 ? std::atoi(note.c_str() + head.size()) : -1;
    EXPECT_EQ(note, memoOf(id, std::max(k, 0))) << "record " << r;
  }
  return gens;
}

// The records of the tag `tag` in order.
std::vector<std::uint32_t> inOrder(Table& t, const char* tag) {
  t.setOrder(tag);
  std::vector<std::uint32_t> out;
  for (t.goTop(); !t.eof(); t.skip()) out.push_back(t.recNo());
  t.setOrder("");
  return out;
}

// What the tag KOD (on KOD), EVEN (on KOD for even ID) and UNI (unique on KOD) must hold,
// worked out from the records: keys are digits, so their order is the byte order.
void expectTags(Table& t) {
  struct Rec {
    std::string kod;
    long id;
    std::uint32_t recno;
  };
  std::vector<Rec> recs;
  t.setOrder("");
  for (t.goTop(); !t.eof(); t.skip())
    recs.push_back({t.get("KOD").text(), static_cast<long>(t.get("ID").number()), t.recNo()});
  std::stable_sort(recs.begin(), recs.end(), [](const Rec& a, const Rec& b) { return a.kod < b.kod; });
  std::vector<std::uint32_t> all, even, uni;
  for (std::size_t i = 0; i < recs.size(); ++i) {
    all.push_back(recs[i].recno);
    if (recs[i].id % 2 == 0) even.push_back(recs[i].recno);
    if (i == 0 || recs[i].kod != recs[i - 1].kod) uni.push_back(recs[i].recno);
  }
  EXPECT_EQ(inOrder(t, "KOD"), all);
  EXPECT_EQ(inOrder(t, "EVEN"), even);
  EXPECT_EQ(inOrder(t, "UNI"), uni);
}

void makeKeyed(const std::string& path, long from, long n, bool indexed) {
  Table::create(path, {{"ID", 'N', 7, 0}, {"KOD", 'C', 6, 0}, {"NOTE", 'M', 10, 0}});
  auto tb = openTable(path, true, false);
  for (long i = from; i < from + n; ++i) {
    tb->appendBlank();
    tb->put("ID", Value(static_cast<double>(i)));
    char kod[16];
    std::snprintf(kod, sizeof kod, "%06ld", (i * 7919) % 997);  // repeats: the unique tag keeps the first
    tb->put("KOD", Value(std::string(kod)));
    if (i % 5 == 0) tb->put("NOTE", Value("n" + std::to_string(i)));
  }
  if (indexed) {
    index::indexOn(*tb, index::TagSpec("KOD", "KOD"));
    index::indexOn(*tb, index::TagSpec("EVEN", "KOD", "ID % 2 = 0"));
    index::indexOn(*tb, index::TagSpec("UNI", "KOD", "", true));
  }
  tb->close();
}

// Points the memo of record `recno` of the table `name` far past the end of its memo file.
void breakMemo(const TempDrive& t, const std::string& name, std::uint32_t recno) {
  std::uint32_t at = 0;
  {
    auto tb = openTable(t.win(name), true, true);
    at = tb->header().headerLength + (recno - 1) * tb->header().recordLength + tb->field(3).offset;
  }
  std::string dbf = t.read(name);
  dbf.replace(at, 10, "    999999");
  t.write(name, dbf);
}

}  // namespace

// Another open changes the shared source while APPEND FROM reads it in windows: records
// of the window being read may come old or new, later windows come new, the record that
// other open appended comes too, a record written past the header's count (an append not
// finished) never does, and a memo written over bytes the memo file held past its last
// memo is read as written, not as those bytes.
TEST(DbfBulkCopy, AppendFromSharedSourceChangedMeanwhile) {
  TempDrive t;
  const std::string src = t.win("src.dbf");
  const long n = 16000;  // several windows
  makeSource(src, n, [](long i) { return i == 1 || i == 3 || i == 5; });
  // Bytes past the memo file's last memo, as a stopped run leaves them: a memo header of
  // 200 bytes that no record points to.
  std::string leftover(4 * 64, 'Z');
  putBe32(leftover.data(), 1);
  putBe32(leftover.data() + 4, 200);
  t.write("src.fpt", t.read("src.fpt") + leftover);

  Table::create(t.win("dst.dbf"), kGenerations);
  auto dst = openTable(t.win("dst.dbf"), true, false);
  auto other = openTable(src, false, false);
  const std::uint32_t headerLength = other->header().headerLength;
  const std::uint32_t recordLength = other->header().recordLength;
  auto rewrite = [&](std::uint32_t r, int gen) {
    other->goTo(r);
    ASSERT_TRUE(other->rlock());
    putGeneration(*other, r, gen, true);
    other->unlock();
  };
  bool changed = false;
  CopyScope scope;
  scope.forCondition = [&](Table& s) {
    if (s.recNo() == 2 && !changed) {
      changed = true;
      rewrite(15000, 1);    // a later window; its memo goes where the leftover bytes are
      rewrite(3, 7);        // this window: a longer memo in new blocks
      rewrite(5, 1);        // this window: a shorter memo over the old one
      EXPECT_TRUE(other->appendBlank());
      putGeneration(*other, n + 1, 1, true);
      other->unlock();
      // Another station's append half done: the record is there, the count is not.
      auto raw = tav::win::File::open(src, tav::win::Access::ReadWrite, tav::win::Share::Shared);
      const std::string half(recordLength, '9');
      raw.writeAt(headerLength + std::uint64_t(n + 1) * recordLength, half.data(), half.size());
    }
    return true;
  };
  dst->appendFrom(src, scope);
  dst->close();
  other->close();

  const std::vector<int> gens = wholeRecords(t.win("dst.dbf"), n);
  ASSERT_EQ(gens.size(), std::size_t(n + 2));
  EXPECT_TRUE(gens[3] == 0 || gens[3] == 7);
  EXPECT_TRUE(gens[5] == 0 || gens[5] == 1);
  EXPECT_EQ(gens[15000], 1);
  EXPECT_EQ(gens[n + 1], 1);
  auto back = openTable(t.win("dst.dbf"), true, true);
  back->goTo(15000);
  EXPECT_EQ(back->get("NOTE").text(), memoOf(15000, 1));
}

// Another process rewrites records and their memos and appends records as fast as it can
// while APPEND FROM copies the shared source again and again: every record copied is whole.
TEST(DbfBulkCopy, AppendFromWhileAnotherProcessWrites) {
  TempDrive t;
  const std::string src = t.win("src.dbf");
  const long n = 8000;
  makeSource(src, n, [](long i) { return i % 4 == 0; });
  int stop[2], ready[2];
  ASSERT_EQ(::pipe(stop), 0);
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(stop[1]);
    ::close(ready[0]);
    ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
    int status = 0;
    try {
      auto w = openTable(src, false, false);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      char x = 'r';
      for (int gen = 1; ::read(stop[0], &x, 1) != 0 && std::chrono::steady_clock::now() < until; ++gen) {
        const std::uint32_t r = static_cast<std::uint32_t>(gen * 7919L % n) + 1;
        w->goTo(r);
        if (w->rlock()) putGeneration(*w, r, gen, r % 4 == 0);
        w->unlock();
        if (gen % 64 == 0 && w->appendBlank()) {
          putGeneration(*w, static_cast<long>(w->recNo()), gen, true);
          w->unlock();
        }
        if (gen == 1) (void)!::write(ready[1], &x, 1);
      }
      w->close();
    } catch (...) {
      status = 1;
    }
    ::_exit(status);
  }
  ::close(stop[0]);
  ::close(ready[1]);
  char x;
  ASSERT_EQ(::read(ready[0], &x, 1), 1);  // the other process is writing
  ::close(ready[0]);
  long changesSeen = 0;
  for (int run = 0; run < 30; ++run) {
    SCOPED_TRACE(run);
    const std::string dst = t.win("dst.dbf");
    Table::create(dst, kGenerations);
    auto tb = openTable(dst, true, false);
    tb->appendFrom(src);
    tb->close();
    const std::vector<int> gens = wholeRecords(dst, n);
    EXPECT_GE(gens.size(), std::size_t(n + 1));
    changesSeen += std::count_if(gens.begin(), gens.end(), [](int g) { return g > 0; });
  }
  ::close(stop[1]);
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(changesSeen, 0);
}

// APPEND FROM into a table with open tags (with a FOR condition, unique): many records
// into few, few into many, a copy stopped half way by a damaged memo, and a FOR condition
// that seeks in the target: the tags hold exactly the records the table holds, and the
// condition finds the records appended before.
TEST(DbfBulkCopy, AppendFromKeepsTheTargetsTags) {
  TempDrive t;
  tav::ScopedFlag shown(tav::settings().deletedHidden, false);
  makeKeyed(t.win("many.dbf"), 1, 3000, false);
  makeKeyed(t.win("bad.dbf"), 1, 3000, false);
  breakMemo(t, "bad.dbf", 1500);
  makeKeyed(t.win("few.dbf"), 90001, 12, false);
  makeKeyed(t.win("fewbad.dbf"), 90001, 12, false);
  breakMemo(t, "fewbad.dbf", 5);
  struct Case {
    const char* what;
    long existing;
    const char* source;
    std::uint32_t expected;
    bool newKeysOnly = false;
  };
  const std::vector<Case> cases = {
      {"many into an empty table", 0, "many.dbf", 3000},
      {"many into few", 20, "many.dbf", 3020},
      {"few into many", 5000, "few.dbf", 5012},
      {"stopped half way", 40, "bad.dbf", 40 + 1500},  // the record read last stays, without its memo
      {"few, stopped", 5000, "fewbad.dbf", 5005},
      {"only keys not in the table yet", 200, "many.dbf", 997, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(t.host("cel.cdx").c_str());
    makeKeyed(t.win("cel.dbf"), 50001, c.existing, true);
    auto tb = openTable(t.win("cel.dbf"), true, false);
    tb->setOrder("KOD");
    CopyScope scope;
    if (c.newKeysOnly) scope.forCondition = [&](Table& s) { return !tb->seek(s.get("KOD")); };
    bool stopped = false;
    try {
      tb->appendFrom(t.win(c.source), scope);
    } catch (const tav::RuntimeError& e) {
      stopped = true;
      EXPECT_EQ(e.genCode, kErrCorruption);
    }
    EXPECT_EQ(stopped, std::string(c.source).find("bad") != std::string::npos);
    ASSERT_EQ(tb->lastRec(), c.expected);
    expectTags(*tb);
    tb->close();
    // As written to the files.
    tb = openTable(t.win("cel.dbf"), true, true);
    expectTags(*tb);
  }
}

// Numeric fields read as strtod reads them (the bits, the sign of zero included), for the
// plain decimals read without it and for everything else; dates written as "%04d%02d%02d".
TEST(DbfBulkCopy, FieldNumbersAndDateTexts) {
  std::vector<std::string> texts = {
      "", "     ", "0", "-0", "  -0.00", "12.50", "  1234567.89", "-.5", "5.", ".", "-", "- 5",
      "+12.5", "1e3", "0x1A", "12.5 3", "1.2.3", "00012", "123456789012345", "1234567890123456",
      "9007199254740993", "0.000000000000001", "  99999999.99", "*******", "12,50", " 12 ",
      std::string(45, ' ') + "5", std::string(30, ' ') + "123456789.5"};
  std::mt19937 rng(7);
  const std::string alphabet = "0123456789 .-+e";
  for (int i = 0; i < 20000; ++i) {
    std::string s(rng() % 24 + 1, ' ');
    for (auto& ch : s) ch = rng() % 3 ? alphabet[rng() % 10] : alphabet[rng() % alphabet.size()];
    texts.push_back(s);
  }
  for (const auto& text : texts) {
    if (text.empty()) continue;
    const FieldDesc f{"N", 'N', static_cast<int>(text.size()), 0, 0};
    std::string buf = text.substr(0, 39);
    const double expected = std::strtod(buf.c_str(), nullptr);
    const double got = decodeField(f, text.data()).number();
    ASSERT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << '"' << text << "\" " << expected << " " << got;
  }
  for (std::int32_t jd : {Date::fromYmd(1, 1, 1).jd, Date::fromYmd(1999, 12, 31).jd, Date::fromYmd(2024, 2, 29).jd,
                          Date::fromYmd(9999, 12, 31).jd, Date::fromYmd(9999, 12, 31).jd + 1, Date::fromYmd(1, 1, 1).jd - 1,
                          Date::fromYmd(1, 1, 1).jd - 400}) {
    int y, m, d;
    Date{jd}.toYmd(y, m, d);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%04d%02d%02d", y, m, d);
    EXPECT_EQ(Date{jd}.dtos(), expected);
  }
  EXPECT_EQ(Date{}.dtos(), "        ");
}
