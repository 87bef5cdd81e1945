/*
 * Tests REJESTRY, which records an installed year of the program: the values under the year's
 * product key, an uninstall entry, and shell links on the desktop and in the menu. Each test runs
 * against a registry kept in a file on drive P and a clock fixed at a known local time, so stored
 * dates can be compared exactly. valuesOf reads keys back through the same registry, while lnkinfo
 * or win::readShellLink check the links.
 */
#include "library/install_record.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>

#include "library/workstation.h"
#include "platform/core/codepage.h"
#include "platform/core/services.h"
#include "platform/win/registry.h"
#include "platform/win/shell_link.h"
#include "platform/core/settings.h"
#include "support/command.h"
#include "support/replace_counter.h"
#include "support/temp_drive.h"

namespace tav::library {
namespace {

// A clock standing at 2026-03-07 09:05:02 local time.
class FixedClock : public TimeServices {
 public:
  // scope_ is initialised with this, so the clock serves as the time source while it lives; at is
  // set in the body, before any test code runs.
  FixedClock() : scope_(this) {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 give March 2026; a tm_isdst of -1
    // lets mktime decide daylight saving for that local date.
    t.tm_year = 126;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 2;
    t.tm_isdst = -1;
    at = std::chrono::system_clock::from_time_t(std::mktime(&t));
  }
  std::chrono::system_clock::time_point now() override { return at; }
  std::chrono::system_clock::time_point at;

 private:
  ScopedTimeServices scope_;
};

// One registry value as read back; data keeps the raw bytes, so a string value ends in its zero
// byte and a DWORD is four bytes.
struct Stored {
  std::string name;
  std::uint32_t type;
  std::string data;  // ANSI, with the terminating zero of a string
  bool operator==(const Stored&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Stored& v) {
  // Data is converted from CP1250 to UTF-8 so that failing comparisons show Polish text readably.
  return os << v.name << " (" << v.type << ") " << cp::cp1250ToUtf8(v.data);
}

// Every value of a key, in the store's order; nullopt when the key cannot be opened.
std::optional<std::vector<Stored>> valuesOf(std::string_view path) {
  win::Registry& reg = win::registry();
  win::HKey k = 0;
  if (reg.openKey(win::HKEY_CURRENT_USER, path, win::KEY_READ, &k) != 0) return std::nullopt;
  std::vector<Stored> out;
  for (std::uint32_t i = 0;; ++i) {
    char name[256];
    unsigned char data[1024];
    // The lengths are in-out: they start at the buffer sizes on every pass, enumValue replaces
    // them, and the stored name and data are built from the lengths it gives back.
    std::uint32_t nameLen = sizeof name, dataLen = sizeof data, type = 0;
    // A nonzero result ends the listing, whether at the last value or on an error.
    if (reg.enumValue(k, i, name, &nameLen, &type, data, &dataLen) != 0) break;
    out.push_back({std::string(name, nameLen), type,
                   std::string(reinterpret_cast<char*>(data), dataLen)});
  }
  reg.closeKey(k);
  return out;
}

// sz stores the text with its terminating zero, as a REG_SZ value read back holds it; dword1 is
// the value 1 as four little-endian bytes.
Stored sz(const char* name, const std::string& text) { return {name, win::REG_SZ, text + '\0'}; }
Stored dword1(const char* name) { return {name, win::REG_DWORD, std::string("\1\0\0\0", 4)}; }

// lnkinfo (liblnk-utils) reading a link file: its fields by name.
std::map<std::string, std::string> lnkinfo(const std::string& hostFile) {
  std::map<std::string, std::string> fields;
  // lnkinfo is asked to decode strings as windows-1250; its errors are dropped, so a missing or
  // broken link just yields no fields.
  std::string out = test::runCommand("lnkinfo -c windows-1250 '" + hostFile + "' 2>/dev/null");
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    start = end + 1;
    // Lines without ": " are skipped; keys lose their leading and trailing tabs, so "\tLocal path"
    // becomes "Local path".
    std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    key.erase(0, key.find_first_not_of('\t'));
    key.erase(key.find_last_not_of('\t') + 1);
    fields[key] = line.substr(colon + 2);
  }
  return fields;
}

class InstallRecord : public ::testing::Test {
 protected:
  // drive_ is declared before store_, so it already exists when its host path names the registry
  // file; the scoped registry then points the code under test at that file.
  InstallRecord() : store_(win::Registry::atFile(drive_.host("registry.reg"))),
                    scoped_(store_.get()) {
    drive_.makeDir("Pulpit");
    drive_.makeDir("Menu");
    // The four fields are the program and database versions, stored as Wersja_Programu and
    // Wersja_Bazy, then the desktop and menu folders, each with a trailing backslash.
    run_ = {"26.01.001", "026.01.001", drive_.win("Pulpit\\"), drive_.win("Menu\\")};
    // The network name is cleared before and after each test, since a test that sets it would
    // otherwise change the link arguments of the next.
    settings().nazwa_sieciowa.clear();
    NERKA(false, true);
  }
  ~InstallRecord() override {
    settings().nazwa_sieciowa.clear();
    NERKA(false, true);
  }

  test::TempDrive drive_{'P'};
  FixedClock clock_;
  std::unique_ptr<win::Registry> store_;
  win::ScopedRegistry scoped_;
  InstallationRun run_;
};

TEST_F(InstallRecord, WritesExactlyTheRecordOfTheYearWithOneWriteOfTheStore) {
  // ReplaceCounter counts replacements of the registry file, so every key and value of one run has
  // to reach the store in a single write.
  test::ReplaceCounter writes(drive_.host("registry.reg"));
  REJESTRY("C:\\Tav\\2026\\", "D:\\Dane\\2026\\", "2026", run_);
  EXPECT_EQ(writes.count(), 1);

  // Values are listed in store order: the default value first, then date, year, folders and
  // versions; Data_instalacji is the fixed clock written as year.month.day/hour:minute:second.
  EXPECT_EQ(valuesOf("Software\\Quendris\\Tav\\2026"),
            (std::vector<Stored>{sz("", "Parametry instalacyjne TAV"),
                                 sz("Data_instalacji", "2026.03.07/09:05:02"), sz("Rok", "2026"),
                                 sz("Program", "C:\\Tav\\2026\\"), sz("Baza", "D:\\Dane\\2026\\"),
                                 sz("Wersja_Programu", "26.01.001"),
                                 sz("Wersja_Bazy", "026.01.001")}));
  // InstallDate is the date alone, as 20260307; both uninstall commands name un_tav.exe in the
  // program folder.
  EXPECT_EQ(valuesOf("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TAV2026"),
            (std::vector<Stored>{sz("DisplayName", "Tav wersja 26.01.001"),
                                 sz("DisplayVersion", "26.01.001"), sz("Publisher", "Quendris"),
                                 sz("InstallDate", "20260307"),
                                 sz("InstallLocation", "C:\\Tav\\2026\\"), dword1("NoModify"),
                                 dword1("NoRepair"),
                                 sz("QuietUninstallString", "C:\\Tav\\2026\\un_tav.exe"),
                                 sz("UninstallString", "C:\\Tav\\2026\\un_tav.exe")}));

  if (!test::haveProgram("lnkinfo")) GTEST_SKIP() << "lnkinfo missing";
  for (const char* link : {"Pulpit/Tav 2026.lnk", "Menu/Quendris/Tav-2026/Tav-2026.lnk"}) {
    SCOPED_TRACE(link);
    ASSERT_TRUE(drive_.has(link));
    auto f = lnkinfo(drive_.host(link));
    EXPECT_EQ(f["Local path"], "C:\\Tav\\2026\\tav.exe");
    EXPECT_EQ(f["Working directory"], "C:\\Tav\\2026\\");
    // The description starts with a blank, and with no network name set the links carry no
    // arguments.
    EXPECT_EQ(f["Description"], " Program TAV na rok 2026");
    EXPECT_EQ(f.count("Command line arguments"), 0u);
  }
}

TEST_F(InstallRecord, ARerunRenewsEveryValueAndTheLinksOfAnotherFolder) {
  REJESTRY("C:\\Tav\\2026\\", "D:\\Dane\\2026\\", "2026", run_);
  REJESTRY("C:\\Tav\\2025\\", "D:\\Dane\\2025\\", "2025", run_);  // another year beside it
  // A day later, with a new program version, a network name and other folders, the 2026 record is
  // renewed in place.
  clock_.at += std::chrono::hours(24);
  run_.wersja_p = "26.01.002";
  settings().nazwa_sieciowa = "x y";
  REJESTRY("E:\\Nowy\\", "F:\\Baza\\", "2026", run_);

  auto product = valuesOf("Software\\Quendris\\Tav\\2026");
  ASSERT_TRUE(product);
  // The sizes stay 7 and 9: values are overwritten, not added, and only the date, folders and
  // version change.
  EXPECT_EQ(product->size(), 7u);
  EXPECT_EQ((*product)[1], sz("Data_instalacji", "2026.03.08/09:05:02"));
  EXPECT_EQ((*product)[3], sz("Program", "E:\\Nowy\\"));
  EXPECT_EQ((*product)[4], sz("Baza", "F:\\Baza\\"));
  EXPECT_EQ((*product)[5], sz("Wersja_Programu", "26.01.002"));
  auto uninstall = valuesOf("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TAV2026");
  ASSERT_TRUE(uninstall);
  EXPECT_EQ(uninstall->size(), 9u);
  EXPECT_EQ((*uninstall)[0], sz("DisplayName", "Tav wersja 26.01.002"));
  EXPECT_EQ((*uninstall)[8], sz("UninstallString", "E:\\Nowy\\un_tav.exe"));
  // The 2025 record written between the runs keeps its own folder.
  EXPECT_EQ(valuesOf("Software\\Quendris\\Tav\\2025")->at(3), sz("Program", "C:\\Tav\\2025\\"));

  for (const char* link : {"Pulpit\\Tav 2026.lnk", "Menu\\Quendris\\Tav-2026\\Tav-2026.lnk"}) {
    auto l = win::readShellLink(drive_.win(link));
    ASSERT_TRUE(l) << link;
    EXPECT_EQ(l->target, "E:\\Nowy\\tav.exe") << link;
    // The network name "x y" appears as /N followed by the name in upper case, with the blank
    // turned into an underscore.
    EXPECT_EQ(l->arguments, "/NX_Y") << link;
  }
  EXPECT_EQ(win::readShellLink(drive_.win("Pulpit\\Tav 2025.lnk"))->target, "C:\\Tav\\2025\\tav.exe");
  if (!test::haveProgram("lnkinfo")) return;
  EXPECT_EQ(lnkinfo(drive_.host("Pulpit/Tav 2026.lnk"))["Command line arguments"], "/NX_Y");
}

TEST_F(InstallRecord, ADesktopLinkToTheSameProgramInAnyCaseIsLeftAsItIs) {
  REJESTRY("C:\\Tav\\2026\\", "D:\\Dane\\", "2026", run_);
  const std::string before = drive_.read("Pulpit/Tav 2026.lnk");
  settings().nazwa_sieciowa = "KASA";
  // The same folder written in another case counts as the same program: the desktop link is not
  // rewritten although the network name changed, while the menu link takes /NKASA.
  REJESTRY("c:\\TAV\\2026\\", "D:\\Dane\\", "2026", run_);
  EXPECT_EQ(drive_.read("Pulpit/Tav 2026.lnk"), before);  // stale arguments are kept
  EXPECT_EQ(win::readShellLink(drive_.win("Menu\\Quendris\\Tav-2026\\Tav-2026.lnk"))->arguments,
            "/NKASA");

  // A file that is no link resolves to nothing and is replaced.
  drive_.write("Pulpit/Tav 2026.lnk", "not a link");
  REJESTRY("C:\\Tav\\2026\\", "D:\\Dane\\", "2026", run_);
  EXPECT_EQ(win::readShellLink(drive_.win("Pulpit\\Tav 2026.lnk"))->target, "C:\\Tav\\2026\\tav.exe");
}

TEST_F(InstallRecord, EmptyShellFoldersGiveNoLinks) {
  // Empty folder paths mean no links at all, while the registry record is still written.
  run_.cPulpit.clear();
  run_.cMenu.clear();
  REJESTRY("C:\\Tav\\2026\\", "D:\\Dane\\", "2026", run_);
  EXPECT_TRUE(drive_.names("Pulpit").empty());
  EXPECT_TRUE(drive_.names("Menu").empty());
  EXPECT_TRUE(valuesOf("Software\\Quendris\\Tav\\2026"));
}

TEST_F(InstallRecord, ValuesGoIntoAnExistingSubKeyOfTheYearButNoneIsCreated) {
  win::HKey k = 0;
  // A subkey named like the year, already under the year's key, takes the values and leaves the
  // year's key itself empty; the uninstall key gets no such subkey when none exists.
  ASSERT_EQ(win::registry().createKey(win::HKEY_CURRENT_USER, "Software\\Quendris\\Tav\\2026\\2026",
                                      win::KEY_ALL_ACCESS, &k), 0);
  win::registry().closeKey(k);
  REJESTRY("C:\\Tav\\2026\\", "D:\\Dane\\", "2026", run_);
  EXPECT_EQ(valuesOf("Software\\Quendris\\Tav\\2026\\2026")->size(), 7u);
  EXPECT_TRUE(valuesOf("Software\\Quendris\\Tav\\2026")->empty());
  EXPECT_FALSE(valuesOf("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TAV2026\\TAV2026"));
}

TEST_F(InstallRecord, AStoreThatCannotBeReadIsLeftAsItIs) {
  const std::string broken = "not a registry file";
  // A registry file that cannot be read is not overwritten, and the links are still made.
  drive_.write("registry.reg", broken);
  REJESTRY("C:\\Tav\\2026\\", "D:\\Dane\\", "2026", run_);
  EXPECT_EQ(drive_.read("registry.reg"), broken);
  EXPECT_TRUE(drive_.has("Pulpit/Tav 2026.lnk"));  // the links do not depend on it
}

}  // namespace
}  // namespace tav::library
