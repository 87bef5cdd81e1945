// The installer's two workers end to end with the release of this build: the synthetic kit
// and an installed Tav of release 25.12.010 on C:, an empty drive D:, a registry store of
// the test. Only the message box, the time estimate and the folder picker are scripted;
// the self-tests, the database driver with every step, the program-file installer, the
// registry record and the kit archive are the real ones.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/texts.h"
#include "platform/core/settings.h"
#include "app/release_2601.h"
#include "engine/first_install_sequence.h"
#include "engine/install_services.h"
#include "engine/release.h"
#include "engine/upgrade_sequence.h"
#include "fixtures/builder.h"
#include "platform/core/codepage.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/gui/gui_testing.h"
#include "platform/win/fileops.h"
#include "platform/win/path.h"
#include "platform/win/registry.h"
#include "shell/runwide.h"
#include "support/temp_drive.h"

namespace tav {
namespace {

using namespace tav::literals;
using fixtures::FirmKind;

struct Message {
  std::string kind, title, text;
};

// The real services with the message box, the estimate and the picker scripted; the
// database driver is the real one, counted.
struct Session {
  std::vector<Message> messages;
  int driverCalls = 0;
  std::vector<std::string> picks;

  engine::InstallServices services() {
    engine::InstallServices s = engine::realInstallServices();
    s.messageBox = [this](std::string_view kind, std::string_view title, std::string_view text,
                     const std::vector<std::string>&, std::optional<int>) {
      messages.push_back({std::string(kind), std::string(title), std::string(text)});
      return kind < "4" ? 0 : 1;
    };
    s.showTimeEstimate = [](const std::string&, const std::string&) { return true; };
    s.pickFolder = [this](const std::string&) {
      std::string f = picks.empty() ? std::string() : picks.front();
      if (!picks.empty()) picks.erase(picks.begin());
      return f;
    };
    auto driver = s.upgradeDatabase;
    s.upgradeDatabase = [this, driver](gui::Dialog* d, const std::string& p, const std::string& b,
                                       const std::string& v, engine::ProgressWindow& w) {
      ++driverCalls;
      return driver(d, p, b, v, w);
    };
    return s;
  }
  std::string titles() const {
    std::string t;
    for (const auto& m : messages) t += "[" + m.kind + " " + cp::cp852ToUtf8(m.title) + ": " + cp::cp852ToUtf8(m.text) + "]";
    return t;
  }
};

std::string field(const std::string& table, std::string_view name) {
  auto t = dbf::openTable(table, false, true);
  t->goTop();
  const std::string v = t->eof() ? std::string() : library::rtrim(t->get(name).text());
  t->close();
  return v;
}

std::optional<std::string> registryText(std::string_view key, std::string_view name) {
  win::Registry& reg = win::registry();
  win::HKey k = 0;
  if (reg.openKey(win::HKEY_CURRENT_USER, key, win::KEY_READ, &k) != 0) return std::nullopt;
  unsigned char data[1024];
  std::uint32_t type = 0, len = sizeof data;
  long rc = reg.queryValue(k, name, &type, data, &len);
  reg.closeKey(k);
  if (rc != 0 || type != win::REG_SZ) return std::nullopt;
  std::string s(reinterpret_cast<char*>(data), len);
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

class EndToEnd : public gui::testing::GuiTest {
 protected:
  static void SetUpTestSuite() {
    engine::installRelease(app::release2601());
    c_ = new test::TempDrive('C');
    d_ = new test::TempDrive('D');
    store_ = win::Registry::atFile(c_->host("registry.reg")).release();
    win::setRegistry(store_);
    c_->makeDir("Pulpit");
    c_->makeDir("Menu");
    fixtures::buildKit(c_->win("INSTALATOR\\"));
    fixtures::InstallOptions o;
    o.firms = 7;  // one firm of every kind, the failing one last
    o.records = 40;
    fixtures::buildInstallation(c_->win("TAV\\"), c_->win("TAVDANE\\"), o);
    ASSERT_TRUE(fixtures::recordInstallation(c_->win("TAV\\"), c_->win("TAVDANE\\"), "2026"));
    fixtures::InstallOptions adopted;
    adopted.firms = 5;  // every kind but the folder that is no firm and the failing one
    adopted.records = 40;
    adopted.seed = 2;
    fixtures::buildInstallation(c_->win("STARY\\"), c_->win("STAREDANE\\"), adopted);
  }
  static void TearDownTestSuite() {
    win::setRegistry(nullptr);
    delete store_;
    delete d_;
    delete c_;
  }
  void SetUp() override {
    GuiTest::SetUp();
    // The screen the workers run over; their progress window sits in it.
    gui::Dialog::Options o;
    o.title = "Instalator";
    dlg_ = new gui::Dialog(nullptr, {0, 0}, {800, 600}, o);
    dlg_->show();
    dbf::workspace().closeAll();
    win::setCurrentFolder(c_->win("INSTALATOR\\"));
    auto& r = shell::rw();
    r.wersja_p = "26.01.040";
    r.wersja_b = "026.01.040";
    settings().roczek = "2026";
    r.cPulpit = c_->win("Pulpit\\");
    r.cMenu = c_->win("Menu\\");
  }
  void TearDown() override {
    dbf::workspace().closeAll();
    GuiTest::TearDown();
  }

  static std::string firm(const std::string& data, int n) {
    return data + "firma" + std::to_string(n) + "\\";
  }

  gui::Dialog* dlg_ = nullptr;
  static test::TempDrive* c_;
  static test::TempDrive* d_;
  static win::Registry* store_;
};
test::TempDrive* EndToEnd::c_ = nullptr;
test::TempDrive* EndToEnd::d_ = nullptr;
win::Registry* EndToEnd::store_ = nullptr;

// The upgrade of the installed program, a rerun after the failing firm was mended, and a
// run over the finished database.
TEST_F(EndToEnd, UpgradeReportsTheFailingFirmAndARunAfterItsRepairFinishesTheDatabase) {
  const std::string prog = c_->win("TAV\\"), data = c_->win("TAVDANE\\");
  const auto plans = fixtures::firmPlans(7);
  // A pristine ks_ref of a firm of the same version mends the failing one later.
  ASSERT_EQ(plans[0].kind, FirmKind::Current);
  ASSERT_EQ(plans[6].kind, FirmKind::Failing);
  c_->makeDir("zapas");
  for (const char* f : {"ks_ref.dbf", "ks_ref.fpt"})
    if (c_->has(std::string("TAVDANE/firma1/") + f))
      c_->write(std::string("zapas/") + f, c_->read(std::string("TAVDANE/firma1/") + f));
  // The kit's stand-in program files are those of the installed program: mark the old one.
  c_->write("TAV/tav.exe", "MZ\r\nTav 25.12.010\r\n");

  Session first;
  auto out = engine::upgrade_screen::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), first.services());
  SCOPED_TRACE(first.titles());
  EXPECT_EQ(out.result, "01");
  EXPECT_TRUE(out.koniec);
  EXPECT_EQ(first.driverCalls, 1);
  ASSERT_FALSE(first.messages.empty());
  EXPECT_EQ(first.messages.back().title, "Ostrzeżenie!"_852);
  for (const auto& p : plans) {
    if (p.kind == FirmKind::NotAFirm) continue;
    const std::string v = field(firm(data, p.number) + "wersja.dbf", "baza");
    if (p.kind == FirmKind::Failing) {
      EXPECT_NE(v, "026.01.040") << "firm " << p.number;
    }
    else EXPECT_EQ(v, "026.01.040") << "firm " << p.number << " " << fixtures::kindName(p.kind);
  }
  const std::string report = c_->read("TAVDANE/public/ins_raport.txt");
  EXPECT_NE(report.find("Firma nr: 7 "), std::string::npos) << report;
  EXPECT_NE(report.find("C:\\TAVDANE\\firma7\\ks_ref.dbf"), std::string::npos) << report;
  EXPECT_EQ(report.find("Firma nr: 1 "), std::string::npos) << report;
  EXPECT_NE(c_->read("INSTALATOR/error.log").find("firmy nr: 7."), std::string::npos);

  // The program files, the record with its shortcuts and the kit archive.
  EXPECT_EQ(c_->read("TAV/tav.exe"), c_->read("INSTALATOR/tav.exe"));
  EXPECT_EQ(field(prog + "wersja.dbf", "tav"), "26.01.040");
  EXPECT_EQ(registryText("Software\\Quendris\\Tav\\2026", "Program"), prog);
  EXPECT_EQ(registryText("Software\\Quendris\\Tav\\2026", "Baza"), data);
  EXPECT_EQ(registryText("Software\\Quendris\\Tav\\2026", "Wersja_Programu"), "26.01.040");
  EXPECT_TRUE(c_->has("Pulpit/Tav 2026.lnk"));
  EXPECT_TRUE(c_->has("Menu/Quendris/Tav-2026/Tav-2026.lnk"));
  EXPECT_TRUE(c_->has("TAVDANE/install/26.01.040.zip"));
  EXPECT_TRUE(dbf::workspace().aliases().empty()) << "a table stayed open";

  // Mended: the failing firm gets the table it lacked; the rerun upgrades it.
  for (const char* f : {"ks_ref.dbf", "ks_ref.fpt"})
    if (c_->has(std::string("zapas/") + f))
      c_->write(std::string("TAVDANE/firma7/") + f, c_->read(std::string("zapas/") + f));
  Session second;
  out = engine::upgrade_screen::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), second.services());
  SCOPED_TRACE(second.titles());
  EXPECT_EQ(out.result, "00");
  EXPECT_TRUE(out.koniec);
  EXPECT_EQ(second.driverCalls, 1);
  EXPECT_EQ(field(firm(data, 7) + "wersja.dbf", "baza"), "026.01.040");
  EXPECT_EQ(field(data + "wersja.dbf", "baza"), "026.01.040");
  ASSERT_FALSE(second.messages.empty());
  EXPECT_EQ(second.messages.back().title, "Powodzenie!"_852);

  // Finished: no driver, the program files installed all the same.
  Session third;
  out = engine::upgrade_screen::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), third.services());
  SCOPED_TRACE(third.titles());
  EXPECT_EQ(out.result, "00");
  EXPECT_TRUE(out.koniec);
  EXPECT_EQ(third.driverCalls, 0);
  ASSERT_FALSE(third.messages.empty());
  EXPECT_EQ(third.messages.back().title, "Powodzenie!"_852);
}

// A first installation with a new database, which the upgrade then accepts; and a new
// program folder adopting an older database, which is upgraded.
TEST_F(EndToEnd, FirstInstallationMakesANewDatabaseOrAdoptsAndUpgradesAnOldOne) {
  const std::string prog = d_->win("TAV\\"), data = d_->win("DANE\\");
  Session fresh;
  auto out = engine::first_install::INSTALUJ(dlg_, cp::cp1250ToCp852(prog),
                                              cp::cp1250ToCp852(data), fresh.services());
  SCOPED_TRACE(fresh.titles());
  EXPECT_TRUE(out.koniec);
  EXPECT_EQ(fresh.driverCalls, 0);
  EXPECT_EQ(field(data + "wersja.dbf", "baza"), "026.01.040");
  EXPECT_EQ(d_->read("TAV/tav.exe"), c_->read("INSTALATOR/tav.exe"));
  EXPECT_EQ(field(prog + "baza.dbf", "path"), data);
  EXPECT_TRUE(d_->has("DANE/install/26.01.040.zip"));
  EXPECT_EQ(registryText("Software\\Quendris\\Tav\\2026", "Program"), prog);

  Session upgrade;
  auto up = engine::upgrade_screen::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), upgrade.services());
  SCOPED_TRACE(upgrade.titles());
  EXPECT_EQ(up.result, "00");
  EXPECT_TRUE(up.koniec);
  EXPECT_EQ(upgrade.driverCalls, 0);

  const std::string adoptProg = d_->win("TAV2\\"), old = c_->win("STAREDANE\\");
  Session adopt;
  out = engine::first_install::INSTALUJ(dlg_, cp::cp1250ToCp852(adoptProg),
                                         cp::cp1250ToCp852(old), adopt.services());
  SCOPED_TRACE(adopt.titles());
  EXPECT_EQ(out.result, "00");
  EXPECT_TRUE(out.koniec);
  EXPECT_EQ(adopt.driverCalls, 1);
  EXPECT_EQ(field(old + "wersja.dbf", "baza"), "026.01.040");
  for (const auto& p : fixtures::firmPlans(5)) {
    if (p.kind == FirmKind::NotAFirm) continue;
    EXPECT_EQ(field(firm(old, p.number) + "wersja.dbf", "baza"), "026.01.040") << "firm " << p.number;
  }
  EXPECT_EQ(field(adoptProg + "baza.dbf", "path"), old);
  EXPECT_EQ(d_->read("TAV2/tav.exe"), c_->read("INSTALATOR/tav.exe"));
  EXPECT_TRUE(dbf::workspace().aliases().empty()) << "a table stayed open";
}

}  // namespace
}  // namespace tav
