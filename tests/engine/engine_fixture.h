#pragma once
// The fixture of the driver tests: the synthetic kit and an installation of release 25.12.010
// with three firms, built once per test program on drive E:, and a fresh copy of the database
// for each test. The kit folder is the installer's current folder.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixtures/builder.h"
#include "library/texts.h"
#include "platform/dbf/table.h"
#include "support/temp_drive.h"

namespace tav::engine::testing {

class EngineFixture {
 public:
  // Builds the kit and the installation of `firms` firms with the database at `version`
  // under the name `tag` (once per tag).
  static void build(const std::string& tag, int firms, long records,
                    const std::string& version = std::string(fixtures::kOldDatabaseVersion));
  static test::TempDrive& drive();
  static std::string kit() { return drive().win("kit\\"); }
  static std::string program(const std::string& tag) { return drive().win("p_" + tag + "\\"); }
  // A fresh copy of the built database `tag` as database folder `name`.
  static std::string freshDatabase(const std::string& tag, const std::string& name);
  static std::filesystem::path host(const std::string& winPath);
};

// Every record of a table (deleted ones included, marked "*") as text, field by field.
std::vector<std::string> records(const std::string& winDbf);
// The field `name` of the first record.
dbf::Value firstValue(const std::string& winDbf, std::string_view name);
// Every file below a folder with its bytes (relative host paths).
std::map<std::string, std::string> filesBelow(const std::filesystem::path& dir);
std::string readHost(const std::filesystem::path& p);
using library::trim;

}  // namespace tav::engine::testing
