// Tables written by real xBase programs (Visual FoxPro with an FPT memo, dBase III, a file
// whose header terminator was altered) read with the same values as Perl XBase reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/settings.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/path.h"
#include "support/command.h"

using namespace tav::dbf;
using tav::test::perlReader;
using tav::test::runCommand;

namespace {

// The samples of the shared folder that the build names.
const std::string kSamples = std::string(TAV_SHARED_DIR) + "/formats/samples";


// Perl's view: one line per record, the deletion flag and the fields separated by \x1F.
std::vector<std::vector<std::string>> perlRecords(const std::string& file) {
  // Each record is printed as a deletion flag of 1 or 0 followed by its fields, joined by 0x1F and
  // ended by 0x1E, with undefined values printed as empty. Tabs and line breaks inside values
  // therefore split nothing. Anything after the last 0x1E is ignored.
  const std::string script =
      "use XBase; my $t = XBase->new($ARGV[0]) or die; for my $i (0..$t->last_record) {"
      " my ($d, @f) = $t->get_record($i); print join(\"\\x1F\", $d ? 1 : 0, map { defined $_ ? $_ : q{} } @f),"
      " \"\\x1E\"; }";
  const std::string out = runCommand(perlReader("-e '" + script + "' " + file));
  std::vector<std::vector<std::string>> records;
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t end = out.find('\x1E', pos);
    if (end == std::string::npos) break;
    std::vector<std::string> f;
    std::size_t a = pos;
    for (;;) {
      std::size_t b = out.find('\x1F', a);
      // A separator past the record's end belongs to the next record, so the last field runs to
      // the end.
      if (b == std::string::npos || b > end) {
        f.push_back(out.substr(a, end - a));
        break;
      }
      f.push_back(out.substr(a, b - a));
      a = b + 1;
    }
    records.push_back(f);
    pos = end + 1;
  }
  return records;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Maps drive S to the sample folder while the object lives, and maps S back to what driveRoot
// returned before, or to empty text if it returned nothing.
class SampleDrive {
 public:
  SampleDrive() : previous_(tav::win::driveRoot('S').value_or("")) { tav::win::mapDrive('S', kSamples); }
  ~SampleDrive() { tav::win::mapDrive('S', previous_); }

 private:
  std::string previous_;
};

}  // namespace

TEST(DbfSamples, ReadAsPerlXBaseReadsThem) {
  if (!std::filesystem::exists(kSamples + "/afox5.dbf")) GTEST_SKIP() << "samples missing";
  if (std::system(perlReader("-MXBase -e1 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "Perl XBase missing";
  SampleDrive drive;
  struct Case {
    const char* file;
    std::uint32_t records;
    int fields;
  };
  // Expected record and field counts for each sample.
  for (const Case& c : {Case{"afox5.dbf", 2, 5}, Case{"rooms.dbf", 42, 2}, Case{"ntx-char.dbf", 68, 1}}) {
    SCOPED_TRACE(c.file);
    auto tb = openTable(std::string("S:\\") + c.file, false, true);
    ASSERT_EQ(tb->lastRec(), c.records);
    ASSERT_EQ(tb->fieldCount(), c.fields);
    const auto perl = perlRecords(kSamples + "/" + c.file);
    ASSERT_EQ(perl.size(), c.records);
    // Deleted records are shown, so the walk visits every record, as Perl lists them all.
    tav::ScopedFlag shown(tav::settings().deletedHidden, false);
    std::size_t i = 0;
    for (tb->goTop(); !tb->eof(); tb->skip(), ++i) {
      const auto& p = perl[i];
      // One more than the field count, for the deletion flag.
      ASSERT_EQ(p.size(), static_cast<std::size_t>(c.fields) + 1);
      EXPECT_EQ(p[0], tb->deleted() ? "1" : "0");
      for (int f = 1; f <= c.fields; ++f) {
        const Value v = tb->get(f);
        SCOPED_TRACE(tb->field(f).name + " of record " + std::to_string(tb->recNo()));
        // Numbers are compared as doubles against strtod of Perl's text. All other values are
        // compared as text, with trailing spaces cut on both sides.
        if (v.isNumber()) {
          EXPECT_DOUBLE_EQ(v.number(), std::strtod(p[f].c_str(), nullptr));
        } else {
          EXPECT_EQ(trimmed(v.text()), trimmed(p[f]));
        }
      }
    }
    // The walk must have covered every record.
    EXPECT_EQ(i, c.records);
  }
  // Memo texts of the first and second records, read again on a fresh open of the table.
  auto fox = openTable("S:\\afox5.dbf", false, true);
  EXPECT_EQ(fox->get("MESSAGE").text(), "first mess.");
  fox->skip();
  EXPECT_EQ(fox->get("DESC").text(), "second desc.");
}
