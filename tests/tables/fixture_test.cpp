#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_drive.h"
#include "tables/fixture.h"

using namespace tav::test;

namespace {

// An environment variable set for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) previous_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (previous_) ::setenv(name_, previous_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// The host's current folder for the life of the object.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const std::string& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedCurrentFolder() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
  }
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// Where a folder holding modules named as the readers' libraries is put in the readers' way:
// a variable set to the folder (after `prefix`), or without one the current folder.
struct Route {
  const char* where;
  const char* variable;
  const char* prefix;
};

const Route kRoutes[] = {
    {"the tests' temporary folder, where the reader's script is written", "TEST_TMPDIR", ""},
    {"the current folder", nullptr, ""},
    {"PYTHONPATH", "PYTHONPATH", ""},
    {"PERL5LIB", "PERL5LIB", ""},
    {"PERL5OPT", "PERL5OPT", "-I"},
};

}  // namespace

// The readers load their own libraries whatever else lies on the host: a dbf.py or XBase.pm
// elsewhere neither hides a reader nor changes what it reads.
TEST(TableReaders, ModulesOfTheSameNamesOutsideTheReadersLibrariesChangeNothing) {
  TempDrive d;
  writeTable(d.win("faktury.dbf"), invoiceStructure(), invoiceRows(12));
  const std::string table = d.host("faktury.dbf");
  const auto clean = readerDumps(table);
  if (clean.size() < 2) GTEST_SKIP() << "Perl XBase or python3-dbf missing";
  const auto lines = dumpTable(d.win("faktury.dbf"));
  for (const auto& [reader, got] : clean) ASSERT_EQ(got, lines) << reader;

  // Removed with the drive, whatever the outcome.
  TempDrive stray('S');
  stray.write("dbf.py", "raise ImportError('a dbf.py that is not python3-dbf')\n");
  stray.write("XBase.pm", "die \"an XBase.pm that is not Perl XBase\\n\";\n");
  for (const Route& r : kRoutes) {
    SCOPED_TRACE(r.where);
    std::optional<ScopedVariable> variable;
    std::optional<ScopedCurrentFolder> current;
    if (r.variable) variable.emplace(r.variable, r.prefix + stray.hostRoot());
    else current.emplace(stray.hostRoot());
    EXPECT_EQ(readerDumps(table), clean);
  }
}
