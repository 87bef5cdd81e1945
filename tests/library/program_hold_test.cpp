// The program folder's hold between installers in processes of their own, with another
// installer put exactly at the steps of the end of a hold.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "library/program_hold.h"
#include "platform/win/file.h"
#include "platform/win/path.h"
#include "platform/win/testhooks.h"
#include "support/child_process.h"
#include "support/temp_drive.h"

using namespace tav;
using library::ProgramFolderHold;
using test::TempDrive;

namespace {

// Another installer in a process of its own, forked before the hold under test is taken: told
// to, it takes the program folder's hold and keeps what it took until it ends. With
// `stopAtOpen` its first open of the hold's file stops with the file open and its share lock
// not yet taken, until let on.
class Installer {
 public:
  Installer(const std::string& prog, bool stopAtOpen) {
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(down[1]);
      ::close(up[0]);
      in_ = down[0];
      out_ = up[1];
      char c = get();
      if (c != 't') ::_exit(1);
      std::optional<win::testhooks::AtFileStep> stop;
      bool stopped = false;
      if (stopAtOpen)
        stop.emplace(prog + "temp\\" + library::kProgramHoldName, win::testhooks::FileStep::Opened, [&] {
          if (stopped) return;
          stopped = true;
          put('o');
          get();
        });
      put((new ProgramFolderHold(prog))->held() ? '1' : '0');
      get();  // until the test ends it
      ::_exit(0);
    }
    ::close(down[0]);
    ::close(up[1]);
    out_ = down[1];
    in_ = up[0];
  }
  ~Installer() {
    ::close(out_);
    ::close(in_);
    int status;
    while (pid_ > 0 && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;

  void start() { put('t'); }
  // Waits until it stopped at its open (true), or until it ended its try at the hold.
  bool opened() {
    reply_ = get();
    return reply_ == 'o';
  }
  void goOn() {
    put('g');
    reply_ = 0;
  }
  // Its try at the hold: 1 held, 0 refused, -1 it failed.
  int result() {
    const char c = reply_ ? reply_ : get();
    reply_ = 0;
    return c == '1' ? 1 : c == '0' ? 0 : -1;
  }

 private:
  void put(char c) { (void)!::write(out_, &c, 1); }
  char get() {
    char c = 0;
    ssize_t n;
    while ((n = ::read(in_, &c, 1)) < 0 && errno == EINTR) {
    }
    return n == 1 ? c : 0;
  }
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  char reply_ = 0;
};

// The change watch's act before the hold's file loses its name (the watch takes a function).
std::function<void(const std::string& host)> gBeforeErase;
void beforeChange(const std::string& host, bool, win::Change kind, win::File*) {
  if (kind == win::Change::Erase && gBeforeErase) gBeforeErase(host);
}

}  // namespace

// An installer ends its hold while two others come in at its steps: before the name of the
// hold's file goes (under the old order, after the file was closed), right after it went with
// the file still open, or having opened the file before its name went and taking its lock after
// the close. Whatever the order, one of the two holds the program folder, on the file its name
// names.
TEST(ProgramFolderHold, OneOfTheInstallersAtTheEndOfAHoldTakesIt) {
  enum class At { BeforeNameGoes, AfterNameWent };
  enum class Comes { Whole, OpenedThenAfterClose, AfterEnd };
  struct Case {
    const char* name;
    At at;
    Comes b, c;
    bool bHolds;  // else c holds
  } cases[] = {
      {"one before the name goes, one after the end", At::BeforeNameGoes, Comes::Whole, Comes::AfterEnd, false},
      {"one after the name went, one after the end", At::AfterNameWent, Comes::Whole, Comes::AfterEnd, true},
      {"one opened before the name went, one after the end", At::BeforeNameGoes, Comes::OpenedThenAfterClose,
       Comes::AfterEnd, true},
      {"both opened before the name went", At::BeforeNameGoes, Comes::OpenedThenAfterClose,
       Comes::OpenedThenAfterClose, true},
      {"one after the name went, one opened then", At::AfterNameWent, Comes::Whole, Comes::OpenedThenAfterClose,
       true},
      {"one opened after the name went, one whole then", At::AfterNameWent, Comes::OpenedThenAfterClose, Comes::Whole,
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDrive t('H');
    t.makeDir("tav");
    const std::string prog = t.win("tav\\");
    const std::string file = prog + "temp\\" + library::kProgramHoldName;
    Installer b(prog, k.b == Comes::OpenedThenAfterClose), c(prog, k.c == Comes::OpenedThenAfterClose);
    Installer* both[] = {&b, &c};
    const Comes comes[] = {k.b, k.c};
    int held[2] = {-1, -1};

    auto a = std::make_unique<ProgramFolderHold>(prog);
    ASSERT_TRUE(a->held());
    ASSERT_TRUE(win::isFileHeld(file));
    bool cameIn = false;
    auto comeIn = [&] {
      cameIn = true;
      for (int i = 0; i < 2; ++i) {
        if (comes[i] == Comes::AfterEnd) continue;
        both[i]->start();
        if (comes[i] == Comes::Whole) held[i] = both[i]->result();
        else EXPECT_TRUE(both[i]->opened()) << i;
      }
    };
    std::optional<win::testhooks::AtFileStep> afterName;
    const std::string host = win::hostPath(file).value();
    if (k.at == At::BeforeNameGoes) {
      gBeforeErase = [&](const std::string& h) {
        if (h == host) comeIn();
      };
      win::watchChanges(prog, "", &beforeChange);
    } else {
      afterName.emplace(file, win::testhooks::FileStep::NameRemoved, comeIn);
    }
    a->release();
    win::endWatch();
    gBeforeErase = nullptr;
    afterName.reset();
    EXPECT_TRUE(cameIn) << "the end of the hold never reached the step";

    for (int i = 0; i < 2; ++i) {
      if (comes[i] == Comes::OpenedThenAfterClose) {
        both[i]->goOn();
        held[i] = both[i]->result();
      }
    }
    for (int i = 0; i < 2; ++i) {
      if (comes[i] != Comes::AfterEnd) continue;
      both[i]->start();
      held[i] = both[i]->result();
    }
    EXPECT_EQ(held[0] + held[1], 1) << "b " << held[0] << ", c " << held[1];
    EXPECT_EQ(held[0], k.bHolds ? 1 : 0);
    // The holder holds the file the name names.
    EXPECT_TRUE(win::isFileHeld(file));
  }
}

// The hold's file tells a hold whether an installer was stopped in the program folder: one
// that ends removes it, one that is killed leaves it with the trace it wrote, which the next
// hold reads back. A hold that took a left file leaves it at its end, with the trace it holds
// then, until an installation is finished under a hold. A hold whose file is made new reads
// nothing, whatever a stopped installer wrote elsewhere.
TEST(ProgramFolderHold, TellsWhetherItsFileWasLeftAndReadsBackTheTraceInIt) {
  TempDrive t{'T'};
  const std::string hold = "temp/" + std::string(library::kProgramHoldName);
  {
    ProgramFolderHold first(t.win(""));
    ASSERT_TRUE(first.held());
    EXPECT_FALSE(first.left());
    EXPECT_EQ(first.leftTrace(), "");
    EXPECT_TRUE(first.writeTrace("new database D:\\DANE\\\r\n"));
  }
  EXPECT_FALSE(t.has(hold));  // ended: its file removed, with the trace
  {
    ProgramFolderHold next(t.win(""));
    ASSERT_TRUE(next.held());
    EXPECT_FALSE(next.left());
    EXPECT_EQ(next.leftTrace(), "");
  }

  // Killed holding it, after a longer trace and then a shorter one written over it.
  tav::test::ChildHolding killed([&] {
    auto* h = new ProgramFolderHold(t.win(""));
    if (!h->held() || !h->writeTrace("kit archive D:\\DANE_STARA\\\r\n") || !h->writeTrace("x\r\n")) return false;
    ::_exit(0);
  });
  killed.release();
  ASSERT_TRUE(t.has(hold));
  {
    ProgramFolderHold retry(t.win(""));
    ASSERT_TRUE(retry.held());
    EXPECT_TRUE(retry.left());
    EXPECT_EQ(retry.leftTrace(), "x\r\n");
    // The file stays as it was until the retry writes its own trace.
    EXPECT_EQ(t.read(hold), "x\r\n");
    EXPECT_TRUE(retry.writeTrace("new database E:\\\r\n"));
    EXPECT_EQ(t.read(hold), "new database E:\\\r\n");
    // A second hold of this process is nested: it reads and writes nothing.
    ProgramFolderHold nested(t.win(""));
    EXPECT_TRUE(nested.held());
    EXPECT_FALSE(nested.left());
    EXPECT_FALSE(nested.writeTrace("y"));
    EXPECT_EQ(t.read(hold), "new database E:\\\r\n");
    nested.finished();  // a nested hold ends with nothing done
  }
  // Not finished: the left file stays, with the trace written into it last.
  EXPECT_EQ(t.read(hold), "new database E:\\\r\n");
  {
    ProgramFolderHold refused(t.win(""));
    ASSERT_TRUE(refused.held());
    EXPECT_TRUE(refused.left());
    EXPECT_EQ(refused.leftTrace(), "new database E:\\\r\n");
  }
  EXPECT_EQ(t.read(hold), "new database E:\\\r\n");  // byte for byte as it was left
  {
    ProgramFolderHold done(t.win(""));
    ASSERT_TRUE(done.left());
    done.finished();
  }
  EXPECT_FALSE(t.has(hold));
  {
    // A file made by the hold goes at its end, finished or not.
    ProgramFolderHold made(t.win(""));
    ASSERT_FALSE(made.left());
    EXPECT_TRUE(made.writeTrace("new database F:\\\r\n"));
  }
  EXPECT_FALSE(t.has(hold));

  // A hold's file that another installer holds is not taken, and is not read as left.
  tav::test::ChildHolding other([&] { return (new ProgramFolderHold(t.win("")))->held(); });
  ASSERT_TRUE(other.ok());
  {
    ProgramFolderHold refused(t.win(""));
    EXPECT_EQ(refused.state(), ProgramFolderHold::State::Busy);
    EXPECT_FALSE(refused.left());
    EXPECT_FALSE(refused.writeTrace("z"));
  }
  other.release();  // as an installer killed holding it
  ProgramFolderHold after(t.win(""));
  ASSERT_TRUE(after.held());
  EXPECT_TRUE(after.left());
  EXPECT_EQ(after.leftTrace(), "");
}
