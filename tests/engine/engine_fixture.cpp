/*
 * Builds a kit and named installations on a temporary drive E:, once per test program, and gives
 * each test a fresh copy of a built database. It also reads tables and host files back as text for
 * comparison. build must run before freshDatabase for the same tag, because the copy is taken from
 * the d_<tag> folder that build makes. drive() makes the drive on first use, and a global test
 * environment deletes it after all tests.
 */
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/core/settings.h"
#include "platform/win/path.h"
#include "platform/dbf/workarea/workspace.h"

namespace fs = std::filesystem;

namespace tav::engine::testing {

namespace {
// Tags built so far in this process. A second build with a known tag returns at once, even when it
// asks for other firms, records or version.
std::set<std::string> built;
bool kitBuilt = false;
test::TempDrive* driveE = nullptr;

// The drive goes when the test program ends.
class DriveEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    delete driveE;
    driveE = nullptr;
  }
};
// Registered during static initialization, so gtest calls TearDown once, after every test, to
// delete the drive that drive() created on first use.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new DriveEnvironment);
}  // namespace

test::TempDrive& EngineFixture::drive() {
  if (!driveE) driveE = new test::TempDrive('E');
  return *driveE;
}

void EngineFixture::build(const std::string& tag, int firms, long records,
                          const std::string& version) {
  if (!kitBuilt) {
    fixtures::buildKit(kit());
    kitBuilt = true;
  }
  if (built.count(tag)) return;
  fixtures::InstallOptions o;
  o.firms = firms;
  o.records = records;
  o.databaseVersion = version;
  fixtures::buildInstallation(program(tag), drive().win("d_" + tag + "\\"), o);
  built.insert(tag);
}

fs::path EngineFixture::host(const std::string& winPath) { return fs::path(*win::hostPath(winPath)); }

std::string EngineFixture::freshDatabase(const std::string& tag, const std::string& name) {
  fs::path from = drive().hostRoot() + "/d_" + tag;
  fs::path to = drive().hostRoot() + "/" + name;
  // Removing the target first keeps an earlier copy under the same name from mixing with the new
  // one.
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
  return drive().win(name + "\\");
}

std::vector<std::string> records(const std::string& winDbf) {
  // With deletedHidden false the loop also visits deleted records, so they can be marked "*".
  ScopedFlag shown(settings().deletedHidden, false);
  std::vector<std::string> out;
  auto t = dbf::openTable(winDbf, false, true);
  for (t->goTop(); !t->eof(); t->skip()) {
    // Each line is the deletion mark followed by "|" and each field. For example, a live record
    // with numeric 5 and logical true gives " |5|T".
    std::string r = t->deleted() ? "*" : " ";
    for (int p = 1; p <= t->fieldCount(); ++p) {
      dbf::Value v = t->get(p);
      std::ostringstream s;
      switch (v.type()) {
        case dbf::Value::Type::Numeric: s << v.number(); break;
        case dbf::Value::Type::Date: s << v.date().dtos(); break;
        case dbf::Value::Type::Logical: s << (v.logicalValue() ? "T" : "F"); break;
        default: s << v.text();
      }
      r += "|" + s.str();
    }
    out.push_back(r);
  }
  t->close();
  return out;
}

dbf::Value firstValue(const std::string& winDbf, std::string_view name) {
  auto t = dbf::openTable(winDbf, false, true);
  t->goTop();
  dbf::Value v = t->get(name);
  t->close();
  return v;
}

std::string readHost(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::map<std::string, std::string> filesBelow(const fs::path& dir) {
  std::map<std::string, std::string> out;
  // A missing folder yields an empty map instead of letting the directory iterator fail.
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = readHost(e.path());
  return out;
}

}  // namespace tav::engine::testing
