/*
 * Checks that the upgrade survives being killed at any point, by running it in child processes
 * over copies of one installation. The parent builds a pristine installation in a forked process.
 * It then runs one uninterrupted upgrade over a copy with a trace of every file change, names each
 * change by the part of the upgrade it belongs to, and snapshots the result as the reference. Each
 * later run copies the pristine folder again and starts the child with environment variables that
 * make it die at a chosen change, after a time, while a file is held, or after the database
 * driver. It then runs the upgrade again and compares a new snapshot with the reference. childMain
 * is the child's side and reads those variables.
 */
#include "harness/upgrade_harness.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "app/release_2601.h"
#include "engine/firm_workers.h"
#include "engine/install_services.h"
#include "engine/release.h"
#include "engine/upgrade_sequence.h"
#include "fixtures/builder.h"
#include "library/fileops.h"
#include "library/workstation.h"
#include "platform/core/ascii.h"
#include "platform/core/collation.h"
#include "platform/core/settings.h"
#include "platform/dbf/index/cdx.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/gui/events.h"
#include "platform/gui/xbp.h"
#include "platform/win/fileops.h"
#include "platform/win/path.h"
#include "platform/win/registry.h"
#include "platform/win/testhooks.h"
#include "shell/runwide.h"
#include "shell/startup.h"
#include "support/child_process.h"
#include "support/kill_name.h"

namespace tav::harness {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// These are paths as the program sees them. The child maps drive C to its run's root folder, so
// all three land inside that root.
constexpr const char* kKit = "C:\\INSTALATOR\\";
constexpr const char* kProgram = "C:\\TAV\\";
constexpr const char* kData = "C:\\TAVDANE\\";
constexpr char kSnapshotDrive = 'H';  // the parent's view of a run's folders

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A table's records as text, deletion marks included; the clock fields of the installation
// left out (the update stamp's time and date, the measured durations).
std::string tableText(const std::string& winDbf, const std::string& rel) {
  // The stamp record's date fields and nv_t_check change with the clock, as do the timing table's
  // fields after the third. Keeping them would make equal runs differ.
  const bool stamp = rel == "TAVDANE/public/pub_dat.dbf";
  const bool timing = rel == "TAVDANE/str/nazwy.dbf";
  const bool hidden = settings().deletedHidden;
  // Deleted records are included and marked "*". The setting is restored after the catch, so a
  // failing table does not leave it changed.
  settings().deletedHidden = false;
  std::string out;
  try {
    auto t = dbf::openTable(winDbf, false, true);
    for (t->goTop(); !t->eof(); t->skip()) {
      out += t->deleted() ? "*" : " ";
      for (int p = 1; p <= t->fieldCount(); ++p) {
        const dbf::FieldDesc& f = t->field(p);
        out += "|";
        // A skipped field still gets its "|", so the fields after it keep their columns.
        if ((stamp && (f.type == 'D' || ascii::lower(f.name) == "nv_t_check")) || (timing && p > 3)) continue;
        dbf::Value v = t->get(p);
        std::ostringstream s;
        switch (v.type()) {
          case dbf::Value::Type::Numeric: s << v.number(); break;
          case dbf::Value::Type::Date: s << v.date().dtos(); break;
          case dbf::Value::Type::Logical: s << (v.logicalValue() ? "T" : "F"); break;
          default: s << v.text();
        }
        out += s.str();
      }
      out += "\n";
    }
    t->close();
  } catch (const std::exception& e) {
    // A table that cannot be read is recorded as its error text, so the comparison reports a
    // difference instead of stopping.
    out = std::string("(unreadable: ") + e.what() + ")";
  }
  settings().deletedHidden = hidden;
  return out;
}

// A compound index as what it orders: each tag's definition and the records in its order
// (two files built in different ways order alike when their pages differ).
std::string indexText(const std::string& winCdx) {
  const bool hidden = settings().deletedHidden;
  settings().deletedHidden = false;
  std::string out;
  try {
    // The table's name is the index's name with ".cdx" replaced by ".dbf". Its own indexes are
    // cleared so that only this file's tags are read.
    auto t = dbf::openTable(winCdx.substr(0, winCdx.size() - 4) + ".dbf", false, true);
    t->clearIndexes();
    t->openIndex(winCdx);
    auto* cdx = t->indexes().empty() ? nullptr : dynamic_cast<dbf::index::CdxIndex*>(t->indexes().front().get());
    if (!cdx) throw std::runtime_error("no compound index");
    for (const dbf::index::TagInfo& tag : cdx->tags()) {
      out += tag.name + ":" + tag.key + ":" + tag.condition + (tag.unique ? ":u" : "") +
             (tag.descending ? ":d" : "") + "\n";
      t->setOrder(tag.name);
      // The comparison sees record numbers in tag order, not the index pages.
      for (t->goTop(); !t->eof(); t->skip()) out += std::to_string(t->recNo()) + " ";
      out += "\n";
    }
    t->close();
  } catch (const std::exception& e) {
    out = std::string("(unreadable: ") + e.what() + ")";
  }
  settings().deletedHidden = hidden;
  return out;
}

// Where two texts first differ: a piece of the line around it, from each.
std::string firstDifference(const std::string& want, const std::string& got) {
  std::size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  auto around = [&](const std::string& s) {
    const std::size_t nl = at == 0 ? std::string::npos : s.rfind('\n', at - 1);
    const std::size_t line = nl == std::string::npos ? 0 : nl + 1;
    // The piece starts at most 60 characters before the difference, but not before its line, and
    // runs to the end of the line or for 120 characters. Example: a difference at 100 on a line
    // starting at 70 gives a piece from 70.
    const std::size_t from = std::max(line, at > 60 ? at - 60 : 0);
    const std::size_t end = std::min(s.find('\n', from), from + 120);
    return s.substr(from, end == std::string::npos ? std::string::npos : end - from);
  };
  return "\n      want: " + around(want) + "\n      got:  " + around(got);
}

// The stretch a change belongs to, by the file it changes (a path relative to the root).
std::string partOf(const std::string& rel) {
  std::vector<std::string> parts;
  std::stringstream s(rel);
  for (std::string p; std::getline(s, p, '/');) parts.push_back(p);
  // "TAVDANE/firma3/ks_dok.dbf" gives "firm firma3", "TAVDANE/str/nazwy.dbf" gives "database str",
  // and a file straight under TAVDANE gives "database version records". The ".cdx" test comes
  // before the PIT names, so a PIT index counts as "shared indexes" here and prepare reclassifies
  // it.
  const std::string file = ascii::lower(parts.back());
  const std::string ext = file.rfind('.') == std::string::npos ? "" : file.substr(file.rfind('.'));
  if (parts[0] == "TAVDANE" && parts.size() > 2) {
    const std::string& sub = parts[1];
    if (sub.rfind("firma", 0) == 0) return "firm " + sub;
    if (ext == ".cdx") return "shared indexes";
    if (sub == "public")
      for (const char* pit : {"fpit.", "wpit.", "pit_zap.", "wf."})
        if (file.rfind(pit, 0) == 0) return "PIT repair";
    if (file == "wzorce.dbf") return "template steps (database)";
    return "database " + ascii::lower(sub);
  }
  if (parts[0] == "TAVDANE") return "database version records";
  if (parts[0] == "TAV" && parts.size() > 2) {
    if (parts[1] == "temp" && parts[2].rfind("~tav", 0) == 0) return "program files (exchange)";
    if (parts[1] == "txt") return "template steps (program)";
  }
  if (parts[0] == "TAV") return "program folder";
  return parts[0];
}

// These are exact, case-sensitive relative paths.
bool isPitIndex(const std::string& rel) {
  for (const char* pit : {"TAVDANE/public/fpit.cdx", "TAVDANE/public/wpit.cdx", "TAVDANE/public/pit_zap.cdx",
                          "TAVDANE/public/wf.cdx"})
    if (rel == pit) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------- the child

void assembleProgram() {
  engine::installRelease(app::release2601());
  gui::initApplication();
  shell::DBESYS();
  shell::APPSYS();
  shell::RunWide& v = shell::rw();
  // The run-wide values are reset before STARTINIT and the versions are set after it, so the run
  // sees the fixture's versions whatever STARTINIT left.
  v = shell::RunWide{};
  shell::STARTINIT();
  v.wersja_p = std::string(fixtures::kProgramVersion);
  v.wersja_b = std::string(fixtures::kDatabaseVersion);
  settings().roczek = "2026";
  settings().nazwa_sieciowa.clear();
  library::DEL_FILE(".\\error.log");
  v.cPulpit = "C:\\Pulpit\\";
  v.cMenu = "C:\\Menu\\";
  v.lpp_alfabet = collation::lppAlphabet();
}

int childMain() {
  const char* root = std::getenv("TAV_HARNESS_ROOT");
  // Without a root the child ends with 3, which prepare reports as a failed run.
  if (!root) return 3;
  const std::string dieAt = std::getenv("TAV_HARNESS_DIE_AT") ? std::getenv("TAV_HARNESS_DIE_AT") : "";
  const std::string trace = std::getenv("TAV_HARNESS_TRACE") ? std::getenv("TAV_HARNESS_TRACE") : "";
  const std::string only = std::getenv("TAV_HARNESS_ONLY") ? std::getenv("TAV_HARNESS_ONLY") : "";
  // With 0 workers, setFirmWorkers is not called. start always passes a number here.
  const int workers = std::atoi(std::getenv("TAV_HARNESS_WORKERS") ? std::getenv("TAV_HARNESS_WORKERS") : "0");
  win::mapDrive('C', root);
  if (workers > 0) engine::setFirmWorkers(workers);
  win::setCurrentFolder(kKit);
  // The registry lives in a file inside the root, so a rerun over the same root sees what the
  // first run wrote to it.
  std::unique_ptr<win::Registry> registry = win::Registry::atFile(std::string(root) + "/registry.reg");
  win::setRegistry(registry.get());
  assembleProgram();

  gui::Dialog::Options o;
  o.title = "Aktualizacja programu";
  auto* screen = new gui::Dialog(nullptr, {150, 200}, {630, 400}, o);
  screen->show();

  engine::InstallServices s = engine::realInstallServices();
  // Every box is answered without a user: 0 for kinds that sort below "4" as text, and 1 for the
  // others.
  s.messageBox = [](std::string_view kind, std::string_view, std::string_view,
                    const std::vector<std::string>&, std::optional<int>) { return kind < "4" ? 0 : 1; };
  // The estimate names the workstation first, as POKAZ_CZAS does; its question is left out.
  s.showTimeEstimate = [](const std::string&, const std::string&) {
    library::NERKA();
    return true;
  };
  if (only == "driver") {
    // As a run killed the moment the database upgrade driver is done.
    auto driver = s.upgradeDatabase;
    s.upgradeDatabase = [driver](gui::Dialog* d, const std::string& p, const std::string& b,
                                 const std::string& v, engine::ProgressWindow& w) {
      std::string r = driver(d, p, b, v, w);
      dbf::workspace().closeAll();
      ::kill(0, SIGKILL);
      return r;
    };
  }
  std::string result;
  {
    // "path:n": the run dies at the n-th change of that file or below that folder (a path
    // relative to the root), whichever thread makes it; otherwise the changes below C:\ are
    // counted (and recorded for a trace).
    std::unique_ptr<win::testhooks::ChangeCounter> counter;
    // The count is split at the last colon, so "TAVDANE/firma1/ks_dok.dbf:3" dies at the third
    // change under that path.
    if (const std::size_t colon = dieAt.rfind(':'); colon != std::string::npos)
      counter = std::make_unique<win::testhooks::ChangeCounter>(
          win::windowsPathOf(std::string(root) + "/" + dieAt.substr(0, colon)), std::atol(dieAt.c_str() + colon + 1));
    else
      counter = std::make_unique<win::testhooks::ChangeCounter>("C:\\", 0, !trace.empty());
    result = engine::upgrade_screen::INSTALUJ(screen, kProgram, s).result;
    dbf::workspace().closeAll();
    // The trace is written after the tables are closed, one path per line. prepare reads it back
    // and makes each path relative to the root.
    if (!trace.empty()) {
      std::ofstream out(trace, std::ios::binary);
      for (const std::string& p : counter->paths()) out << p << "\n";
    }
  }
  delete screen;
  win::setRegistry(nullptr);
  // "00" maps to 0 and "01" to 1; any other result gives 2.
  return result == "00" ? 0 : result == "01" ? 1 : 2;
}

// ---------------------------------------------------------------- the parent

Harness::Harness(std::string work, ChildCommand command, Setup setup)
    : work_(std::move(work)), command_(std::move(command)), setup_(setup) {
  // The work folder is emptied first, so an earlier harness's folders do not mix with these runs.
  fs::remove_all(work_);
  fs::create_directories(work_);
}

Harness::~Harness() {
  // With keep set, the runs' folders stay for inspection.
  if (!setup_.keep) fs::remove_all(work_);
}

std::string Harness::fresh(const std::string& name) {
  const std::string root = work_ + "/" + name;
  fs::remove_all(root);
  // Times kept: the kit archive records them.
  const std::string cmd = "cp -a '" + work_ + "/pristine' '" + root + "'";
  // A failed copy throws, since a run over a partial copy would compare wrongly.
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("copy failed: " + cmd);
  return root;
}

pid_t Harness::start(const std::string& root, const std::string& dieAt, const std::string& trace,
                     const std::string& only, int workers) {
  // Empty values still set the variables, and childMain treats an empty kill point, trace or mode
  // as absent.
  return test::startSelf(command_.argv, {{"TAV_HARNESS_ROOT", root},
                                         {"TAV_HARNESS_DIE_AT", dieAt},
                                         {"TAV_HARNESS_WORKERS", std::to_string(workers)},
                                         {"TAV_HARNESS_TRACE", trace},
                                         {"TAV_HARNESS_ONLY", only}});
}

// Waits for the child, then for every worker of its run, which end with it.
int Harness::finish(pid_t pid) { return test::waitGroup(pid); }

// Each part is read through drive H mapped to its host folder, so tables open by Windows paths.
// Tables are closed after each part because the next mapping replaces the drive.
Snapshot snapshotOf(const std::vector<std::pair<std::string, std::string>>& parts) {
  Snapshot out;
  for (const auto& [top, host] : parts) {
    win::mapDrive(kSnapshotDrive, host);
    for (const auto& e : fs::recursive_directory_iterator(host)) {
      const std::string inside = fs::relative(e.path(), host).string();
      const std::string rel = top + "/" + inside;
      if (e.is_directory()) {
        // Folders are kept with a trailing "/" and no content, so a missing or extra empty folder
        // counts as a difference.
        out[rel + "/"] = "";
        continue;
      }
      const std::string ext = ascii::lower(e.path().extension().string());
      std::string win = std::string(1, kSnapshotDrive) + ":\\" + inside;
      std::replace(win.begin(), win.end(), '/', '\\');
      if (ext == ".dbf") {
        out[rel] = tableText(win, rel);
      } else if (ext == ".cdx" && fs::exists(e.path().parent_path() / (e.path().stem().string() + ".dbf"))) {
        out[rel] = indexText(win);
      } else if (ext == ".txt" && e.path().filename() == "ins_raport.txt") {
        const std::string text = readAll(e.path());
        // With no newline, find gives npos and npos + 1 wraps to 0, so the whole text is kept.
        out[rel] = text.substr(std::min(text.size(), text.find('\n') + 1));  // after its date
      } else {
        out[rel] = readAll(e.path());
      }
    }
    dbf::workspace().closeAll();
  }
  return out;
}

std::vector<std::string> differencesOf(const Snapshot& want, const Snapshot& got) {
  std::vector<std::string> out;
  for (const auto& [file, content] : want) {
    auto it = got.find(file);
    // Each file is reported once: missing, differing with its first difference, or, in the loop
    // below, left over when only the run has it.
    if (it == got.end()) out.push_back(file + " missing");
    else if (it->second != content) out.push_back(file + " differs" + firstDifference(content, it->second));
  }
  for (const auto& [file, content] : got)
    if (!want.count(file)) out.push_back(file + " left over");
  return out;
}

std::map<std::string, std::string> Harness::snapshot(const std::string& root) {
  // Only the program and data folders are compared; the kit, Pulpit and Menu folders are not.
  return snapshotOf({{"TAV", root + "/TAV"}, {"TAVDANE", root + "/TAVDANE"}});
}

std::string Harness::prepare() {
  const std::string pristine = work_ + "/pristine";
  fs::create_directories(pristine);
  pid_t pid = ::fork();
  // The forked child ends with _Exit, so its copy of this process runs no destructors or exit
  // handlers.
  if (pid == 0) {
    // Built in a process of its own: the drive map and the tables stay out of this one.
    win::mapDrive('C', pristine);
    fixtures::buildKit(kKit);
    fixtures::InstallOptions o;
    o.firms = setup_.firms;
    o.records = setup_.records;
    o.jobs = setup_.jobs;
    fixtures::buildInstallation(kProgram, kData, o);
    if (setup_.withoutRate) {
      for (int n = 1; n <= setup_.firms; ++n) {
        const std::string oss = std::string(kData) + "firma" + std::to_string(n) + "\\v_oss.dbf";
        if (!win::exists(oss)) continue;
        auto t = dbf::openTable(oss, true, false);
        t->goTop();
        // With withoutRate set, the first record of each firm's v_oss.dbf gets "XYZ" in wal_kwb;
        // firms without that table are skipped.
        if (!t->eof()) t->put("wal_kwb", dbf::Value("XYZ"));
        t->close();
      }
    }
    fs::create_directories(pristine + "/Pulpit");
    fs::create_directories(pristine + "/Menu");
    std::_Exit(0);
  }
  if (test::waitChild(pid) != 0) return "the installation could not be built";
  const std::string root = fresh("reference");
  const std::string trace = work_ + "/trace.txt";
  const auto t0 = Clock::now();
  // One worker: the firms run in the upgrading process, whose changes are counted.
  const int code = finish(start(root, "", trace, "", 1));
  runMs_ = int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
  // Only 0 and 1 are accepted, and compare later expects each rerun to end with the same code.
  if (code != 0 && code != 1) return "the uninterrupted run ended with " + std::to_string(code);
  referenceExit_ = code;
  std::ifstream in(trace);
  // The trace holds host paths, which are made relative to the root, for example
  // "TAVDANE/firma1/ks_dok.dbf".
  for (std::string line; std::getline(in, line);) trace_.push_back(fs::relative(line, root).string());
  // The PIT repair changes the indexes of its tables too: from its first change of a PIT
  // table on, up to a change of another file, every change of a PIT table is the repair's.
  bool repair = false;
  // Example: fpit.dbf, then fpit.cdx, then a firm's table give "PIT repair", "PIT repair", "firm
  // firma1". A PIT index changed before any PIT table stays "shared indexes".
  for (const std::string& rel : trace_) {
    std::string part = partOf(rel);
    const bool pit = part == "PIT repair" || (part == "shared indexes" && isPitIndex(rel));
    if (part == "PIT repair" && fs::path(rel).extension() == ".dbf") repair = true;
    if (!pit) repair = false;
    parts_.push_back(repair && pit ? "PIT repair" : part);
  }
  reference_ = snapshot(root);
  fs::remove_all(root);
  return "";
}

std::string Harness::label(long n) const {
  // Numbers outside 1..changes() get a plain label. A full label looks like "firm firma2 #57
  // (TAVDANE/firma2/ks_dok.dbf)".
  if (n < 1 || n > changes()) return "change " + std::to_string(n);
  const std::string& rel = trace_[std::size_t(n - 1)];
  return parts_[std::size_t(n - 1)] + " #" + std::to_string(n) + " (" + rel + ")";
}

std::vector<long> Harness::killPoints(std::size_t max) const {
  std::vector<long> points;
  std::vector<std::string> kinds;  // the kind of each point
  for (std::size_t i = 0; i < trace_.size();) {
    const std::string& part = parts_[i];
    std::size_t j = i;
    while (j + 1 < trace_.size() && parts_[j + 1] == part) ++j;
    // These are the first, middle and last change of each run, as 1-based numbers. A repeat of the
    // previous point is dropped, so a run of one change gives one point. Example: changes 5 to 10
    // of one part give 5, 7 and 10.
    for (std::size_t k : {i, (i + j) / 2, j})
      if (points.empty() || points.back() != long(k + 1)) {
        points.push_back(long(k + 1));
        // All firms share the kind "firm", so the choice below does not force one point per firm.
        kinds.push_back(part.rfind("firm ", 0) == 0 ? "firm" : part);
      }
    i = j + 1;
  }
  if (max == 0 || points.size() <= max) return points;
  // Every kind once first (its middle point), then the rest spread evenly.
  std::set<long> chosen;
  std::map<std::string, std::vector<long>> byKind;
  for (std::size_t i = 0; i < points.size(); ++i) byKind[kinds[i]].push_back(points[i]);
  // The middle point of each kind is taken first, so every kind is killed at least once.
  for (const auto& [kind, ps] : byKind) chosen.insert(ps[ps.size() / 2]);
  for (std::size_t i = 0; chosen.size() < max && i < points.size(); ++i)
    if (i % std::max<std::size_t>(1, points.size() / (max - std::min(max - 1, chosen.size()))) == 0)
      chosen.insert(points[i]);
  return {chosen.begin(), chosen.end()};
}

std::vector<long> Harness::firmPoints(const std::string& firm, const std::vector<std::string>& tables,
                                      std::size_t journalMax) const {
  // The trailing "/" keeps firma1 from matching firma10.
  const std::string prefix = "TAVDANE/" + firm + "/";
  std::set<long> points;
  std::vector<long> firmChanges, journal;
  std::set<std::string> swapping;  // the wanted tables whose swap is under way
  for (std::size_t i = 0; i < trace_.size(); ++i) {
    if (trace_[i].rfind(prefix, 0) != 0) continue;
    const long n = long(i + 1);
    firmChanges.push_back(n);
    const std::string rel = trace_[i].substr(prefix.size());
    const std::string name = ascii::lower(rel.substr(rel.rfind('/') == std::string::npos ? 0 : rel.rfind('/') + 1));
    // A lock file "~s_<table>.lck" marks a table's swap; for example, "~s_ks_dok.lck" (13
    // characters) gives "ks_dok". Its first change opens the swap and its second closes it. An
    // empty tables list takes every table.
    if (name.size() > 7 && name.rfind("~s_", 0) == 0 && name.substr(name.size() - 4) == ".lck") {
      const std::string table = name.substr(3, name.size() - 7);
      if (!tables.empty() && std::find(tables.begin(), tables.end(), table) == tables.end()) continue;
      if (swapping.erase(table)) points.insert(n);  // the lock dropped; taking it changes no table
      else swapping.insert(table);
      continue;
    }
    // Every change while a wanted swap is open becomes a point. Journal changes outside swaps are
    // only candidates, thinned below.
    if (!swapping.empty()) points.insert(n);
    else if (rel.rfind("dziennik/", 0) == 0) journal.push_back(n);
  }
  // The commit: the last change of the manifest (its deletion).
  long commit = 0;
  for (long n : journal)
    if (ascii::lower(trace_[std::size_t(n - 1)]).ends_with("/dziennik/krok.txt")) commit = n;
  // The commit is one of the firm's changes, so at is found. The three changes before it, the
  // commit itself and the two after it become points.
  if (commit) {
    const auto at = std::find(firmChanges.begin(), firmChanges.end(), commit) - firmChanges.begin();
    for (auto k = std::max<std::ptrdiff_t>(0, at - 3); k <= at + 2 && k < std::ptrdiff_t(firmChanges.size()); ++k)
      points.insert(firmChanges[std::size_t(k)]);
  }
  // Example: 50 journal changes with journalMax 10 give a step of 5, so every fifth change is
  // taken, starting with the first.
  const std::size_t step = journalMax == 0 || journal.size() <= journalMax ? 1 : journal.size() / journalMax;
  for (std::size_t k = 0; k < journal.size(); k += step) points.insert(journal[k]);
  return {points.begin(), points.end()};
}

namespace {

// The parts of a path between its "/".
std::vector<std::string> partsOf(const std::string& path) {
  std::vector<std::string> out;
  std::stringstream s(path);
  for (std::string p; std::getline(s, p, '/');) out.push_back(p);
  return out;
}

// Whether the change of `rel` falls on the file or folder `name` (a kill name) or below it.
bool fallsOn(const std::string& rel, const std::string& name) {
  // The comparison is by whole path parts, so a name matches only the same file or a folder above
  // the change.
  const std::vector<std::string> parts = partsOf(test::killName(rel)), names = partsOf(name);
  return parts.size() >= names.size() && std::equal(names.begin(), names.end(), parts.begin());
}

}  // namespace

std::string Harness::dieAt(long n) const {
  const std::string name = test::killName(trace_[std::size_t(n - 1)]);
  long nth = 0;
  // nth counts the changes up to and including n that fall on the same name, so the child's
  // counter dies on the same change. Example: if the name was also changed at 12 and 30, dieAt(40)
  // ends in ":3". n must lie within 1..changes().
  for (long i = 0; i < n; ++i) nth += fallsOn(trace_[std::size_t(i)], name);
  return name + ":" + std::to_string(nth);
}

Outcome Harness::compare(Outcome o, const std::string& root, bool programFolder) {
  std::map<std::string, std::string> got = snapshot(root), want = reference_;
  // Without the program folder, only the TAVDANE entries remain on both sides.
  if (!programFolder)
    for (auto* m : {&got, &want}) std::erase_if(*m, [](const auto& f) { return f.first.rfind("TAV/", 0) == 0; });
  // After what the caller found already (a file of the user's gone, a run not killed).
  for (std::string& d : differencesOf(want, got)) o.differences.push_back(std::move(d));
  // The rerun must end as the uninterrupted run did.
  if (o.rerunExit != referenceExit_)
    o.differences.push_back("the run after it ended with " + std::to_string(o.rerunExit) + ", the uninterrupted one with " +
                            std::to_string(referenceExit_));
  // A root with differences is kept for inspection.
  if (o.equal()) fs::remove_all(root);
  return o;
}

Outcome Harness::killAt(long n, int rerunWorkers) {
  Outcome o;
  o.point = label(n);
  if (rerunWorkers != 1) o.point += ", run again by " + std::to_string(rerunWorkers) + " workers";
  const std::string root = fresh("kill" + std::to_string(++runs_));
  // The run as an installer on a machine of one processor runs it.
  o.firstExit = finish(start(root, dieAt(n), "", "", 1));
  o.rerunExit = finish(start(root, "", "", "", rerunWorkers));
  // The code takes 137 (128 + SIGKILL's 9) as a killed run; any other code means the kill point
  // was never reached.
  if (o.firstExit != 137) o.differences.push_back("the run was not killed: " + std::to_string(o.firstExit));
  return compare(o, root);
}

Outcome Harness::killAfter(int ms) {
  Outcome o;
  o.point = "killed after " + std::to_string(ms) + " ms";
  const std::string root = fresh("timed" + std::to_string(++runs_));
  // With 0 workers the program keeps its own worker count. The kill to -pid reaches the child's
  // whole group, its workers included.
  pid_t pid = start(root, "", "", "", 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  ::kill(-pid, SIGKILL);
  o.firstExit = finish(pid);
  o.rerunExit = finish(start(root, "", "", "", 0));
  if (o.firstExit == 137) return compare(o, root);
  // The run was over before the kill: the second is an upgrade of a finished installation,
  // which installs the program files again without the template steps; the database is compared.
  o.point += " (after the end of the run)";
  return compare(o, root, false);
}

Outcome Harness::holdThenRerun(const std::string& winFile) {
  Outcome o;
  o.point = "with " + winFile + " held by another process";
  const std::string root = fresh("held" + std::to_string(++runs_));
  // The parent maps C to this root so that winFile names a file of this run.
  win::mapDrive('C', root);
  {
    win::testhooks::BusyFile busy(winFile);
    // The file is held only during the first run, because the busy object's scope ends before the
    // rerun.
    o.firstExit = finish(start(root, "", "", "", 0));
  }
  o.rerunExit = finish(start(root, "", "", "", 0));
  // The run with the held file is expected to end with 1.
  if (o.firstExit != 1) o.differences.push_back("the held run ended with " + std::to_string(o.firstExit));
  // The program files are installed by both runs, the template steps only by the first: the
  // database is compared.
  return compare(o, root, false);
}

Outcome Harness::driverThenRerun() {
  Outcome o;
  o.point = "killed once the database upgrade driver was done";
  const std::string root = fresh("driver" + std::to_string(++runs_));
  o.firstExit = finish(start(root, "", "", "driver", 0));
  o.rerunExit = finish(start(root, "", "", "", 0));
  return compare(o, root);
}

Outcome Harness::runWith(const std::map<std::string, std::string>& files, const std::vector<std::string>& kept,
                         int workers) {
  Outcome o;
  o.point = "a run (workers: " + std::to_string(workers) + ") over";
  for (const auto& [rel, bytes] : files) o.point += " " + rel;
  const std::string root = fresh("with" + std::to_string(++runs_));
  for (const auto& [rel, bytes] : files) {
    const fs::path p = fs::path(root) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // The user's files are written before this single run. Its exit goes into rerunExit, which
  // compare checks against the reference.
  o.rerunExit = finish(start(root, "", "", "", workers));
  for (const std::string& rel : kept) {
    const fs::path p = fs::path(root) / rel;
    if (!fs::exists(p)) o.differences.push_back(rel + " of the user gone");
    else if (readAll(p) != files.at(rel)) o.differences.push_back(rel + " of the user changed");
    else fs::remove(p);
  }
  // The folders that only the user's files kept, deepest first.
  for (const std::string& rel : kept)
    for (fs::path f = fs::path(rel).parent_path(); !f.empty(); f = f.parent_path()) {
      const fs::path host = fs::path(root) / f;
      // A folder is removed only if it is empty and absent from the reference, so folders that the
      // upgrade makes stay.
      if (!reference_.count(f.string() + "/") && fs::is_directory(host) && fs::is_empty(host)) fs::remove(host);
    }
  return compare(o, root);
}

}  // namespace tav::harness
