#pragma once
// A database of release 25.12 with its firms, built once per test program by the fixture
// builder, copied onto a drive of its own for each test, with the 26.01 templates in its
// str\ (as the database-folder steps leave them) and the program's temp\ folder, and the
// contexts the firm steps take.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/upgrade_context.h"
#include "platform/dbf/table.h"
#include "support/temp_drive.h"

namespace tav::test::firm {

class World {
 public:
  // `records` per firm; firms of every kind (fixtures::firmPlans).
  explicit World(long records = 200, int firms = 1);

  TempDrive drive{'T'};
  const std::string prog = "T:\\prog\\";
  const std::string data = "T:\\baza\\";
  engine::UpgradeContext upgrade;

  std::string firmDir(int n = 1) const { return data + "firma" + std::to_string(n) + "\\"; }
  std::string hostFirm(int n = 1) const { return drive.host("baza/firma" + std::to_string(n)); }
  // The context of firm `n` whose version read before its steps is `firmVersion`.
  engine::FirmContext context(int n = 1, std::string_view firmVersion = "025.12.010");
};

// Host files below a folder: relative path -> bytes.
using Files = std::map<std::string, std::string>;
Files snapshot(const std::string& hostFolder);
void restore(const std::string& hostFolder, const Files& files);
// The names whose bytes differ, or which only one side has.
std::vector<std::string> differences(const Files& a, const Files& b);

// Reading and changing tables through the table layer (deleted records hidden).
struct Rec {
  std::uint32_t recno = 0;
  std::map<std::string, dbf::Value> f;  // lower-case field name -> value
  const dbf::Value& operator[](const std::string& name) const { return f.at(name); }
};
std::vector<Rec> records(const std::string& winDbf);
// Every field name, lower case, in order.
std::vector<std::string> fieldNames(const std::string& winDbf);
// "name:key" of every tag of the table's .cdx, in order.
std::vector<std::string> tagList(const std::string& winDbf);
// Opens the table exclusively and hands it over; written back when `fn` returns.
void edit(const std::string& winDbf, const std::function<void(dbf::Table&)>& fn);
// Empties the table and appends one record per element, set by `fill`.
void rewrite(const std::string& winDbf, int count, const std::function<void(dbf::Table&, int)>& fill);

// Expects python3-dbf and Perl XBase to read every table of the firm folder as the table layer does.
void expectReadersAgree(const std::string& winFolder);

}  // namespace tav::test::firm
