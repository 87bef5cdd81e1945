#include "tables/rewrites.h"

#include "tables/add_fields.h"
#include "tables/bulk_copy.h"
#include "tables/fixture.h"
#include "tables/id_convert.h"
#include "tables/restructure.h"

using namespace tav::tables;

namespace tav::test {

namespace {

std::string asId(const std::string& nr) { return idText(std::stod(nr), 0.000001); }

std::vector<dbf::FieldDesc> invoicesWith(std::size_t field, dbf::FieldDesc replacement) {
  auto s = invoiceStructure();
  s[field - 1] = std::move(replacement);
  return s;
}

void nothing(const TempDrive&) {}

}  // namespace

Lines withField(Lines lines, std::size_t k, const std::function<std::string(const std::string&)>& fn) {
  for (auto& l : lines) {
    std::size_t a = 0;
    for (std::size_t i = 0; i < k; ++i) a = l.find('|', a) + 1;
    std::size_t b = l.find('|', a);
    l = l.substr(0, a) + fn(l.substr(a, b - a)) + l.substr(b);
  }
  return lines;
}

std::vector<Rewrite> invoiceRewrites() {
  return {
      {"DODAJ_POLE", nothing,
       [](const TempDrive& d) { return DODAJ_POLE({{"NR_KSEF", 'C', 36, 0}}, {}, d.win("f\\"), "fv.dbf"); },
       [](const TempDrive&, const Lines& b) { return withFieldAppended(shownOnly(b), ""); }, 'N'},
      {"DODAJ_POLA", nothing,
       [](const TempDrive& d) { return DODAJ_POLA(d.win("f\\"), "fv.dbf", {{"PTU1", 'C', 2, 0}}); },
       [](const TempDrive&, const Lines& b) { return withFieldAppended(b, ""); }, 'N'},
      {"ZMIEN_DL_POLA", nothing,
       [](const TempDrive& d) { return ZMIEN_DL_POLA(d.win("f\\"), "fv.dbf", {{2, 60}}); },
       [](const TempDrive&, const Lines& b) { return shownOnly(b); }, 'N'},
      {"ZMIEN_ID", nothing, [](const TempDrive& d) { return ZMIEN_ID(d.win("f\\"), "fv.dbf", {"NR"}); },
       [](const TempDrive&, const Lines& b) { return withField(shownOnly(b), 1, asId); }, 'C'},
      {"ID_PRZEPISZ",
       [](const TempDrive& d) { writeTable(d.win("new\\fv.dbf"), invoicesWith(1, {"NR", 'C', 10, 0}), {}); },
       [](const TempDrive& d) { return ID_PRZEPISZ(d.win("new\\"), d.win("f\\"), d.win("tmp\\"), "fv", {"NR"}); },
       [](const TempDrive&, const Lines& b) { return withField(shownOnly(b), 1, asId); }, 'C'},
      {"PRZEPISZ",
       [](const TempDrive& d) {
         auto s = invoiceStructure();
         s.push_back({"NOWE", 'C', 3, 0});
         writeTable(d.win("new\\fv.dbf"), s, {});
       },
       [](const TempDrive& d) { return PRZEPISZ(d.win("new\\"), d.win("f\\"), "fv.dbf"); },
       [](const TempDrive&, const Lines& b) { return withFieldAppended(shownOnly(b), ""); }, 'N'},
      {"APPENDFROM",
       [](const TempDrive& d) { writeTable(d.win("new\\src.dbf"), invoiceStructure(), invoiceRows(2)); },
       [](const TempDrive& d) { return APPENDFROM(d.win("f\\"), "fv.dbf", d.win("new\\"), "src.dbf"); },
       [](const TempDrive& d, const Lines& b) {
         Lines out = b;
         for (auto& l : out) l[0] = '*';
         for (const auto& l : dumpTable(d.win("new\\src.dbf"))) out.push_back(l);
         return out;
       },
       'N'},
  };
}

}  // namespace tav::test
