// The step journal: whatever a step did to the files of its tables, an unfinished step's
// files come back byte for byte; a finished step's journal goes without a trace.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>

#include "engine/journal.h"
#include "engine/upgrade_context.h"
#include "platform/core/error.h"
#include "platform/win/file.h"
#include "platform/win/fileops.h"
#include "platform/win/testhooks.h"
#include "support/temp_drive.h"

namespace tav::engine {
namespace {

using test::TempDrive;

constexpr std::array<std::string_view, 3> kTables = {"a", "klient\\klient", "c"};

bool unused(FirmContext&) { return true; }
const FirmStep kStep{Version(26, 1, 30), "I_26_01_030", kTables, &unused};

// Every file below the firm folder (the journal left aside) with its attributes and bytes.
std::map<std::string, std::string> filesOf(const TempDrive& t) {
  std::map<std::string, std::string> out;
  auto add = [&](const std::string& rel) {
    out[rel] = win::attributes(t.win(rel)).value_or("?") + ":" + t.read(rel);
  };
  for (const std::string& n : t.names("firma1"))
    if (n != "dziennik" && n != "klient") add("firma1/" + n);
  for (const std::string& n : t.names("firma1/klient")) add("firma1/klient/" + n);
  return out;
}

void write(const std::string& file, std::uint64_t at, std::string_view bytes,
           win::Disposition d = win::Disposition::OpenExisting) {
  win::File f = win::File::open(file, win::Access::ReadWrite, win::Share::Exclusive, d);
  f.writeAt(at, bytes.data(), bytes.size());
}

// Every file of `rels` (paths below the drive) was flushed after its last write in `events`.
void expectFlushedAfterLastWrite(const TempDrive& t,
                                 const std::vector<win::testhooks::FileEvents::Event>& events,
                                 std::initializer_list<const char*> rels) {
  for (const char* rel : rels) {
    std::size_t lastWrite = events.size(), lastSync = events.size();
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i].host != t.host(rel)) continue;
      if (events[i].kind == "write") lastWrite = i;
      if (events[i].kind == "sync") lastSync = i;
    }
    EXPECT_TRUE(lastWrite < events.size() && lastSync < events.size() && lastSync > lastWrite)
        << rel << ": not flushed after its last change";
  }
}

class StepJournal : public ::testing::Test {
 public:
  std::string file(std::string_view rel) const { return dir + std::string(rel); }

 protected:
  void SetUp() override {
    t.write("firma1/a.dbf", std::string(300, 'a'));
    t.write("firma1/a.cdx", std::string(100, 'i'));
    t.write("firma1/a.fpt", "memo");
    t.write("firma1/klient/klient.dbf", "clients");
    t.write("firma1/b.dbf", "not the step's");
    before = filesOf(t);
  }

  TempDrive t{'J'};
  const std::string dir = t.win("firma1\\");
  std::map<std::string, std::string> before;
};

TEST_F(StepJournal, UnfinishedStepIsPutBackWhateverItDidToTheFiles) {
  struct Case {
    const char* what;
    std::function<void(const StepJournal&)> change;
  } cases[] = {
      {"records written in place", [](const StepJournal& s) { write(s.file("a.dbf"), 100, "XYZ"); }},
      {"table replaced by a new one",
       [](const StepJournal& s) {
         write(s.file("a_n.dbf"), 0, "fresh table", win::Disposition::CreateNew);
         ASSERT_EQ(win::rename(s.file("a_n.dbf"), s.file("a.dbf"), true), win::kErrNone);
         ASSERT_EQ(win::erase(s.file("a.fpt")), win::kErrNone);
       }},
      {"index built anew", [](const StepJournal& s) { write(s.file("a.cdx"), 0, "tags", win::Disposition::CreateAlways); }},
      {"table in a sub-folder shortened",
       [](const StepJournal& s) {
         win::File::open(s.file("klient\\klient.dbf"), win::Access::ReadWrite, win::Share::Exclusive).truncate(2);
       }},
      {"table created", [](const StepJournal& s) { write(s.file("c.dbf"), 0, "new", win::Disposition::CreateNew); }},
      {"table made read-only", [](const StepJournal& s) { ASSERT_EQ(win::setAttributes(s.file("a.dbf"), "+R"), 0); }},
      // Files that are not among the step's tables are saved before their first change.
      {"another file written in place", [](const StepJournal& s) { write(s.file("b.dbf"), 3, "XY"); }},
      {"another file deleted", [](const StepJournal& s) { ASSERT_EQ(win::erase(s.file("b.dbf")), win::kErrNone); }},
      {"another file renamed away and a new one made under its name",
       [](const StepJournal& s) {
         ASSERT_EQ(win::rename(s.file("b.dbf"), s.file("b_old.dbf")), win::kErrNone);
         write(s.file("b.dbf"), 0, "other", win::Disposition::CreateNew);
         write(s.file("b_old.dbf"), 0, "changed under its new name");
       }},
      {"a table renamed over another file",
       [](const StepJournal& s) { ASSERT_EQ(win::rename(s.file("a.dbf"), s.file("b.dbf"), true), win::kErrNone); }},
      {"work files made and left, a second name given",
       [](const StepJournal& s) {
         write(s.file("rob.txt"), 0, "work", win::Disposition::CreateNew);
         write(s.file("klient\\k.tmp"), 0, "work", win::Disposition::CreateAlways);
         ASSERT_EQ(win::link(s.file("b.dbf"), s.file("as.dbf")), win::kErrNone);
       }},
      {"everything at once, twice over",
       [](const StepJournal& s) {
         for (int i = 0; i < 2; ++i) {
           write(s.file("a.dbf"), 290, "end");
           write(s.file("a.cdx"), 0, "tags", win::Disposition::CreateAlways);
           write(s.file("klient\\klient.dbf"), 0, "C");
           write(s.file("c.dbf"), 0, "new", win::Disposition::CreateAlways);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    journalBegin(dir, kStep, "026.01.029");
    c.change(*this);
    EXPECT_NE(filesOf(t), before);
    EXPECT_EQ(journalRecover(dir, "026.01.029"), "I_26_01_030");
    EXPECT_EQ(filesOf(t), before);
    EXPECT_FALSE(t.has("firma1/dziennik"));
    if (HasFailure()) break;
  }
}

// A file the step does not list: its saved copy and the manifest line naming it are on the
// disk before its first change, and the saved copy keeps what the file held.
TEST_F(StepJournal, AnotherFileIsSavedDurablyBeforeItsFirstChange) {
  journalBegin(dir, kStep, "026.01.029");
  std::vector<win::testhooks::FileEvents::Event> events;
  {
    win::testhooks::FileEvents recorded;
    write(file("b.dbf"), 0, "B");
    write(file("b.dbf"), 5, "C");
    events = recorded.events();
  }
  bool manifest = false, folder = false, written = false;
  for (const auto& e : events) {
    if (e.kind == "sync" && e.host == t.host("firma1/dziennik/krok.txt")) manifest = true;
    if (e.kind == "sync" && e.host == t.host("firma1/dziennik")) folder = true;
    if (e.kind == "write" && e.host == t.host("firma1/b.dbf")) {
      EXPECT_TRUE(manifest && folder) << "the file changed before its line and saved name were on the disk";
      written = true;
      break;
    }
  }
  EXPECT_TRUE(written);
  EXPECT_EQ(t.read("firma1/dziennik/b.dbf"), "not the step's");
  EXPECT_NE(t.read("firma1/dziennik/krok.txt").find("\r\nb.dbf|1\r\n"), std::string::npos);
  // Saved once: the second write added no line.
  const std::string manifestText = t.read("firma1/dziennik/krok.txt");
  EXPECT_EQ(manifestText.find("b.dbf|"), manifestText.rfind("b.dbf|"));
  journalEnd(dir);
  EXPECT_EQ(t.read("firma1/b.dbf"), "Bot tCe step's");
  EXPECT_FALSE(t.has("firma1/dziennik/b.dbf"));
}

// While the journal is open, the saved file keeps what the file held whatever changes the
// file (an open from before the journal included); a file only read stays one file with it.
TEST_F(StepJournal, SavedFileKeepsWhatItHeldWhateverChangesTheFile) {
  struct Case {
    const char* what;
    std::function<void(const StepJournal&)> change;
    bool earlyWrites = false;  // an open from before the journal writes first
  } cases[] = {
      {"exclusive write",
       [](const StepJournal& s) {
         win::File h = win::File::open(s.file("a.fpt"), win::Access::ReadWrite, win::Share::Exclusive);
         h.writeAt(1, "XY", 2);
         h.writeAt(3, "Z", 1);
       }},
      {"shared write",
       [](const StepJournal& s) {
         win::File::open(s.file("a.fpt"), win::Access::ReadWrite, win::Share::Shared).writeAt(0, "S", 1);
       },
       true},
      {"truncation",
       [](const StepJournal& s) {
         win::File::open(s.file("a.fpt"), win::Access::ReadWrite, win::Share::Exclusive).truncate(2);
       }},
      {"creation over it", [](const StepJournal& s) { write(s.file("a.fpt"), 0, "new", win::Disposition::CreateAlways); }},
      {"created over through a shared open",
       [](const StepJournal& s) {
         win::File::open(s.file("a.fpt"), win::Access::ReadWrite, win::Share::Shared, win::Disposition::CreateAlways);
       }},
      {"renamed, then written, then renamed back",
       [](const StepJournal& s) {
         ASSERT_EQ(win::rename(s.file("a.fpt"), s.file("moved.fpt")), win::kErrNone);
         write(s.file("moved.fpt"), 0, "M");
         ASSERT_EQ(win::rename(s.file("moved.fpt"), s.file("a.fpt")), win::kErrNone);
       },
       true},
      {"read-only attribute", [](const StepJournal& s) { ASSERT_EQ(win::setAttributes(s.file("a.fpt"), "+R"), 0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    win::File early = win::File::open(file("a.fpt"), win::Access::ReadWrite, win::Share::Shared);
    journalBegin(dir, kStep, "026.01.029");
    ASSERT_TRUE(win::isSameFile(file("a.fpt"), t.win("firma1\\dziennik\\a.fpt")));
    if (c.earlyWrites) early.writeAt(3, "L", 1);
    early.close();
    c.change(*this);
    EXPECT_EQ(t.read("firma1/dziennik/a.fpt"), "memo");
    EXPECT_EQ(win::attributes(t.win("firma1\\dziennik\\a.fpt")).value_or("?"), "");
    EXPECT_FALSE(win::isSameFile(file("a.fpt"), t.win("firma1\\dziennik\\a.fpt")));
    EXPECT_FALSE(t.has("firma1/dziennik/kopia.tmp"));
    EXPECT_EQ(journalRecover(dir, "026.01.029"), "I_26_01_030");
    EXPECT_EQ(filesOf(t), before);
    if (HasFailure()) break;
  }
  // Opened, read, never written; another file changes freely.
  journalBegin(dir, kStep, "026.01.029");
  {
    win::File h = win::File::open(file("a.dbf"), win::Access::ReadWrite, win::Share::Exclusive);
    char b[8];
    EXPECT_EQ(h.readAt(0, b, 8), 8u);
    write(file("c.dbf"), 0, "x", win::Disposition::CreateNew);
  }
  EXPECT_TRUE(win::isSameFile(file("a.dbf"), t.win("firma1\\dziennik\\a.dbf")));
  journalEnd(dir);
}

// A copy that finds no room fails the change, which then goes once there is room.
TEST_F(StepJournal, CopyThatFindsNoRoomFailsTheChange) {
  journalBegin(dir, kStep, "026.01.029");
  win::File h = win::File::open(file("a.dbf"), win::Access::ReadWrite, win::Share::Exclusive);
  {
    win::testhooks::DiskSpace disk(t.win("firma1\\dziennik"), 4);
    try {
      h.writeAt(0, "X", 1);
      ADD_FAILURE() << "the write went on without its copy";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.osCode, win::kErrDiskFull);
    }
  }
  EXPECT_EQ(t.read("firma1/a.dbf"), std::string(300, 'a'));
  EXPECT_TRUE(win::isSameFile(file("a.dbf"), t.win("firma1\\dziennik\\a.dbf")));
  h.writeAt(0, "X", 1);
  h.close();
  EXPECT_EQ(t.read("firma1/a.dbf"), "X" + std::string(299, 'a'));
  EXPECT_EQ(t.read("firma1/dziennik/a.dbf"), std::string(300, 'a'));
  EXPECT_EQ(journalRecover(dir, "026.01.029"), "I_26_01_030");
  EXPECT_EQ(filesOf(t), before);
}

TEST_F(StepJournal, PuttingBackAgainAfterAStopInTheMiddleEndsTheSame) {
  journalBegin(dir, kStep, "026.01.029");
  write(file("a.dbf"), 0, "changed");
  write(file("klient\\klient.dbf"), 0, "changed");
  write(file("c.dbf"), 0, "new", win::Disposition::CreateNew);
  // A stop after the first file came back: the second start finds the journal whole.
  {
    win::testhooks::ReadOnlyFolder stuck(t.win("firma1\\klient"));
    EXPECT_THROW(journalRecover(dir, "026.01.029"), RuntimeError);
  }
  EXPECT_EQ(filesOf(t)["firma1/a.dbf"], before["firma1/a.dbf"]);
  EXPECT_TRUE(t.has("firma1/dziennik/krok.txt"));
  EXPECT_EQ(journalRecover(dir, "026.01.029"), "I_26_01_030");
  EXPECT_EQ(filesOf(t), before);
}

TEST_F(StepJournal, FinishedStepKeepsItsChangesAndLeavesNoJournal) {
  journalBegin(dir, kStep, "026.01.029");
  write(file("a.dbf"), 0, "changed");
  write(file("c.dbf"), 0, "new", win::Disposition::CreateNew);
  auto after = filesOf(t);
  // Stamped: a journal naming the stamp before is nothing to put back.
  EXPECT_EQ(journalRecover(dir, "026.01.030"), "");
  EXPECT_EQ(filesOf(t), after);
  EXPECT_FALSE(t.has("firma1/dziennik"));

  journalBegin(dir, kStep, "026.01.029");
  write(file("a.dbf"), 0, "again");
  after = filesOf(t);
  journalEnd(dir);
  EXPECT_EQ(t.names("firma1/dziennik"), std::vector<std::string>{});
  // Changes after the end are no longer the journal's business.
  write(file("a.dbf"), 0, "later");
  journalClose(dir);
  EXPECT_FALSE(t.has("firma1/dziennik"));
  after["firma1/a.dbf"].replace(1, 5, "later");
  EXPECT_EQ(filesOf(t), after);
  // A save that a stop cut short (no manifest) is dropped.
  t.makeDir("firma1/dziennik");
  t.write("firma1/dziennik/a.dbf", "half");
  EXPECT_EQ(journalRecover(dir, "026.01.030"), "");
  EXPECT_EQ(filesOf(t), after);
  EXPECT_FALSE(t.has("firma1/dziennik"));
}

// Several steps in a row under one journal: a stop after the stamp moved on still brings back
// the firm as the row found it, the stamp included; a table that two steps change is saved
// once, and the files a later step adds are its own.
TEST_F(StepJournal, StepsInARowComeBackTogetherWithTheirStamp) {
  t.write("firma1/wersja.dbf", "026.01.029");
  before = filesOf(t);
  constexpr std::array<std::string_view, 1> kFirst = {"a"};
  constexpr std::array<std::string_view, 2> kSecond = {"a", "c"};
  const FirmStep first{Version(26, 1, 30), "I_26_01_030", kFirst, &unused};
  const FirmStep second{Version(26, 1, 33), "I_26_01_033", kSecond, &unused};

  journalBegin(dir, first, "026.01.029", true);
  write(file("a.dbf"), 0, "first");
  write(file("wersja.dbf"), 0, "026.01.030");
  journalBegin(dir, second, "026.01.030", true);
  write(file("a.dbf"), 5, "second");
  write(file("c.dbf"), 0, "new", win::Disposition::CreateNew);
  write(file("wersja.dbf"), 0, "026.01.033");
  const std::string manifest = t.read("firma1/dziennik/krok.txt");
  EXPECT_EQ(manifest.find("\na.dbf|"), manifest.rfind("\na.dbf|"));
  EXPECT_NE(manifest.find("\nc.dbf|0"), std::string::npos);

  EXPECT_EQ(journalRecover(dir, "026.01.033"), "I_26_01_030");
  EXPECT_EQ(filesOf(t), before);
  EXPECT_FALSE(t.has("firma1/dziennik"));

  // Finished: the changes stand, and the journal's files are freed aside.
  journalBegin(dir, first, "026.01.029", true);
  write(file("a.dbf"), 0, "first");
  journalBegin(dir, second, "026.01.030", true);
  write(file("c.dbf"), 0, "new", win::Disposition::CreateNew);
  auto after = filesOf(t);
  journalClose(dir, true);
  EXPECT_FALSE(t.has("firma1/dziennik"));
  journalDrain();
  EXPECT_FALSE(t.has("firma1/dziennik.usu"));
  EXPECT_EQ(filesOf(t), after);
}

// A stop while lines were being added to the manifest cuts its last line short: such a line
// is passed over (its file was saved and is still unchanged), the whole lines are put back.
// A folder of freed journal files that a stop left is removed at the next start.
TEST_F(StepJournal, ManifestCutShortAndFreedFilesLeftByAStop) {
  for (const char* cut : {"c.dbf|", "c.d", "c.dbf|1"}) {
    SCOPED_TRACE(cut);
    journalBegin(dir, kStep, "026.01.029");
    write(file("a.dbf"), 0, "changed");
    t.write("firma1/c.dbf", "made before the stop");
    auto expected = before;
    expected["firma1/c.dbf"] = filesOf(t)["firma1/c.dbf"];
    const std::string full = t.read("firma1/dziennik/krok.txt");
    const std::size_t at = full.find("c.dbf|");
    ASSERT_NE(at, std::string::npos);
    t.write("firma1/dziennik/krok.txt", full.substr(0, at) + cut);
    if (std::string_view(cut) == "c.dbf|1") {
      // A whole line: a saved file missing from the journal is an error, the journal stays.
      EXPECT_THROW(journalRecover(dir, "026.01.029"), RuntimeError);
      t.write("firma1/dziennik/krok.txt", full.substr(0, at));
    }
    EXPECT_EQ(journalRecover(dir, "026.01.029"), "I_26_01_030");
    EXPECT_EQ(filesOf(t), expected);
    win::erase(file("c.dbf"));
  }
  t.makeDir("firma1/dziennik.usu");
  t.write("firma1/dziennik.usu/ks_dok.dbf", "freed");
  EXPECT_EQ(journalRecover(dir, "026.01.029"), "");
  EXPECT_FALSE(t.has("firma1/dziennik.usu"));
}

// The order in which the journal reaches the disk, against a power cut (the disk then keeps
// only what was flushed). The saved name and the manifest line naming it are flushed with the
// journal folder before the file changes. Through an exclusive open the change goes to a copy
// that takes the file's name (the saved file itself is never written); through a shared one
// the copy of the file is flushed and renamed over its saved name, and the journal folder
// flushed, before the first byte of the change. Before the journal goes, every file the
// steps changed or created is flushed after its last change.
TEST_F(StepJournal, SavedCopyAndManifestReachTheDiskBeforeTheChange) {
  t.write("firma1/d.dbf", "saved by the second step");
  constexpr std::array<std::string_view, 2> kSecond = {"d", "e"};
  const FirmStep second{Version(26, 1, 33), "I_26_01_033", kSecond, &unused};
  using Event = win::testhooks::FileEvents::Event;
  const std::string journal = t.host("firma1/dziennik");
  const std::string scratch = t.host("firma1/dziennik/kopia.tmp");
  auto isManifest = [&](const Event& e) {
    return e.host == t.host("firma1/dziennik/krok.txt");
  };

  // Whether, in `events` from `from` on, the file `rel` saved as `saved` was made durable
  // in the journal before its first write (a shared open changes the file itself).
  auto copiedBeforeChange = [&](const std::vector<Event>& events, std::size_t from,
                                const std::string& rel, const std::string& saved) {
    bool copyFlushed = false, renamed = false, copyDurable = false;
    bool manifestFlushed = false, folderFlushed = false;
    for (std::size_t i = from; i < events.size(); ++i) {
      const Event& e = events[i];
      if (e.kind == "write" && e.host == t.host(rel)) {
        EXPECT_TRUE(copyDurable) << rel << ": the saved copy is not on the disk";
        EXPECT_TRUE(manifestFlushed && folderFlushed) << rel << ": the manifest line is not on the disk";
        return;
      }
      if (e.kind == "sync" && e.host == scratch) copyFlushed = true;
      if (e.kind == "rename" && e.host == t.host(saved)) {
        EXPECT_TRUE(copyFlushed) << rel << ": renamed before its data was flushed";
        renamed = true;
      }
      // The manifest's lines and the journal folder's names, flushed in either order.
      if (e.kind == "sync" && isManifest(e)) manifestFlushed = true;
      if (e.kind == "sync" && e.host == journal) {
        copyDurable = copyDurable || renamed;
        folderFlushed = true;
      }
    }
    ADD_FAILURE() << rel << " was never written";
  };
  // Whether, from `from` on, the copy took the name of `rel` before its first write, once the
  // manifest line and the saved name were on the disk; and the saved file is as it was.
  auto copyTookTheName = [&](const std::vector<Event>& events, std::size_t from,
                             const std::string& rel, const std::string& saved,
                             const std::string& was) {
    EXPECT_EQ(t.read(saved), was) << rel << ": the saved file changed";
    EXPECT_FALSE(win::isSameFile(t.win(saved), t.win(rel))) << rel << ": no copy took its name";
    bool manifestFlushed = false, folderFlushed = false;
    for (std::size_t i = from; i < events.size(); ++i) {
      const Event& e = events[i];
      if (e.kind == "write" && e.host == t.host(rel)) {
        ADD_FAILURE() << rel << ": written before the copy took its name";
        return;
      }
      if (e.kind == "rename" && e.host == t.host(rel)) {
        EXPECT_TRUE(manifestFlushed && folderFlushed) << rel << ": the manifest line is not on the disk";
        return;
      }
      if (e.kind == "sync" && isManifest(e)) manifestFlushed = true;
      if (e.kind == "sync" && e.host == journal) folderFlushed = true;
    }
    ADD_FAILURE() << rel << ": no copy took its name";
  };
  auto writeShared = [](const std::string& file, std::uint64_t at, std::string_view bytes) {
    win::File f = win::File::open(file, win::Access::ReadWrite, win::Share::Shared);
    f.writeAt(at, bytes.data(), bytes.size());
  };

  {
    win::testhooks::FileEvents recorder;
    const std::string klient = t.read("firma1/klient/klient.dbf");
    journalBegin(dir, kStep, "026.01.029");
    writeShared(file("a.dbf"), 100, "XYZ");
    win::File::open(file("klient\\klient.dbf"), win::Access::ReadWrite, win::Share::Exclusive).truncate(2);
    write(file("c.dbf"), 0, "new", win::Disposition::CreateNew);
    const auto during = recorder.events();
    // The journal folder is new: its name in the firm folder is on the disk before the first
    // change too.
    const std::string firm = t.host("firma1"), inJournal = journal + "/";
    const auto firstChange = std::find_if(during.begin(), during.end(), [&](const Event& e) {
      return e.kind != "sync" && e.host.rfind(firm + "/", 0) == 0 && e.host.rfind(inJournal, 0) != 0;
    });
    ASSERT_NE(firstChange, during.end());
    EXPECT_TRUE(std::any_of(during.begin(), firstChange, [&](const Event& e) { return e.kind == "sync" && e.host == firm; }));
    copiedBeforeChange(during, 0, "firma1/a.dbf", "firma1/dziennik/a.dbf");
    copyTookTheName(during, 0, "firma1/klient/klient.dbf", "firma1/dziennik/klient#klient.dbf", klient);
    journalEnd(dir);
    expectFlushedAfterLastWrite(t, recorder.events(), {"firma1/a.dbf", "firma1/klient/klient.dbf", "firma1/c.dbf"});
  }
  {
    // Steps in a row: the lines a later step appends come before its changes.
    win::testhooks::FileEvents recorder;
    const std::string a = t.read("firma1/a.dbf");
    journalBegin(dir, kStep, "026.01.030", true);
    write(file("a.dbf"), 0, "first");
    const std::size_t from = recorder.events().size();
    journalBegin(dir, second, "026.01.030", true);
    writeShared(file("d.dbf"), 0, "changed");
    write(file("e.dbf"), 0, "new", win::Disposition::CreateNew);
    const auto during = recorder.events();
    copyTookTheName(during, 0, "firma1/a.dbf", "firma1/dziennik/a.dbf", a);
    copiedBeforeChange(during, from, "firma1/d.dbf", "firma1/dziennik/d.dbf");
    journalClose(dir, true);
    journalDrain();
    expectFlushedAfterLastWrite(t, recorder.events(), {"firma1/a.dbf", "firma1/d.dbf", "firma1/e.dbf"});
  }
}

// While a journal is open the flushes of the firm's own files wait: after a power cut the
// saved copies are put back whatever reached the disk. The end of the journal flushes every
// file and folder whose flush waited (a file the manifest does not list among them) before
// the manifest goes; once the journal ends or is put back, flushes are immediate again.
TEST_F(StepJournal, FlushesOfTheFirmsFilesWaitForTheEndOfTheJournal) {
  using Event = win::testhooks::FileEvents::Event;
  auto syncsOf = [&](const std::vector<Event>& events, std::size_t from, std::size_t to,
                     const std::string& rel) {
    std::vector<std::size_t> at;
    for (std::size_t i = from; i < std::min(to, events.size()); ++i)
      if (events[i].kind == "sync" && events[i].host == t.host(rel)) at.push_back(i);
    return at;
  };
  for (const bool putBack : {false, true}) {
    SCOPED_TRACE(putBack ? "journal put back" : "journal ended");
    const std::string was = t.read("firma1/a.dbf");
    win::testhooks::FileEvents recorder;
    journalBegin(dir, kStep, "026.01.029");
    const std::size_t begun = recorder.events().size();
    write(file("a.dbf"), 100, "XYZ");
    win::flushPath(file("a.dbf"));
    {
      win::File ntx = win::File::open(file("a.ntx"), win::Access::ReadWrite, win::Share::Exclusive,
                                      win::Disposition::CreateAlways);
      ntx.writeAt(0, "tags", 4);
      ntx.flush();
    }
    win::startFlushPath(file("a.ntx"));
    win::flushPath(dir);
    const std::size_t ending = recorder.events().size();
    const auto during = recorder.events();
    for (std::size_t i = begun; i < ending; ++i) {
      const Event& e = during[i];
      EXPECT_FALSE(e.kind == "sync" && e.host.rfind(t.host("firma1/dziennik"), 0) != 0 &&
                   e.host.rfind(t.host("firma1"), 0) == 0)
          << "flushed while the journal was open: " << e.host;
    }
    if (putBack) {
      journalRecover(dir, "026.01.029");
      EXPECT_EQ(t.read("firma1/a.dbf"), was);
    } else {
      journalEnd(dir);
      const auto events = recorder.events();
      for (const char* rel : {"firma1/a.dbf", "firma1/a.ntx", "firma1"})
        EXPECT_FALSE(syncsOf(events, ending, events.size(), rel).empty()) << rel << " never flushed";
    }
    const std::size_t after = recorder.events().size();
    win::flushPath(file("b.dbf"));
    EXPECT_EQ(syncsOf(recorder.events(), after, SIZE_MAX, "firma1/b.dbf").size(), 1u);
    win::erase(file("a.ntx"));
  }
}

// However a journal ends - at once, or with its flushes and the drop of its manifest left to
// the worker thread while the caller goes on - the firm's changes stand once it has ended. A
// manifest that cannot be deleted would put them back at the next start after the run
// counted them done: the end fails, and the next start puts the firm back as one.
TEST_F(StepJournal, EndingAJournalNowOrLaterAndAManifestThatCannotGo) {
  struct Mode {
    const char* what;
    std::function<void(const std::string&)> end;
  } modes[] = {
      {"journalEnd", [](const std::string& d) { journalEnd(d); }},
      {"journalClose", [](const std::string& d) { journalClose(d, true); }},
      {"journalCloseLater",
       [](const std::string& d) {
         journalCloseLater(d);
         journalCommitted(d);
       }},
  };
  for (const Mode& m : modes) {
    for (const bool manifestStays : {false, true}) {
      SCOPED_TRACE(std::string(m.what) + (manifestStays ? ", manifest cannot go" : ""));
      const auto was = filesOf(t);
      win::testhooks::FileEvents recorder;
      journalBegin(dir, kStep, "026.01.029", true);
      write(file("a.dbf"), 7, "changed");
      write(file("c.dbf"), 0, "created", win::Disposition::CreateNew);
      const auto changed = filesOf(t);
      if (manifestStays) {
        {
          win::testhooks::ReadOnlyFolder locked(dir + "dziennik");
          EXPECT_THROW(m.end(dir), RuntimeError);
        }
        EXPECT_TRUE(t.has("firma1/dziennik/krok.txt"));
        journalDrain();
        EXPECT_EQ(journalRecover(dir, "026.01.029"), "I_26_01_030");
        EXPECT_EQ(filesOf(t), was);
        continue;
      }
      m.end(dir);
      EXPECT_FALSE(t.has("firma1/dziennik/krok.txt"));
      journalDrain();
      EXPECT_EQ(filesOf(t), changed);
      expectFlushedAfterLastWrite(t, recorder.events(), {"firma1/a.dbf", "firma1/c.dbf"});
      EXPECT_EQ(journalRecover(dir, "026.01.030"), "");
      EXPECT_EQ(filesOf(t), changed);
      win::erase(file("c.dbf"));
    }
  }
  // A firm whose journal was never handed over is committed at once.
  journalCommitted(t.win("firma2\\"));
}

}  // namespace
}  // namespace tav::engine
