/*
 * Writes test tables through the table layer and renders them back as text lines, one per record,
 * so the layer's dump can be compared line for line with what the Perl XBase and python3-dbf
 * scripts print for the same host file. writeTable, structureText, dumpTable, indexTable and
 * expectTagMatchesTable each open the table themselves and close or drop it before returning, so
 * the only order they need is that a table is written before it is read. A reader script is
 * written to a temporary file and run through runCommand, and unescapeLines splits its escaped
 * output back into lines. The invoice structure, rows and tags form one shared fixture that holds
 * every field type.
 */
#include "tables/fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "library/texts.h"
#include "platform/core/codepage.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "support/command.h"

using namespace tav::literals;

namespace tav::test {

namespace {

// Formats one value the way both reader scripts do, so lines from either side can be compared with
// EXPECT_EQ. C loses its trailing blanks, like Perl's s/ +$// and Python's rstrip. M is kept
// whole, an empty date becomes "" and a logical becomes T or F.
std::string render(const dbf::FieldDesc& f, const dbf::Value& v) {
  switch (f.type) {
    case 'C':
      return library::rtrim(v.text());
    case 'M':
      return v.text();
    case 'N': {
      // The number is formatted in a 30-wide field with the field's decimals, and the blanks that
      // pad it on the left are cut, to match the scripts' "%.*f". For KWOTA N(12,2), 62.51 gives
      // "62.51" and -3.76 gives "-3.76".
      std::string s = dbf::formatNumber(v.number(), 30, f.decimals);
      return s.substr(s.find_first_not_of(' '));
    }
    case 'D':
      return v.date().empty() ? "" : v.date().dtos();
    case 'L':
      return v.logicalValue() ? "T" : "F";
    default:
      return v.text();
  }
}

}  // namespace

void writeTable(const std::string& winPath, const std::vector<dbf::FieldDesc>& structure,
                const std::vector<Row>& rows) {
  // The table is created first and then opened again for the appends. Each row becomes a new blank
  // record filled by field number, so a row with fewer values than fields leaves the remaining
  // fields blank.
  dbf::Table::create(winPath, structure);
  auto t = dbf::openTable(winPath, true, false);
  for (const Row& r : rows) {
    // If an append fails, ASSERT_TRUE returns from this function at once and the remaining rows
    // are not written.
    ASSERT_TRUE(t->appendBlank());
    for (std::size_t i = 0; i < r.values.size(); ++i) t->put(static_cast<int>(i) + 1, r.values[i]);
    // The deletion mark is set after the values, on the record just appended.
    if (r.deleted) t->deleteRecord();
  }
  t->close();
}

// Gives one "NAME T length decimals;" entry per field in layout order, for example "LPP C 10
// 0;NAZWA C 20 0;".
std::string structureText(const std::string& winPath) {
  auto t = dbf::openTable(winPath, false, true);
  std::string out;
  for (const auto& f : t->layout().fields())
    out += f.name + " " + f.type + " " + std::to_string(f.length) + " " +
           std::to_string(f.decimals) + ";";
  return out;
}

std::vector<std::string> dumpTable(const std::string& winPath) {
  auto t = dbf::openTable(winPath, false, true);
  std::vector<std::string> out;
  // Records are reached by number, from 1 to lastRec, rather than by goTop and skip, so the lines
  // follow the physical record order and no index order applies.
  for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
    t->goTo(r);
    // The first column is "*" for a deleted record and a blank otherwise, which is the same first
    // column both scripts print.
    std::string line = t->deleted() ? "*" : " ";
    // Fields are numbered from 1, and each one adds "|" followed by its rendered text.
    for (int i = 1; i <= t->fieldCount(); ++i) line += "|" + render(t->field(i), t->get(i));
    out.push_back(line);
  }
  return out;
}

namespace {

// Walks every record in file order, deleted ones included, and renders it as render does.
// Backslash, newline and carriage return are escaped, so a memo holding CRLF still yields one
// output line per record; unescapeLines undoes the escaping.
const char* kPerlScript = R"PERL(
use strict; use XBase;
binmode STDOUT;
my $t = XBase->new(name => $ARGV[0]) or die XBase->errstr;
my @types = $t->field_types; my @dec = $t->field_decimals;
for my $i (0 .. $t->last_record) {
  my ($del, @v) = $t->get_record($i);
  my $line = $del ? "*" : " ";
  for my $k (0 .. $#v) {
    my $x = $v[$k]; my $ty = $types[$k];
    if ($ty eq 'N') { $x = sprintf("%.*f", $dec[$k], defined $x ? $x : 0); }
    elsif ($ty eq 'L') { $x = (defined $x && $x) ? "T" : "F"; }
    elsif ($ty eq 'C') { $x = defined $x ? $x : ""; $x =~ s/ +$//; }
    else { $x = defined $x ? $x : ""; }
    $line .= "|" . $x;
  }
  $line =~ s/\\/\\\\/g; $line =~ s/\n/\\n/g; $line =~ s/\r/\\r/g;
  print $line, "\n";
}
)PERL";

// Renders each record as the Perl script does, with dates as YYYYMMDD. The line is encoded in
// cp852 so its bytes match the CP852 strings the table layer returns.
const char* kPythonScript = R"PY(
import sys, dbf
t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)
out = sys.stdout.buffer
for r in t:
    parts = ['*' if dbf.is_deleted(r) else ' ']
    for n in t.field_names:
        info = t.field_info(n)
        ft = chr(info.field_type) if isinstance(info.field_type, int) else str(info.field_type)
        v = r[n]
        if ft == 'N': s = '%.*f' % (info.decimal, v if v is not None else 0)
        elif ft == 'L': s = 'T' if v else 'F'
        elif ft == 'D': s = v.strftime('%Y%m%d') if v else ''
        elif ft == 'C': s = (v or '').rstrip(' ')
        else: s = v or ''
        parts.append(s)
    line = '|'.join(parts).replace('\\', '\\\\').replace('\n', '\\n').replace('\r', '\\r')
    out.write(line.encode('cp852') + b'\n')
)PY";

// Splits the reader output at each real newline and turns the escaped pairs for newline, carriage
// return and backslash back into single characters. Only text that ends with a newline becomes a
// line, and the scripts end every record with one.
std::vector<std::string> unescapeLines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else if (c == '\\' && i + 1 < text.size()) {
      char n = text[++i];
      // Any other escaped character stands for itself, which is how a doubled backslash becomes
      // one backslash. A backslash at the very end of the text is kept as it is.
      line += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      line += c;
    }
  }
  return out;
}

// Runs a reader script over a host file (`reader` gives the interpreter's command); each test
// process writes its own script file.
std::vector<std::string> runReader(std::string (*reader)(const std::string&), const char* script,
                                   const char* ext, const std::string& hostPath) {
  const std::string path = ::testing::TempDir() + "tav_dump_" + std::to_string(::getpid()) + ext;
  if (FILE* f = std::fopen(path.c_str(), "w")) {
    std::fputs(script, f);
    std::fclose(f);
  }
  // Both paths are single-quoted for the shell, with the script first and the table second; the
  // scripts read the table from their first argument.
  auto lines = unescapeLines(runCommand(reader("'" + path + "' '" + hostPath + "'")));
  // The script file is removed whatever the reader printed.
  std::remove(path.c_str());
  return lines;
}

}  // namespace

std::vector<std::pair<std::string, std::vector<std::string>>> readerDumps(const std::string& hostPath) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  // A reader is used only if its probe, which loads the library with all output discarded, exits
  // with 0. A missing library drops that reader instead of failing the test, so the list can be
  // empty, and then expectReadersAgree checks nothing.
  if (std::system(perlReader("-MXBase -e 1 >/dev/null 2>&1").c_str()) == 0)
    out.emplace_back("Perl XBase", runReader(perlReader, kPerlScript, ".pl", hostPath));
  if (std::system(pythonReader("-c 'import dbf' >/dev/null 2>&1").c_str()) == 0)
    out.emplace_back("python3-dbf", runReader(pythonReader, kPythonScript, ".py", hostPath));
  return out;
}

void expectReadersAgree(const std::string& hostPath, const std::vector<std::string>& lines) {
  // Each reader's lines must equal `lines` exactly, and the reader's name goes into the failure
  // message.
  for (const auto& [reader, got] : readerDumps(hostPath)) EXPECT_EQ(got, lines) << reader;
}

std::vector<dbf::FieldDesc> invoiceStructure() {
  // Seven fields covering C, D, L, M and N, with N both with and without decimals.
  return {{"NR", 'N', 8, 0},     {"NAZWA", 'C', 40, 0}, {"KWOTA", 'N', 12, 2},
          {"DATA", 'D', 8, 0},   {"OK", 'L', 1, 0},     {"UWAGI", 'M', 10, 0},
          {"ID", 'C', 10, 0}};
}

std::vector<Row> invoiceRows(int count) {
  // The _852 literal gives CP852 bytes, one per letter and 27 in all, so the substr below counts
  // letters.
  const std::string polish("Zażółć gęślą jaźń ĄĆĘŁŃÓŚŹŻ"_852);
  std::vector<Row> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) {
    Row r;
    // Worked example for i = 50. The record is not deleted, since 50 % 7 is 1. NAZWA is the first
    // 22 letters plus " 50", KWOTA is 62.51, DATA is 20200323, OK is true, ID is "100050", and the
    // memo is the long one.
    r.deleted = i % 7 == 0;
    std::string memo;
    if (i % 5 == 0) memo = "uwaga " + std::to_string(i);
    // Every 50th memo replaces the every-5th one. It holds the Polish text, 1000 + i % 300 letters
    // x, then CRLF and "koniec".
    if (i % 50 == 0) memo = polish + std::string(1000 + i % 300, 'x') + "\r\nkoniec";
    r.values = {dbf::Value(i),
                dbf::Value(polish.substr(0, static_cast<std::size_t>(i % 28)) + " " + std::to_string(i)),
                dbf::Value((i % 3 == 0 ? -1 : 1) * (i * 1.25 + 0.01)),
                i % 4 == 0 ? dbf::Value(dbf::Date{}) : dbf::Value(dbf::Date::fromYmd(2020, 1 + i % 12, 1 + i % 28)),
                dbf::Value::logical(i % 2 == 0),
                dbf::Value(memo),
                dbf::Value(std::to_string(100000 + i))};
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<dbf::index::TagSpec> invoiceTags() {
  // DOBRE has a third part, the condition OK, so only records with OK true are keyed.
  return {{"NR", "NR"}, {"ID", "ID"}, {"DOBRE", "ID", "OK"}, {"NAZ", "UPPER(NAZWA)"}};
}

void indexTable(const std::string& winPath, const std::vector<dbf::index::TagSpec>& tags) {
  auto t = dbf::openTable(winPath, true, false);
  // Tags are built in list order, which is the order tagNames reports later.
  for (const auto& def : tags) dbf::index::indexOn(*t, def);
  t->close();
}

void expectTagMatchesTable(const std::string& winPath, const std::string& tag, const std::string& field,
                           bool onlyOk) {
  SCOPED_TRACE(tag);
  auto t = dbf::openTable(winPath, false, true);
  std::set<std::uint32_t> expected;
  // The expected set comes from a walk with no order set, so it passes through the same handling
  // of deleted records as the tag walk below.
  for (t->goTop(); !t->eof(); t->skip())
    if (!onlyOk || t->get("OK").logicalValue()) expected.insert(t->recNo());
  t->setOrder(tag);
  std::set<std::uint32_t> seen;
  // previous starts as nil, so the first key is compared with nothing.
  dbf::Value previous;
  for (t->goTop(); !t->eof(); t->skip()) {
    EXPECT_TRUE(seen.insert(t->recNo()).second);
    dbf::Value key = t->get(field);
    if (!previous.isNil()) {
      // Numbers are compared by value and text by its bytes; equal keys are allowed.
      if (key.isNumber()) {
        EXPECT_LE(previous.number(), key.number());
      }
      else EXPECT_LE(previous.text(), key.text());
    }
    previous = key;
  }
  // Comparing the two sets catches both records missing from the tag and records the tag should
  // not hold.
  EXPECT_EQ(seen, expected);
}

std::vector<std::string> shownOnly(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  // A dump line starts with "*" only when its record is deleted.
  for (const auto& l : lines)
    if (l[0] != '*') out.push_back(l);
  return out;
}

std::vector<std::string> workFiles(const std::string& hostFolder) {
  std::vector<std::string> out;
  // Only the folder itself is listed, not its subfolders, and names are returned without their
  // path.
  for (const auto& e : std::filesystem::directory_iterator(hostFolder))
    if (e.path().filename().string()[0] == '~') out.push_back(e.path().filename().string());
  return out;
}

std::vector<std::string> withFieldAppended(std::vector<std::string> lines, const std::string& text) {
  // Every line gets the same text as a new last field.
  for (auto& l : lines) l += "|" + text;
  return lines;
}

}  // namespace tav::test
