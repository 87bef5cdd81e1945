// Tables written by the table layer, read back by independent xBase readers from Debian's
// packages: Perl XBase, python3-dbf and pgdbf. Each reader prints one line per record:
// the deletion mark, then the fields separated by tabs (backslash, tab, CR and LF escaped
// as in PostgreSQL's COPY text, which pgdbf writes).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "support/command.h"
#include "support/temp_drive.h"

using namespace tav::dbf;
using namespace tav::literals;
using tav::test::haveProgram;
using tav::test::perlReader;
using tav::test::pythonReader;
using tav::test::runCommand;
using tav::test::TempDrive;

namespace {

// One record as written and as each reader must give it back. The name and memo hold CP852 bytes,
// which expectRows converts to UTF-8 before comparing. A default Date{} is a blank date, expected
// back as empty text. When deleted is set, the record is marked deleted after all its fields are
// written.
struct Row {
  bool deleted;
  std::string name;  // CP852
  double amount;
  double count;
  Date date;
  bool ok;
  std::string memo;  // CP852
};

// writeTable writes fields by position 1 to 6, so this order must match the Row members it takes
// them from.
const std::vector<FieldDesc> kFields = {{"NAZWA", 'C', 40, 0}, {"KWOTA", 'N', 12, 2}, {"ILOSC", 'N', 5, 0},
                                        {"DATA", 'D', 8, 0},   {"OK", 'L', 1, 0},     {"UWAGI", 'M', 10, 0}};

// Both writeTable and expectRows call this, so it must give the same rows on every call.
std::vector<Row> rows() {
  const std::string polish(
      "AĄBCĆDEĘFGHIJKLŁMNŃOÓPQRSŚTUVWXYZŹŻ aąbcćdeęfghijklłmnńoópqrsśtuvwxyzźż"_852);
  std::string several;
  // Six lines, each ending in CR LF, so the memo runs over several blocks and carries CR and LF
  // that the readers must escape.
  for (int i = 0; i < 6; ++i) several += "Wiersz " + std::to_string(i) + " " + polish + "\r\n";
  // Cases: Polish letters in a name and a memo, negative values, a blank date, an empty memo, a
  // leap day, an amount filling the whole width, a deleted record whose memo holds a tab and a
  // backslash, and a record whose memo is rewritten.
  return {
      {false, std::string("ĄĆĘŁŃÓŚŹŻąćęłńóśźż koniec"_852), 1234.56, 7, Date::fromYmd(2026, 1, 15), true,
       std::string("krótka notatka"_852)},
      {false, "ujemna", -1234.56, -7, Date{}, false, ""},
      {false, "jeden blok", 0.5, 0, Date::fromYmd(1999, 12, 31), true, std::string(56, 'x')},
      {false, "kilka blokow", -0.01, 99999, Date::fromYmd(2000, 2, 29), false, several},
      {true, "usuniety", 99999999.99, -9999, Date::fromYmd(2024, 6, 30), true, "z\ttab\\ i ukośnik"},
      {false, "zmieniona", 0, 1, Date::fromYmd(2026, 12, 31), false, std::string("po zmianie ą"_852)},
  };
}

// Writes the rows; the memo of the last row is written three times (long, shorter in
// place, longer appended).
void writeTable(const std::string& path) {
  Table::create(path, kFields);
  auto tb = openTable(path, true, false);
  for (const Row& r : rows()) {
    tb->appendBlank();
    tb->put(1, Value(r.name));
    tb->put(2, Value(r.amount));
    tb->put(3, Value(r.count));
    tb->put(4, Value(r.date));
    tb->put(5, Value::logical(r.ok));
    // Each earlier memo is committed before the next write, so the file goes through three memo
    // states. The final put below must be the only one the readers see.
    if (r.name == "zmieniona") {
      tb->put(6, Value(std::string(150, 'q')));
      tb->commit();
      tb->put(6, Value("krótko"));
      tb->commit();
      tb->put(6, Value(std::string(400, 'w')));
      tb->commit();
    }
    tb->put(6, Value(r.memo));
    if (r.deleted) tb->deleteRecord();
  }
  // Closed before any reader runs, so the table and memo files are complete on disk.
  tb->close();
}



// Reverses COPY text escaping. "\N" (COPY's null) becomes empty. A backslash followed by n, r or t
// becomes LF, CR or tab, and before any other character it stands for that character. For example,
// "a\\tb" becomes a, tab, b, and "\\\\" becomes one backslash.
std::string unescape(const std::string& s) {
  if (s == "\\N") return {};
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the very end is kept as it is.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
  }
  return out;
}

// Splits on LF into records, then on tab into unescaped fields. Empty text gives no records, and a
// trailing LF adds no empty record, because the loop stops once pos reaches the end.
std::vector<std::vector<std::string>> parse(const std::string& text) {
  std::vector<std::vector<std::string>> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    std::vector<std::string> fields;
    std::size_t f = 0;
    for (;;) {
      std::size_t tab = line.find('\t', f);
      // With no tab left, the field runs to the end of the line.
      fields.push_back(unescape(line.substr(f, tab == std::string::npos ? std::string::npos : tab - f)));
      if (tab == std::string::npos) break;
      f = tab + 1;
    }
    out.push_back(fields);
  }
  return out;
}

// Character fields come back padded with spaces to their width of 40, so only trailing spaces are
// cut.
std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Compares a reader's records (UTF-8 texts) with the rows written.
void expectRows(const std::string& reader, const std::vector<std::vector<std::string>>& got, bool withDeleted) {
  SCOPED_TRACE(reader);
  std::vector<Row> want;
  // Readers that leave deleted records out are checked with withDeleted false, so those rows are
  // dropped from the expected list.
  for (const Row& r : rows())
    if (withDeleted || !r.deleted) want.push_back(r);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i + 1));
    const auto& g = got[i];
    const Row& w = want[i];
    // Seven columns: the deletion mark, then the six fields.
    ASSERT_EQ(g.size(), 7u);
    EXPECT_EQ(g[0], w.deleted ? "*" : " ");
    EXPECT_EQ(rtrim(g[1]), tav::cp::cp852ToUtf8(w.name));
    EXPECT_NEAR(std::strtod(g[2].c_str(), nullptr), w.amount, 1e-9);
    EXPECT_NEAR(std::strtod(g[3].c_str(), nullptr), w.count, 1e-9);
    // Hyphens are removed, so "2026-01-15" and "20260115" both compare with dtos.
    std::string date;
    for (char c : g[4])
      if (c != '-') date += c;
    EXPECT_EQ(date, w.date.empty() ? "" : w.date.dtos());
    // Only these spellings count as true; anything else, the empty text included, counts as false.
    const bool ok = g[5] == "1" || g[5] == "t" || g[5] == "True" || g[5] == "T";
    EXPECT_EQ(ok, w.ok) << g[5];
    // Memos are compared exactly, with no trimming.
    EXPECT_EQ(g[6], tav::cp::cp852ToUtf8(w.memo));
  }
}

// Each record, deleted ones included, is printed with its mark. esc turns undef into empty text
// and escapes the backslash before tab, LF and CR, so the escapes it adds are not escaped again.
const char* kPerl = R"(use strict; use warnings; use XBase;
my $t = XBase->new($ARGV[0]) or die XBase->errstr;
sub esc { my $v = shift; $v = '' unless defined $v; $v =~ s/\\/\\\\/g; $v =~ s/\t/\\t/g; $v =~ s/\n/\\n/g; $v =~ s/\r/\\r/g; return $v; }
for my $i (0 .. $t->last_record) {
  my ($del, @f) = $t->get_record($i);
  print join("\t", ($del ? '*' : ' '), map { esc($_) } @f), "\n";
}
)";

// Writes UTF-8, prints booleans as T or F, dates as YYYYMMDD and None as empty, and joins records
// with LF without a final one.
const char* kPython = R"(import sys, dbf
sys.stdout.reconfigure(encoding='utf-8')
def esc(v):
    if v is None: return ''
    if isinstance(v, bool): return 'T' if v else 'F'
    if hasattr(v, 'strftime'): return v.strftime('%Y%m%d')
    v = str(v)
    return v.replace('\\', '\\\\').replace('\t', '\\t').replace('\n', '\\n').replace('\r', '\\r')
t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)
lines = []
for r in t:
    lines.append('\t'.join(['*' if dbf.is_deleted(r) else ' '] + [esc(v) for v in r]))
sys.stdout.write('\n'.join(lines))
)";

}  // namespace

TEST(DbfOracles, PerlXBaseReadsWhatTheTableLayerWrites) {
  if (std::system(perlReader("-MXBase -e1 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "Perl XBase missing";
  TempDrive t;
  // t.win names the file for the table layer, and t.host names the same file for the reader.
  writeTable(t.win("oracle.dbf"));
  t.write("dump.pl", kPerl);
  // The whole output is converted from CP852 to UTF-8, because expectRows compares UTF-8 texts.
  std::string out = tav::cp::cp852ToUtf8(runCommand(perlReader(t.host("dump.pl") + " " + t.host("oracle.dbf"))));
  if (!out.empty() && out.back() == '\n') out.pop_back();
  expectRows("Perl XBase", parse(out), true);
}

TEST(DbfOracles, Python3DbfReadsWhatTheTableLayerWrites) {
  if (std::system(pythonReader("-c 'import dbf' 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "python3-dbf missing";
  TempDrive t;
  writeTable(t.win("oracle.dbf"));
  t.write("dump.py", kPython);
  // This output is already UTF-8, so it is parsed as it stands.
  expectRows("python3-dbf", parse(runCommand(pythonReader(t.host("dump.py") + " " + t.host("oracle.dbf")))), true);
}

TEST(DbfOracles, PgdbfReadsWhatTheTableLayerWrites) {
  if (!haveProgram("pgdbf")) GTEST_SKIP() << "pgdbf missing";
  TempDrive t;
  writeTable(t.win("oracle.dbf"));
  // The memo file written next to the table is passed with -m. Stderr is merged so any error text
  // shows in the failure messages.
  const std::string out =
      runCommand("pgdbf -s cp852 -m " + t.host("oracle.fpt") + " " + t.host("oracle.dbf") + " 2>&1");
  // The rows lie between the line ending in "FROM STDIN" and the "\." terminator. 11 is the length
  // of "FROM STDIN\n".
  const std::size_t start = out.find("FROM STDIN\n");
  const std::size_t end = out.find("\n\\.");
  ASSERT_NE(start, std::string::npos) << out;
  ASSERT_NE(end, std::string::npos) << out;
  auto records = parse(out.substr(start + 11, end - start - 11));
  // pgdbf's rows have no mark column, so a blank mark is put in front of each to match the layout
  // expectRows checks.
  for (auto& r : records) r.insert(r.begin(), " ");  // pgdbf leaves deleted records out
  expectRows("pgdbf", records, false);
}
