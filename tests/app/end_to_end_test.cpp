// The installer's two workers end to end with the release of this build as main() installs
// it: the synthetic kit and an installed Tav of release 25.12.010 on C:, an empty drive D:, a
// registry store of the test. Only the message box, the time estimate and the folder picker
// are scripted; the self-tests, the database driver with every step, the progress frame, the
// program-file installer, the registry record and the kit archive are the real ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "library/exchange_log.h"
#include "library/fileops.h"
#include "library/texts.h"
#include "platform/core/services.h"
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
#include "platform/gui/events.h"
#include "platform/gui/gui_testing.h"
#include "platform/win/fileops.h"
#include "platform/win/path.h"
#include "platform/win/registry.h"
#include "platform/win/testhooks.h"
#include "platform/dbf/index/cdx.h"
#include "platform/dbf/index/table_index.h"
#include "shell/licznik.h"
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
  // The progress frame as the driver left it (its last steps are the shared ones).
  struct Frame {
    std::string caption;  // UTF-8
    double count = 0, total = 0;
  };
  std::optional<Frame> frameAfterDriver;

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
      std::string result = driver(d, p, b, v, w);
      const shell::LicznikState frame = shell::licznikState();
      if (frame.frame) frameAfterDriver = Frame{cp::cp852ToUtf8(frame.frame->caption()), frame.count, frame.max};
      return result;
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

 public:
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
  // From the kit's version the shared steps are the index rebuild alone, shown in the frame:
  // 18 steps against a total of 15.
  ASSERT_TRUE(second.frameAfterDriver);
  EXPECT_EQ(second.frameAfterDriver->caption, "Tworzenie indeksów...");
  EXPECT_EQ(second.frameAfterDriver->count, 18);
  EXPECT_EQ(second.frameAfterDriver->total, 15);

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

std::vector<std::string> tagsOf(const std::string& table) {
  auto t = dbf::openTable(table, false, true);
  auto* cdx = dbf::index::structuralIndex(*t);
  std::vector<std::string> names = cdx ? cdx->tagNames() : std::vector<std::string>{};
  t->close();
  return names;
}

// The KSeF invoices of a firm, by lpp, with the totals the conversion fills and the sums of
// their lines (deleted records left out).
struct Invoice {
  bool sale = false;
  bool fillable = false;  // neither margin nor correction, a positive gross amount, not
                          // exempt (step 030 gives an exempt invoice its exempt totals)
  bool empty = false;     // no totals
  double net = 0, vat = 0, gross = 0, brutto = 0;  // the totals n/v/b (n_eur/v_eur/b_eur)
  double lineNet = 0, lineVat = 0;
};
std::map<std::string, Invoice> invoices(const std::string& firmDir) {
  std::map<std::string, Invoice> out;
  const bool vatPayer = library::upper852(library::trim(field(firmDir + "firma.dbf", "vt"))) == "T";
  for (const bool sale : {true, false}) {
    const std::string prefix = sale ? "s" : "z";
    auto inv = dbf::openTable(firmDir + (sale ? "ksef_bs.dbf" : "ksef_bz.dbf"), false, true);
    for (inv->goTop(); !inv->eof(); inv->skip()) {
      if (inv->deleted()) continue;
      Invoice& i = out[prefix + inv->get("lpp").text()];
      i.sale = sale;
      i.brutto = inv->get("brutto").number();
      const bool exempt = inv->get("all_zw").text() == "T" || (sale && !vatPayer);
      i.fillable = inv->get("is_marza").text() != "T" && !exempt &&
                   inv->get("typ_fak").text().find("KOR") == std::string::npos && i.brutto > 0.000001;
      i.net = inv->get(sale ? "n" : "n_eur").number();
      i.vat = inv->get(sale ? "v" : "v_eur").number();
      i.gross = inv->get(sale ? "b" : "b_eur").number();
      double totals = std::fabs(i.net);
      for (const char* f : {"n23", "v23", "n8", "v8", "n5", "v5", "n4", "v4", "n0", "zw"})
        totals += std::fabs(inv->get(f).number());
      i.empty = totals == 0;
    }
    inv->close();
    auto lines = dbf::openTable(firmDir + (sale ? "ksef_bsa.dbf" : "ksef_bza.dbf"), false, true);
    for (lines->goTop(); !lines->eof(); lines->skip()) {
      if (lines->deleted()) continue;
      auto it = out.find(prefix + lines->get("lppf").text());
      if (it == out.end()) continue;
      it->second.lineNet += lines->get("netto").number();
      it->second.lineVat += lines->get("vat").number();
    }
    lines->close();
  }
  return out;
}

// A database below 023.01.001 keeps its very old firm at 013.05.001 for a full re-index: the
// program gives it its KSeF indexes back, the frame goes on through the shared index rebuild
// and the PIT repair, and every invoice without totals gets them from its lines, whichever version
// its firm starts from (025.12.010 and 022.05.001 take step 033's early exit, 026.01.016 its
// full path).
TEST_F(EndToEnd, AVeryOldDatabaseIsUpgradedAsTheProgramAssemblesTheUpgrade) {
  const std::string prog = c_->win("TAV3\\"), data = c_->win("DANE3\\");
  fixtures::InstallOptions o;
  o.firms = 4;  // current, very old, at 022.05.001, partly upgraded
  o.records = 400;
  o.seed = 3;
  o.databaseVersion = "022.01.001";
  fixtures::buildInstallation(prog, data, o);
  const auto plans = fixtures::firmPlans(4);
  ASSERT_EQ(plans[1].kind, FirmKind::VeryOld);
  ASSERT_EQ(plans[3].kind, FirmKind::Partial);
  std::map<int, std::set<std::string>> empty;  // per firm, the invoices to be filled
  for (const auto& p : plans)
    for (const auto& [lpp, i] : invoices(firm(data, p.number)))
      if (i.fillable && i.empty) empty[p.number].insert(lpp);

  Session session;
  auto out = engine::upgrade_screen::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), session.services());
  SCOPED_TRACE(session.titles());
  EXPECT_EQ(out.result, "00");
  EXPECT_TRUE(out.koniec);
  EXPECT_EQ(field(firm(data, 2) + "wersja.dbf", "baza"), "026.01.040");

  // The very old firm's KSeF tables, re-indexed with their own tags after its full re-index.
  const std::map<std::string, std::vector<std::string>> ksef = {
      {"ksef_bs", {"DAT", "LPP", "KKK", "KSEF"}}, {"ksef_bz", {"DAT", "LPP", "KKK", "KSEF"}},
      {"ksef_bsa", {"LPF", "LPP"}},               {"ksef_bza", {"LPF", "LPP"}},
      {"ksef_bzb", {"LPF", "KAS"}},               {"ksef_nip", {"NIP"}}};
  for (const auto& [table, tags] : ksef) {
    ASSERT_TRUE(c_->has("DANE3/firma2/" + table + ".cdx")) << table;
    EXPECT_EQ(tagsOf(firm(data, 2) + table + ".dbf"), tags) << table;
  }

  // The frame went on through the PIT repair, which the shared index rebuild ends with for a
  // database below 026.01.030: its last pass counts the payments by the hundred.
  ASSERT_TRUE(session.frameAfterDriver);
  EXPECT_EQ(session.frameAfterDriver->caption, " Sumowanie zapłat (3)...");
  long payments = 0;
  {
    auto t = dbf::openTable(data + "public\\pit_zap.dbf", false, true);
    payments = long(t->lastRec());
    t->close();
  }
  ASSERT_GT(payments, 0);
  EXPECT_DOUBLE_EQ(session.frameAfterDriver->total, double(payments) / 100);
  EXPECT_GT(session.frameAfterDriver->count, 0);

  // The totals of every invoice that had none, from its lines.
  for (const auto& p : plans) {
    SCOPED_TRACE("firm " + std::to_string(p.number) + " " + std::string(fixtures::kindName(p.kind)));
    // The firm from before step 007 and the one from 026.01.016 have such invoices for sure.
    if (p.kind == FirmKind::Current || p.kind == FirmKind::Partial) {
      ASSERT_GT(empty[p.number].size(), 3u);
    }
    const auto after = invoices(firm(data, p.number));
    for (const std::string& lpp : empty[p.number]) {
      const Invoice& i = after.at(lpp);
      EXPECT_NEAR(i.net, i.lineNet, 0.005) << lpp;
      EXPECT_NEAR(i.vat, i.lineVat, 0.005) << lpp;
      EXPECT_DOUBLE_EQ(i.gross, i.brutto) << lpp;
    }
  }
  EXPECT_TRUE(dbf::workspace().aliases().empty()) << "a table stayed open";
}

// An installation of one firm of 20 records, its data by `seed`.
void buildSmallInstallation(const std::string& prog, const std::string& data, unsigned seed) {
  fixtures::InstallOptions o;
  o.firms = 1;
  o.records = 20;
  o.seed = seed;
  fixtures::buildInstallation(prog, data, o);
}

// A program file that cannot be replaced (another workstation runs the program): the old
// program stays, the registry and the shortcuts stay as they were and the installation ends
// as failed; once the file is free, the next run installs the program.
TEST_F(EndToEnd, ProgramFilesThatCannotBePutInPlaceEndTheUpgradeAsFailed) {
  const std::string prog = c_->win("TAV4\\"), data = c_->win("DANE4\\");
  buildSmallInstallation(prog, data, 4);
  ASSERT_TRUE(fixtures::recordInstallation(prog, data, "2026"));
  const std::string oldProgram = "MZ\r\nTav 25.12.010\r\n";
  c_->write("TAV4/tav.exe", oldProgram);
  const std::string registryBefore = c_->read("registry.reg");
  auto desktop = [] {
    std::map<std::string, std::string> files;
    for (const std::string& n : c_->names("Pulpit")) files[n] = c_->read("Pulpit/" + n);
    return files;
  };
  const auto desktopBefore = desktop();

  Session first;
  {
    win::testhooks::BusyFile running(prog + "tav.exe");
    auto out = engine::upgrade_screen::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), first.services());
    SCOPED_TRACE(first.titles());
    EXPECT_EQ(out.result, "00");  // the database is upgraded all the same
    EXPECT_FALSE(out.koniec);
    ASSERT_FALSE(first.messages.empty());
    EXPECT_EQ(first.messages.back().kind, "3");
    EXPECT_EQ(first.messages.back().title, "Błąd instalacji"_852);
    EXPECT_NE(first.messages.back().text.find("Pozostała poprzednia wersja programu."_852), std::string::npos);
    for (const Message& m : first.messages) EXPECT_NE(m.title, "Powodzenie!"_852);
  }
  EXPECT_EQ(c_->read("TAV4/tav.exe"), oldProgram);
  EXPECT_EQ(field(prog + "wersja.dbf", "tav"), "25.12.010");
  EXPECT_EQ(c_->read("registry.reg"), registryBefore);
  EXPECT_EQ(desktop(), desktopBefore);
  EXPECT_EQ(field(data + "wersja.dbf", "baza"), "026.01.040");

  Session second;
  auto out = engine::upgrade_screen::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), second.services());
  SCOPED_TRACE(second.titles());
  EXPECT_EQ(out.result, "00");
  EXPECT_TRUE(out.koniec);
  EXPECT_EQ(second.driverCalls, 0);
  ASSERT_FALSE(second.messages.empty());
  EXPECT_EQ(second.messages.back().title, "Powodzenie!"_852);
  EXPECT_EQ(c_->read("TAV4/tav.exe"), c_->read("INSTALATOR/tav.exe"));
  EXPECT_EQ(registryText("Software\\Quendris\\Tav\\2026", "Wersja_Programu"), "26.01.040");
  EXPECT_EQ(registryText("Software\\Quendris\\Tav\\2026", "Program"), prog);
}

// A folder of the program that the upgrade cannot make, or a program file of the kit that it
// cannot read, ends it as failed before any program file changes; the box names the folder or
// the file first, as it names a template that cannot be copied, then says that the previous
// program stays. Once the folder can be made or the file read, the next run installs.
TEST_F(EndToEnd, AFolderOrKitFileThatTheUpgradeCannotMakeOrReadIsNamed) {
  const std::string kitFile = c_->win("INSTALATOR\\ot4xb.dll");
  struct Case {
    const char* name;
    const char* tag;
    std::function<void(const std::string& tag)> prepare;
    std::function<std::shared_ptr<void>(const std::string& prog)> obstacle;  // while the first run goes
    std::function<std::string(const std::string& prog)> named;               // CP852
    std::function<void(const std::string& tag)> installed;                   // after the second run
  } cases[] = {
      {"a folder of the program", "8",
       [](const std::string& tag) {
         // export\nfz\ the only folder of the program missing.
         for (const char* sub : {"/export/crm", "/export/gus"}) c_->makeDir("TAV" + tag + sub);
         ASSERT_FALSE(c_->has("TAV" + tag + "/export/nfz"));
       },
       [](const std::string& prog) { return std::make_shared<win::testhooks::ReadOnlyFolder>(prog + "export"); },
       [](const std::string& prog) { return std::string("Nie można założyć katalogu "_852) + prog + "export\\nfz\\"; },
       [](const std::string& tag) { EXPECT_TRUE(c_->has("TAV" + tag + "/export/nfz")); }},
      {"a program file of the kit", "9",
       [](const std::string& tag) { c_->write("TAV" + tag + "/ot4xb.dll", "MZ\r\nOt4xb 25.12.010\r\n"); },
       [&](const std::string&) { return std::make_shared<win::testhooks::BusyFile>(kitFile); },
       [&](const std::string&) { return std::string("Nie można skopiować pliku "_852) + kitFile; },
       [](const std::string& tag) {
         EXPECT_EQ(c_->read("TAV" + tag + "/ot4xb.dll"), c_->read("INSTALATOR/ot4xb.dll"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = c.tag;
    const std::string prog = c_->win("TAV" + tag + "\\"), data = c_->win("DANE" + tag + "\\");
    buildSmallInstallation(prog, data, unsigned(std::stoi(tag)));
    c.prepare(tag);
    const std::string oldProgram = "MZ\r\nTav 25.12.010\r\n";
    c_->write("TAV" + tag + "/tav.exe", oldProgram);
    const std::string oldLibrary = c_->read("TAV" + tag + "/ot4xb.dll");

    Session first;
    {
      const std::shared_ptr<void> obstacle = c.obstacle(prog);
      auto out = engine::upgrade_screen::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), first.services());
      SCOPED_TRACE(first.titles());
      EXPECT_EQ(out.result, "00");  // the database is upgraded all the same
      EXPECT_FALSE(out.koniec);
    }
    ASSERT_FALSE(first.messages.empty());
    EXPECT_EQ(first.messages.back().kind, "3");
    EXPECT_EQ(first.messages.back().title, "Błąd instalacji"_852);
    EXPECT_EQ(first.messages.back().text,
              c.named(prog) + ";" +
                  std::string("Nie udało się zainstalować plików nowej wersji programu.;Pozostała poprzednia wersja programu. Zakończ pracę programu TAV;na wszystkich stanowiskach i spróbuj jeszcze raz."_852));
    for (const Message& m : first.messages) EXPECT_NE(m.title, "Powodzenie!"_852);
    EXPECT_EQ(c_->read("TAV" + tag + "/tav.exe"), oldProgram);
    EXPECT_EQ(c_->read("TAV" + tag + "/ot4xb.dll"), oldLibrary);
    EXPECT_EQ(field(prog + "wersja.dbf", "tav"), "25.12.010");

    Session second;
    auto out = engine::upgrade_screen::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), second.services());
    SCOPED_TRACE(second.titles());
    EXPECT_TRUE(out.koniec);
    EXPECT_EQ(second.driverCalls, 0);
    ASSERT_FALSE(second.messages.empty());
    EXPECT_EQ(second.messages.back().title, "Powodzenie!"_852);
    EXPECT_EQ(c_->read("TAV" + tag + "/tav.exe"), c_->read("INSTALATOR/tav.exe"));
    c.installed(tag);
  }
}

// Folders of the program's temp\ that look like an installer's exchange but are not one stay
// whole through an upgrade: the user's folder with a log of the same name, and a folder of the
// scheme's name whose log names a file outside the program folder, which stays where it is.
TEST_F(EndToEnd, FoldersThatOnlyLookLikeAnExchangeSurviveTheUpgrade) {
  const std::string prog = c_->win("TAV5\\"), data = c_->win("DANE5\\");
  buildSmallInstallation(prog, data, 5);
  ASSERT_TRUE(fixtures::recordInstallation(prog, data, "2026"));
  c_->write("TAV5/temp/~tav_archiwum.tmp/moves.log", "");
  c_->write("TAV5/temp/~tav_archiwum.tmp/dokumenty/umowa.txt", "umowa najmu");
  const std::string ex = prog + "temp\\~tav7_0.tmp\\";
  c_->write("TAV5/temp/~tav7_0.tmp/moves.log", std::string(library::kExchangeLogMark) + ex + "1.tmp\t" +
                                                    c_->win("DANE5\\umowa.txt") + "\r\n");
  c_->write("DANE5/umowa.txt", "umowa w bazie");
  auto userFiles = [] {
    std::map<std::string, std::string> files;
    for (const char* rel : {"TAV5/temp/~tav_archiwum.tmp/moves.log", "TAV5/temp/~tav_archiwum.tmp/dokumenty/umowa.txt",
                            "TAV5/temp/~tav7_0.tmp/moves.log", "DANE5/umowa.txt"})
      files[rel] = c_->has(rel) ? c_->read(rel) : "(none)";
    files["TAV5/temp/~tav7_0.tmp/"] = "";
    for (const std::string& n : c_->names("TAV5/temp/~tav7_0.tmp")) files["TAV5/temp/~tav7_0.tmp/"] += n + " ";
    return files;
  };
  const auto before = userFiles();

  Session s;
  auto out = engine::upgrade_screen::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), s.services());
  SCOPED_TRACE(s.titles());
  EXPECT_TRUE(out.koniec);
  ASSERT_FALSE(s.messages.empty());
  EXPECT_EQ(s.messages.back().title, "Powodzenie!"_852);
  EXPECT_EQ(c_->read("TAV5/tav.exe"), c_->read("INSTALATOR/tav.exe"));
  EXPECT_EQ(userFiles(), before);
}

// A first installation whose program files do not all get to the program folder records
// nothing and says so.
TEST_F(EndToEnd, FirstInstallationWithoutAllProgramFilesRecordsNothing) {
  const std::string prog = d_->win("TAV5\\"), data = d_->win("DANE5\\");
  d_->makeDir("TAV5");
  const std::string registryBefore = c_->read("registry.reg");
  Session s;
  {
    win::testhooks::ReadOnlyFolder masks(prog + "mask");
    auto out = engine::first_install::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), cp::cp1250ToCp852(data),
                                               s.services());
    SCOPED_TRACE(s.titles());
    EXPECT_FALSE(out.koniec);
  }
  ASSERT_FALSE(s.messages.empty());
  EXPECT_EQ(s.messages.back().title, "Błąd instalacji"_852);
  EXPECT_NE(s.messages.back().text.find("Instalacja programu nie została zakończona."_852), std::string::npos);
  for (const Message& m : s.messages) EXPECT_NE(m.title, "Koniec instalacji"_852);
  EXPECT_EQ(c_->read("registry.reg"), registryBefore);
  EXPECT_TRUE(dbf::workspace().aliases().empty()) << "a table stayed open";
}

// A kit file that cannot be read, or a folder that cannot be made, ends the first installation
// as failed, naming the first of them (the kit file in the kit); nothing is recorded. The retry
// with the kit whole then installs over what the failed run made (its trace kept): the new
// database made in part and the program files placed so far.
enum class Block { KitFile, Folder };
struct CopyCase {
  const char* name;
  const char* suffix;  // of the program and database folders TAV_ and DANE_
  bool adopt;         // over an installed database, else a new one
  Block block;
  const char* what;   // the kit file (below the kit) or the folder (on the drive D:) blocked
  const char* made;   // the copy or the folder that the failed run could not make, on the drive D:
};
const CopyCase kCopyCases[] = {
    {"NewDatabasePublicFile", "1", false, Block::KitFile, "public\\limity.dbf", "DANE_1\\public\\limity.dbf"},
    {"NewDatabaseStrFile", "2", false, Block::KitFile, "str\\gus_w.dbf", "DANE_2\\str\\gus_w.dbf"},
    {"NewDatabasePublicFolder", "3", false, Block::Folder, "DANE_3\\public", "DANE_3\\public\\"},
    {"NewDatabaseStrFolder", "4", false, Block::Folder, "DANE_4\\str", "DANE_4\\str\\"},
    {"ProgramTxtFile", "5", true, Block::KitFile, "txt\\ew_kas.txt", "TAV_5\\txt\\ew_kas.txt"},
    {"ProgramExportFolder", "6", true, Block::Folder, "TAV_6\\export", "TAV_6\\export\\"},
    {"NewDatabaseProgramTxtFile", "7", false, Block::KitFile, "txt\\ew_kas.txt", "TAV_7\\txt\\ew_kas.txt"},
    {"NewDatabaseProgramExportFolder", "8", false, Block::Folder, "TAV_8\\export", "TAV_8\\export\\"},
    {"NewDatabaseVersionTable", "9", false, Block::KitFile, "wb.dbf", "DANE_9\\wersja.dbf"},
};

class FirstInstallationCopy : public EndToEnd, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(FirstInstallationCopy, FailsNamingWhatItCouldNotMakeAndTheRetryInstalls) {
  const CopyCase& c = GetParam();
  {
    const std::string suffix = c.suffix;
    const std::string prog = d_->win("TAV_" + suffix + "\\");
    const std::string data = d_->win("DANE_" + suffix + "\\");
    d_->makeDir("TAV_" + suffix);
    if (c.adopt) {
      buildSmallInstallation(d_->win("STARY_" + suffix + "\\"), data, 1);
    } else {
      d_->makeDir("DANE_" + suffix);
    }
    const std::string registryBefore = c_->read("registry.reg");
    Session first;
    {
      std::unique_ptr<win::testhooks::BusyFile> busy;
      std::unique_ptr<win::testhooks::ReadOnlyFolder> readOnly;
      if (c.block == Block::KitFile) {
        ASSERT_TRUE(c_->has(std::string("INSTALATOR/") + c.what));
        busy = std::make_unique<win::testhooks::BusyFile>(c_->win("INSTALATOR\\") + c.what);
      } else {
        readOnly = std::make_unique<win::testhooks::ReadOnlyFolder>(d_->win(c.what));
      }
      auto out = engine::first_install::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), cp::cp1250ToCp852(data),
                                                 first.services());
      SCOPED_TRACE(first.titles());
      EXPECT_FALSE(out.koniec);
    }
    ASSERT_FALSE(first.messages.empty());
    EXPECT_EQ(first.messages.back().title, "Błąd instalacji"_852);
    const std::string made = d_->win(c.made);
    const std::string kitFile = c_->win("INSTALATOR\\") + c.what;
    const std::string named = c.block == Block::KitFile ? kitFile : made;
    const std::string failure =
        std::string(c.block == Block::Folder ? "Nie można założyć katalogu "_852 : "Nie można skopiować pliku "_852) +
        named + std::string(";Instalacja programu nie została zakończona."_852);
    const std::string& text = first.messages.back().text;
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), failure.size())), failure) << first.titles();
    for (const Message& m : first.messages) EXPECT_NE(m.title, "Koniec instalacji"_852);
    EXPECT_EQ(c_->read("registry.reg"), registryBefore);
    EXPECT_FALSE(win::exists(made));
    EXPECT_TRUE(dbf::workspace().aliases().empty()) << "a table stayed open";

    // The retry takes up what the failed run made in both folders.
    Session retry;
    auto out = engine::first_install::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), cp::cp1250ToCp852(data),
                                               retry.services());
    SCOPED_TRACE(retry.titles());
    EXPECT_TRUE(out.koniec);
    ASSERT_FALSE(retry.messages.empty());
    EXPECT_EQ(retry.messages.back().title, "Koniec instalacji"_852);
    EXPECT_TRUE(win::exists(made));
    if (c.block == Block::KitFile) {
      EXPECT_EQ(library::READ_FILE(made, true), library::READ_FILE(kitFile, true));
    }
    EXPECT_EQ(field(prog + "baza.dbf", "path"), data);
    EXPECT_EQ(registryText("Software\\Quendris\\Tav\\2026", "Program"), prog);
    EXPECT_FALSE(win::exists(prog + "temp\\instalator.lck"));
    EXPECT_TRUE(dbf::workspace().aliases().empty()) << "a table stayed open";
  }
}
INSTANTIATE_TEST_SUITE_P(EndToEnd, FirstInstallationCopy, ::testing::ValuesIn(kCopyCases),
                         [](const ::testing::TestParamInfo<CopyCase>& i) { return std::string(i.param.name); });

// An upgrade whose kit cannot give a template that a template step renews does not say it
// succeeded: it names the kit's template, and the rerun with the kit whole copies it and succeeds.
TEST_F(EndToEnd, AnUpgradeWhoseTemplateCannotBeCopiedFailsNamingItAndTheRerunCopiesIt) {
  const std::string prog = c_->win("TAV7\\"), data = c_->win("DANE7\\");
  buildSmallInstallation(prog, data, 7);
  const std::string before = c_->read("TAV7/txt/ew_kas.txt");
  ASSERT_NE(before, c_->read("INSTALATOR/txt/ew_kas.txt"));

  Session first;
  {
    win::testhooks::BusyFile busy(c_->win("INSTALATOR\\txt\\ew_kas.txt"));
    auto out = engine::upgrade_screen::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), first.services());
    SCOPED_TRACE(first.titles());
    EXPECT_EQ(out.result, "00");
    EXPECT_FALSE(out.koniec);
  }
  ASSERT_FALSE(first.messages.empty());
  EXPECT_EQ(first.messages.back().title, "Błąd instalacji"_852);
  EXPECT_EQ(first.messages.back().text, std::string("Nie można skopiować pliku "_852) +
                                            c_->win("INSTALATOR\\txt\\ew_kas.txt") +
                                            std::string(";Instalacja programu nie została zakończona."_852));
  for (const Message& m : first.messages) EXPECT_NE(m.title, "Powodzenie!"_852);
  EXPECT_EQ(c_->read("TAV7/txt/ew_kas.txt"), before);
  EXPECT_EQ(field(prog + "wersja.dbf", "tav"), "26.01.040");

  Session second;
  auto out = engine::upgrade_screen::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), second.services());
  SCOPED_TRACE(second.titles());
  EXPECT_TRUE(out.koniec);
  EXPECT_EQ(second.driverCalls, 0);
  ASSERT_FALSE(second.messages.empty());
  EXPECT_EQ(second.messages.back().title, "Powodzenie!"_852);
  EXPECT_EQ(c_->read("TAV7/txt/ew_kas.txt"), c_->read("INSTALATOR/txt/ew_kas.txt"));
  EXPECT_FALSE(c_->has("DANE7/ins_tav.txt"));
}

// An installed program of the working year with a settings file besides ns.cfg, and a database
// of the next year (`firms` firms, the seventh failing) with its program folder, which the
// tests leave aside.
std::string buildNextYear(const std::string& tag, int firms, unsigned seed) {
  const std::string previous = EndToEnd::c_->win("TAV26_" + tag + "\\");
  buildSmallInstallation(previous, EndToEnd::c_->win("DANE26_" + tag + "\\"), seed);
  EndToEnd::c_->write("TAV26_" + tag + "/setings/drukarki.ini", "[drukarka]\r\nnazwa=HP\r\n");
  fixtures::InstallOptions o;
  o.firms = firms;
  o.records = 20;
  o.seed = seed;
  o.year = "2027";
  fixtures::buildInstallation(EndToEnd::c_->win("TAV27_" + tag + "\\"), EndToEnd::c_->win("DANE27_" + tag + "\\"), o);
  return previous;
}

// What a first installation for the next year leaves: the program for the database's year,
// recorded for it, with the settings of the program of the working year.
void expectInstalledForTheNextYear(const std::string& prog, const std::string& data, const std::string& previous) {
  EXPECT_EQ(field(prog + "wersja.dbf", "rok"), "2027");
  EXPECT_EQ(field(data + "wersja.dbf", "rok"), "2027");
  EXPECT_EQ(field(prog + "baza.dbf", "path"), data);
  EXPECT_EQ(registryText("Software\\Quendris\\Tav\\2027", "Program"), prog);
  EXPECT_TRUE(EndToEnd::c_->has("Menu/Quendris/Tav-2027/Tav-2027.lnk"));
  for (const char* f : {"setings\\ns.cfg", "setings\\drukarki.ini"})
    EXPECT_EQ(library::READ_FILE(prog + f, true), library::READ_FILE(previous + f, true)) << f;
  EXPECT_FALSE(win::exists(prog + "temp\\instalator.lck"));
  EXPECT_TRUE(dbf::workspace().aliases().empty()) << "a table stayed open";
}

// A first installation over a database of the next year whose upgrade leaves a firm failing is
// refused with the program folder empty; the database keeps its year, so that the retry, once
// the firm is mended, asks for the program of the working year again and installs the program
// for the next year with its settings.
TEST_F(EndToEnd, AnInstallationForTheNextYearWhoseFirmFailedIsTriedAgainForThatYear) {
  const std::string previous = buildNextYear("f", 7, 11);
  const std::string data = c_->win("DANE27_f\\"), prog = d_->win("TAV27_f\\");
  d_->makeDir("TAV27_f");
  ASSERT_EQ(fixtures::firmPlans(7)[6].kind, FirmKind::Failing);
  c_->makeDir("zapas_f");
  for (const char* f : {"ks_ref.dbf", "ks_ref.fpt"})
    if (c_->has(std::string("DANE27_f/firma1/") + f))
      c_->write(std::string("zapas_f/") + f, c_->read(std::string("DANE27_f/firma1/") + f));

  Session first;
  first.picks = {previous};
  auto out = engine::first_install::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), cp::cp1250ToCp852(data), first.services());
  SCOPED_TRACE(first.titles());
  EXPECT_FALSE(out.koniec);
  EXPECT_EQ(first.driverCalls, 1);
  ASSERT_FALSE(first.messages.empty());
  EXPECT_EQ(first.messages.back().title, "Ostrzeżenie!"_852);
  EXPECT_TRUE(d_->names("TAV27_f").empty());
  EXPECT_EQ(field(data + "wersja.dbf", "rok"), "2027");
  EXPECT_EQ(field(data + "wersja.dbf", "baza"), "026.01.040");

  for (const char* f : {"ks_ref.dbf", "ks_ref.fpt"})
    if (c_->has(std::string("zapas_f/") + f))
      c_->write(std::string("DANE27_f/firma7/") + f, c_->read(std::string("zapas_f/") + f));
  Session retry;
  retry.picks = {previous};
  out = engine::first_install::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), cp::cp1250ToCp852(data), retry.services());
  SCOPED_TRACE(retry.titles());
  EXPECT_TRUE(out.koniec);
  EXPECT_EQ(out.year, "2027");
  EXPECT_EQ(retry.driverCalls, 1);
  EXPECT_TRUE(retry.picks.empty()) << "the program of the working year was not asked for";
  ASSERT_FALSE(retry.messages.empty());
  EXPECT_EQ(retry.messages.front().title, "Uwaga!"_852);
  EXPECT_EQ(retry.messages.back().title, "Koniec instalacji"_852);
  EXPECT_EQ(field(firm(data, 7) + "wersja.dbf", "baza"), "026.01.040");
  EXPECT_EQ(field(data + "wersja.dbf", "ok"), "T");
  expectInstalledForTheNextYear(prog, data, previous);
}

// A settings file of the program of the working year that cannot be read ends the installation
// for the next year as failed, naming it, with nothing recorded; once it can be read, the retry
// with the same folders installs, with the file.
TEST_F(EndToEnd, ASettingsFileThatCannotBeCopiedFailsTheInstallationAndTheRetryCopiesIt) {
  const std::string previous = buildNextYear("s", 1, 12);
  const std::string data = c_->win("DANE27_s\\"), prog = d_->win("TAV27_s\\");
  d_->makeDir("TAV27_s");
  const std::string registryBefore = c_->read("registry.reg");

  Session first;
  first.picks = {previous};
  {
    win::testhooks::BusyFile busy(previous + "setings\\ns.cfg");
    auto out = engine::first_install::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), cp::cp1250ToCp852(data), first.services());
    SCOPED_TRACE(first.titles());
    EXPECT_FALSE(out.koniec);
  }
  ASSERT_FALSE(first.messages.empty());
  EXPECT_EQ(first.messages.back().title, "Błąd instalacji"_852);
  const std::string failure = std::string("Nie można skopiować pliku "_852) + previous + "setings\\ns.cfg" +
                              std::string(";Instalacja programu nie została zakończona."_852);
  const std::string& text = first.messages.back().text;
  EXPECT_EQ(text.substr(text.size() - std::min(text.size(), failure.size())), failure) << first.titles();
  for (const Message& m : first.messages) EXPECT_NE(m.title, "Koniec instalacji"_852);
  EXPECT_EQ(c_->read("registry.reg"), registryBefore);
  EXPECT_FALSE(win::exists(prog + "setings\\ns.cfg"));
  EXPECT_EQ(field(data + "wersja.dbf", "rok"), "2027");

  Session retry;
  retry.picks = {previous};
  auto out = engine::first_install::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), cp::cp1250ToCp852(data), retry.services());
  SCOPED_TRACE(retry.titles());
  EXPECT_TRUE(out.koniec);
  EXPECT_EQ(retry.driverCalls, 0);
  ASSERT_FALSE(retry.messages.empty());
  EXPECT_EQ(retry.messages.back().title, "Koniec instalacji"_852);
  expectInstalledForTheNextYear(prog, data, previous);
}

// An installation for the next year failed in the settings copy of the program of the working
// year it picked, leaving in setings\ what it copied and the hold's file naming that program.
// The retry picks another program of that year, which lacks a file taken up, and another
// program holds that file open: the installation ends naming it, before anything is copied,
// with the hold's file and its trace. Once the file is let go, the retry with that program
// installs as a run that nothing stopped: setings\ holds that program's settings alone.
TEST_F(EndToEnd, ATakenUpSettingsFileThatCannotBeRemovedEndsTheRetryNamingIt) {
  const std::string first = buildNextYear("k", 1, 13);
  c_->write("TAV26_k/setings/kasa.cfg", "KASA|1\r\n");
  const std::string other = c_->win("TAV26_k2\\");
  buildSmallInstallation(other, c_->win("DANE26_k2\\"), 14);
  c_->write("TAV26_k2/setings/ns.cfg", "STACJA2|sekretariat\r\n");
  c_->write("TAV26_k2/setings/drukarki.ini", "[drukarka]\r\nnazwa=Canon\r\n");
  const std::string data = c_->win("DANE27_k\\"), prog = d_->win("TAV27_k\\");
  d_->makeDir("TAV27_k");
  const std::string hold = prog + "temp\\instalator.lck";

  Session failed;
  failed.picks = {first};
  {
    win::testhooks::BusyFile busy(first + "setings\\ns.cfg");
    EXPECT_FALSE(engine::first_install::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), cp::cp1250ToCp852(data), failed.services()).koniec);
  }
  ASSERT_TRUE(d_->has("TAV27_k/setings/kasa.cfg")) << failed.titles();
  ASSERT_TRUE(win::exists(hold));
  const std::string registryBefore = c_->read("registry.reg");

  Session held;
  held.picks = {other};
  {
    win::testhooks::BusyFile busy(prog + "setings\\kasa.cfg", false);
    auto out = engine::first_install::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), cp::cp1250ToCp852(data), held.services());
    SCOPED_TRACE(held.titles());
    EXPECT_FALSE(out.koniec);
  }
  ASSERT_FALSE(held.messages.empty());
  EXPECT_EQ(held.messages.back().title, "Błąd instalacji"_852);
  EXPECT_EQ(held.messages.back().text, std::string("Nie można usunąć pliku "_852) + prog + "setings\\kasa.cfg" +
                                           std::string(";Instalacja programu nie została zakończona."_852));
  for (const Message& m : held.messages) EXPECT_NE(m.title, "Koniec instalacji"_852);
  EXPECT_EQ(c_->read("registry.reg"), registryBefore);
  EXPECT_EQ(d_->read("TAV27_k/setings/kasa.cfg"), "KASA|1\r\n");
  EXPECT_FALSE(win::exists(prog + "setings\\ns.cfg")) << "a settings file copied after the failure";
  const std::string trace = library::READ_FILE(hold).value_or("");
  for (const std::string& program : {first, other})
    EXPECT_NE(trace.find("settings " + program + "\r\n"), std::string::npos) << trace;

  Session retry;
  retry.picks = {other};
  auto out = engine::first_install::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), cp::cp1250ToCp852(data), retry.services());
  SCOPED_TRACE(retry.titles());
  EXPECT_TRUE(out.koniec);
  ASSERT_FALSE(retry.messages.empty());
  EXPECT_EQ(retry.messages.back().title, "Koniec instalacji"_852);
  EXPECT_EQ(d_->names("TAV27_k/setings"), c_->names("TAV26_k2/setings"));
  expectInstalledForTheNextYear(prog, data, other);
}

// While the first installation copies the files of a new database and then the program
// files, the window's events run with its frame shown, as in the upgrade: on a slow or network
// drive the copies take long. The clock moves by 250 ms at each reading while a folder is being
// filled; at each run of the window's events the test notes how many files it holds by then.
TEST_F(EndToEnd, TheWindowStaysLiveWhileTheFirstInstallationCopiesItsFiles) {
  const std::string prog = d_->win("TAVL\\"), data = d_->win("DANEL\\");
  struct Phase {
    const char* caption;
    std::string folder;
    std::function<bool()> filling;
    std::vector<std::size_t> seen{};
    std::set<std::string> captions{};
  } phases[] = {
      {"Instalacja nowej bazy danych...", "DANEL",
       [] { return d_->has("DANEL/str") && !d_->has("DANEL/semafor.dbf"); }},
      {"Kopiowanie plików programu...", "TAVL",
       [] { return d_->has("TAVL/czytaj.to") && !d_->has("TAVL/baza.dbf"); }},
  };
  auto filling = [&] {
    return std::any_of(std::begin(phases), std::end(phases), [](const Phase& p) { return p.filling(); });
  };
  class FillingClock : public TimeServices {
   public:
    explicit FillingClock(std::function<bool()> stepping) : stepping_(std::move(stepping)) {}
    std::chrono::system_clock::time_point now() override {
      if (stepping_()) at_ += std::chrono::milliseconds(250);
      else at_ = std::max(at_, std::chrono::system_clock::now());
      return at_;
    }

   private:
    std::function<bool()> stepping_;
    std::chrono::system_clock::time_point at_ = std::chrono::system_clock::now();
  } clock(filling);
  // The files copied so far: the hold's file in temp\ and the kit archive in install\ are not.
  auto filesIn = [](const std::string& rel) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(d_->host(rel))) {
      const std::string parent = e.path().parent_path().filename().string();
      if (e.is_regular_file() && parent != "temp" && parent != "install") ++n;
    }
    return n;
  };
  gui::setAppEventProbe([&](int) {
    for (Phase& p : phases) {
      if (!p.filling()) continue;
      p.seen.push_back(filesIn(p.folder));
      const shell::LicznikState frame = shell::licznikState();
      p.captions.insert(frame.frame ? cp::cp852ToUtf8(frame.frame->caption()) : std::string("no frame"));
    }
  });
  Session s;
  engine::first_install::Outcome out;
  {
    const ScopedTimeServices clocked(&clock);
    out = engine::first_install::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), cp::cp1250ToCp852(data), s.services());
  }
  gui::setAppEventProbe(nullptr);
  SCOPED_TRACE(s.titles());
  ASSERT_TRUE(out.koniec);
  for (const Phase& p : phases) {
    SCOPED_TRACE(p.caption);
    // Every file of the folder comes from the copies but the program folder's baza.dbf.
    const std::size_t copied = filesIn(p.folder) - (p.folder == "TAVL" ? 1 : 0);
    ASSERT_GT(copied, 10u);
    ASSERT_FALSE(p.seen.empty()) << "the window's events never ran while the files were copied";
    EXPECT_EQ(p.captions, std::set<std::string>{p.caption});
    std::vector<std::size_t> marks{0};
    marks.insert(marks.end(), p.seen.begin(), p.seen.end());
    marks.push_back(copied);
    std::size_t gap = 0;
    for (std::size_t i = 1; i < marks.size(); ++i) gap = std::max(gap, marks[i] - std::min(marks[i], marks[i - 1]));
    EXPECT_LE(gap, 2u) << "the most files copied without the window's events";
  }
}

// A shared table that another workstation holds keeps no index: the upgrade says it did not
// finish cleanly, the report names the table, the database stays unfinished, and the next
// run builds the index and finishes the database.
TEST_F(EndToEnd, SharedIndexesThatCannotBeBuiltAreReportedAndBuiltByTheNextRun) {
  const std::string prog = c_->win("TAV6\\"), data = c_->win("DANE6\\");
  buildSmallInstallation(prog, data, 6);

  Session first;
  {
    win::testhooks::BusyFile held(data + "public\\limity.dbf");
    auto out = engine::upgrade_screen::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), first.services());
    SCOPED_TRACE(first.titles());
    EXPECT_EQ(out.result, "01");
    ASSERT_FALSE(first.messages.empty());
    EXPECT_EQ(first.messages.back().title, "Ostrzeżenie!"_852);
  }
  const std::string report = c_->read("DANE6/public/ins_raport.txt");
  EXPECT_NE(report.find(cp::cp852ToCp1250("Nie udało się utworzyć indeksów tabel wspólnych:"_852)),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\r\n  public\\limity.dbf\r\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("fpit"), std::string::npos) << report;
  EXPECT_NE(field(data + "wersja.dbf", "ok"), "T");
  EXPECT_FALSE(c_->has("DANE6/public/limity.cdx"));
  EXPECT_TRUE(c_->has("DANE6/public/fpit.cdx"));

  Session second;
  auto out = engine::upgrade_screen::INSTALUJ(dlg_, cp::cp1250ToCp852(prog), second.services());
  SCOPED_TRACE(second.titles());
  EXPECT_EQ(out.result, "00");
  EXPECT_EQ(second.driverCalls, 1);
  ASSERT_FALSE(second.messages.empty());
  EXPECT_EQ(second.messages.back().title, "Powodzenie!"_852);
  EXPECT_EQ(field(data + "wersja.dbf", "ok"), "T");
  EXPECT_EQ(tagsOf(data + "public\\limity.dbf"), std::vector<std::string>{"NIP"});
  EXPECT_FALSE(c_->has("DANE6/public/ins_raport.txt"));
}

}  // namespace
}  // namespace tav
