// The bytes of the upgrade's reports and of the error description.
#include "engine/reports.h"

#include <gtest/gtest.h>

#include "platform/core/codepage.h"

namespace tav::engine {
namespace {

using namespace tav::literals;

// Builds the dash underlines. The database report uses 48 dashes under its title, 78 after an
// error description and 46 under the list of changed firms; the firm report uses 50 under its
// title.
std::string dashes(int n) { return std::string(n, '-'); }

// The eleven field lines of a runtime error as the table layer raises it for a missing table.
RuntimeError missingTable() {
  // The constructor arguments show up in kFields as description, operation, filename, genCode 21,
  // osCode 2 and subSystem. Severity 2 is not passed here: it appears the same way in the error
  // built from a description alone.
  RuntimeError e("File cannot be opened", "DbUseArea", "E:\\d\\firma5\\ks_ref.dbf", 21, 2, "DBFCDX");
  e.subCode = 1001;
  // Each argument is printed as "( n) typ=X: value" under the Argumenty line, numbered from 1. An
  // error without arguments prints " NIL" on that line instead.
  e.args = std::vector<ErrorArg>{{'C', "E:\\d\\firma5\\ks_ref.dbf"}, {'L', ".T."}, {'O', "DbfTable"}};
  return e;
}

// Eleven field lines, each ending in CRLF, with labels padded to a value column 20 characters in.
// Cargo always prints NIL here.
const std::string kFields =
    "canDefault        : .F.\r\ncanSubstitute     : .F.\r\ndescription       : File cannot be opened\r\n"
    "filename          : E:\\d\\firma5\\ks_ref.dbf\r\ncargo             : NIL\r\n"
    "genCode           : 21\r\noperation         : DbUseArea\r\nosCode            : 2\r\n"
    "severity          : 2\r\nsubCode           : 1001\r\nsubSystem         : DBFCDX\r\n";

TEST(Reports, BytesOfEachCase) {
  const std::string stamp = "(2026.01.15/09:05)";
  // The firm lines are CP852 text ending in ';'. The expected bytes show them recoded to CP1250 in
  // the report.
  const std::string firm5("Firma nr: 5 Błąd podczas instalacji:;"_852);
  const std::string firm7("Firma nr: 7 Błąd podczas instalacji:;"_852);
  // An error given only a description shows the defaults in the second case: genCode, osCode and
  // subCode 0, an empty filename and operation, severity 2, and subSystem BASE.
  RuntimeError noArgs{std::string("Brak pliku"_852)};
  struct Case {
    const char* what;
    std::vector<std::string> errors, tlist;
    std::string bytes;
  } cases[] = {
      {"one failed firm with its error",
       {firm5 + ERR_PIS(missingTable())},
       {},
       stamp + "  Raport z instalacji wersji: 26.01.040\r\n" + dashes(48) + "\r\n" +
           cp::utf8ToCp1250("Firma nr: 5 Błąd podczas instalacji:") + "\r\n\r\n" +
           "Argumenty         : \r\n( 1) typ=C: E:\\d\\firma5\\ks_ref.dbf\r\n( 2) typ=L: .T.\r\n"
           "( 3) typ=O: DbfTable\r\n" + kFields + dashes(78) + "\r\n"},
      {"two failed firms: only the first described, an error without arguments",
       {firm5 + ERR_PIS(noArgs), firm7},
       {},
       stamp + "  Raport z instalacji wersji: 26.01.040\r\n" + dashes(48) + "\r\n" +
           cp::utf8ToCp1250("Firma nr: 5 Błąd podczas instalacji:") + "\r\n\r\nArgumenty         :  NIL"
           "\r\ncanDefault        : .F.\r\ncanSubstitute     : .F.\r\n" +
           cp::utf8ToCp1250("description       : Brak pliku") +
           "\r\nfilename          : \r\ncargo             : NIL\r\ngenCode           : 0\r\n"
           "operation         : \r\nosCode            : 0\r\nseverity          : 2\r\n"
           "subCode           : 0\r\nsubSystem         : BASE\r\n" + dashes(78) + "\r\n\r\n" +
           cp::utf8ToCp1250("Firma nr: 7 Błąd podczas instalacji:") + "\r\n"},
      {"failures and changed firms",
       {firm7},
       {"E:\\d\\firma1\\"},
       stamp + "  Raport z instalacji wersji: 26.01.040\r\n" + dashes(48) + "\r\n" +
           cp::utf8ToCp1250("Firma nr: 7 Błąd podczas instalacji:") +
           "\r\n\r\n\r\nLista firm w ktorych dokonano istotnych zmian:\r\n" + dashes(46) +
           "\r\nFirma: E:\\d\\firma1\\\r\n"},
      {"changed firms only: no stamp, no title",
       {},
       {"E:\\d\\firma1\\", "E:\\d\\firma2\\"},
       "\r\nLista firm w ktorych dokonano istotnych zmian:\r\n" + dashes(46) +
           "\r\nFirma: E:\\d\\firma1\\\r\nFirma: E:\\d\\firma2\\\r\n"},
      {"nothing to report", {}, {}, ""},
  };
  // The stamp and the version title appear only when there are errors. Changed firms alone give
  // just the list, and no errors and no firms give an empty string.
  for (const Case& c : cases)
    EXPECT_EQ(databaseReport(c.errors, c.tlist, "26.01.040", stamp), c.bytes) << c.what;

  // Lines are joined with CRLF and no CRLF follows the last one. The ';' inside a line is kept as
  // it is. CP852 text comes out as CP1250.
  EXPECT_EQ(firmReport({"Zmieniono 3 faktury;x", std::string("ąę"_852)}, stamp),
            stamp + "     Raport z przetwarzania danych\r\n" + dashes(50) +
                "\r\nZmieniono 3 faktury;x\r\n" + cp::utf8ToCp1250("ąę"));
  // With no lines there is no title either, only an empty string.
  EXPECT_EQ(firmReport({}, stamp), "");
}

}  // namespace
}  // namespace tav::engine
