/*
 * Drives the folder picker ORVDIRSELECT from start to finish over a temporary C: drive. Each test
 * queues its key presses and checks with soon() before the blocking ORVDIRSELECT call, because
 * that call runs the dialog modally and returns only when the queued actions press Enter or
 * Escape. Values seen inside the dialog are copied into locals and asserted after the call
 * returns. The OrvDir reached through picker() stays cached between calls until
 * ORVDIRSELECT("CLOSE") destroys it. Nested whenDialog and whenGone callbacks answer the question
 * and error boxes the picker opens, then cancel or confirm the picker itself.
 */
#include <QLineEdit>
#include <filesystem>
#include <fstream>

#include "platform/core/codepage.h"
#include "platform/gui/gui_testing.h"
#include "platform/win/fileops.h"
#include "platform/win/path.h"
#include "platform/win/testhooks.h"
#include "shell/dirselect.h"
#include "support/temp_drive.h"

namespace tav::shell {
namespace {

using namespace gui;
using namespace tav::literals;
using gui::testing::GuiTest;
using gui::testing::pressKey;
using gui::testing::soon;
using gui::testing::typeText;
using gui::testing::whenDialog;
using gui::testing::whenGone;
namespace fs = std::filesystem;

const QString kPicker = "Wybierz katalog";

// A temporary C: drive on the host, the only drive mapped while the test runs.
class PickerTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // OnlyDrive makes C: the only mapped drive, so the tree holds a single top item, as the layout
    // test checks.
    drive = std::make_unique<test::TempDrive>('C', test::TempDrive::OnlyDrive{});
    driveC = drive->hostRoot();
    // A sibling of the host root: reachable from the host but on no drive, so links into it show
    // whether a delete follows them.
    outside = drive->hostRoot() + "-outside";
    fs::create_directories(outside);
    fs::create_directories(driveC / "x");
    fs::create_directories(driveC / "tmp");
    fs::create_directories(driveC / "Księgi" / "Łódź");
    fs::create_directories(outside);
    // Drops any picker cached by an earlier test, so the first ORVDIRSELECT call in each test
    // builds a fresh dialog.
    ORVDIRSELECT("CLOSE");
    Dialog::Options o;
    o.title = "Aplikacja";
    app = new Dialog(nullptr, {100, 100}, {630, 400}, o);
    app->show();
    // setAppWindow makes this dialog the application window for the code under test.
    setAppWindow(app);
  }
  void TearDown() override {
    // Destroys the cached picker before the harness is torn down and the temporary drive is
    // removed.
    ORVDIRSELECT("CLOSE");
    GuiTest::TearDown();
    drive.reset();
    fs::remove_all(outside);
  }
  // Returns nullptr before the first ORVDIRSELECT call and after "CLOSE", as the remembered-choice
  // test checks.
  static OrvDir* picker() { return orvDirCached(); }
  // Puts a text into the path field as typed and presses Enter.
  static void typePath(const QString& text) {
    OrvDir* d = picker();
    d->Edt_Path->setFocus();
    // Calls the base QLineEdit::clear, so the typed text replaces the old path instead of being
    // appended to it.
    d->Edt_Path->QLineEdit::clear();
    typeText(text);
    pressKey(Qt::Key_Return);
  }
  // Searches only the children already listed. It returns nullptr if the parent has not been
  // listed yet or holds no such caption.
  static TreeItem* child(TreeItem* parent, std::string_view caption) {
    for (TreeItem* c : parent->childItems())
      if (c->caption() == caption) return c;
    return nullptr;
  }
  std::unique_ptr<test::TempDrive> drive;
  fs::path driveC;   // the host folder of drive C:
  fs::path outside;  // a host folder on no drive
  Dialog* app = nullptr;
};

// Reads geometry, icon, tree and menu while the dialog is open, then doubles its width from 236 to
// 472. The tree grows by the same 236, from 204 to 440.
TEST_F(PickerTest, DialogLayoutDrivesMenuAndResize) {
  Size outer, area;
  std::map<std::string, Point> at;
  std::map<std::string, Size> sizes;
  std::vector<std::string> tops, menu, listed;
  int icon = 0;
  Point afterResizeOk, afterResizeEsc;
  int treeW = 0;
  soon([&] {
    OrvDir* d = picker();
    ASSERT_NE(d, nullptr);
    outer = d->size();
    area = d->drawingArea()->size();
    icon = d->icon();
    for (auto [name, x] : std::initializer_list<std::pair<std::string, Xbp*>>{
             {"ok", d->pb_Ok}, {"esc", d->pb_Esc}, {"path", d->Edt_Path}, {"tree", d->ds}}) {
      at[name] = x->position();
      sizes[name] = x->size();
    }
    for (TreeItem* t : d->ds->topItems()) {
      tops.push_back(t->caption() + " " + std::to_string(t->image(0)));
      if (t->caption() == "C:\\")
        for (TreeItem* c : t->childItems()) listed.push_back(c->caption());
    }
    for (int i = 1; i <= d->oMenu->itemCount(); ++i) menu.push_back(d->oMenu->itemCaption(i));
    d->itemSelected(d->ds->topItems()[0]);  // C:\ opened for the picture
    gui::testing::screenshot(d, "picker");
    d->setSize({472, 322});
    afterResizeOk = d->pb_Ok->position();
    afterResizeEsc = d->pb_Esc->position();
    treeW = d->ds->size().w;
    // Escape cancels, so the call below returns an empty string.
    pressKey(Qt::Key_Escape);
  });
  EXPECT_EQ(ORVDIRSELECT("C:\\"), "");
  EXPECT_EQ(outer, (Size{236, 322}));
  EXPECT_EQ(area, (Size{228, 288}));
  EXPECT_EQ(icon, 2107);
  EXPECT_EQ(at["ok"], (Point{12, 12}));
  EXPECT_EQ(sizes["ok"], (Size{96, 24}));
  EXPECT_EQ(at["esc"], (Point{120, 12}));
  EXPECT_EQ(at["path"], (Point{12, 48}));
  EXPECT_EQ(sizes["path"], (Size{204, 24}));
  EXPECT_EQ(at["tree"], (Point{12, 84}));
  EXPECT_EQ(sizes["tree"], (Size{204, 192}));
  // The top item's image is 2099 plus the drive type the platform reports. The expectation is
  // built from that formula, not from a fixed number.
  const std::string iconText = std::to_string(2099 + win::driveType('C'));
  EXPECT_EQ(tops, std::vector<std::string>{"C:\\ " + iconText});
  // The drive's root is listed at creation, sorted by name.
  EXPECT_EQ(listed, (std::vector<std::string>{std::string("Księgi"_852), "tmp", "x"}));
  // The empty caption is the separator. Items are read by 1-based index, so item 5 is ~Zmień nazwę
  // and item 6 is ~Skasuj, as the later tests use.
  EXPECT_EQ(menu, (std::vector<std::string>{"~Wybierz", std::string("~Rozwiń"_852), "",
                                            std::string("~Utwórz nowy"_852),
                                            std::string("~Zmień nazwę"_852), "~Skasuj"}));
  EXPECT_EQ(afterResizeOk, (Point{72, 12}));
  EXPECT_EQ(afterResizeEsc, (Point{288, 12}));
  EXPECT_EQ(treeW, 440);
}

TEST_F(PickerTest, EnterChoosesTheStartFolderAndTheChoiceIsRemembered) {
  std::string field;
  soon([&] {
    field = picker()->Edt_Path->text();
    pressKey(Qt::Key_Return);
  });
  // The start folder c:\X comes back with the case found on disk and a trailing backslash.
  EXPECT_EQ(ORVDIRSELECT("c:\\X", false), "C:\\x\\");
  EXPECT_EQ(field, "C:\\x\\");
  EXPECT_EQ(orvDirLastChosen(), "C:\\x\\");
  ASSERT_NE(picker(), nullptr);  // kept for the next call
  // Choosing hides the dialog but keeps it.
  EXPECT_FALSE(picker()->isVisible());

  // A cancel leaves the last choice; the next call without a folder starts there.
  soon([] { pressKey(Qt::Key_Escape); });
  EXPECT_EQ(ORVDIRSELECT("C:\\tmp\\", false), "");
  EXPECT_EQ(orvDirLastChosen(), "C:\\x\\");
  // With the cached dialog gone, the next start folder can only come from the remembered choice.
  ORVDIRSELECT("CLOSE");
  soon([&] {
    field = picker()->Edt_Path->text();
    pressKey(Qt::Key_Escape);
  });
  // No start folder: the field opens on the last chosen folder, C:\x\.
  ORVDIRSELECT(std::nullopt, false);
  EXPECT_EQ(field, "C:\\x\\");

  // "CLOSE" destroys the cached dialog; "close" in small letters is a start folder.
  EXPECT_EQ(ORVDIRSELECT("CLOSE"), "");
  EXPECT_EQ(picker(), nullptr);
  soon([&] {
    field = picker()->Edt_Path->text();
    pressKey(Qt::Key_Escape);
  });
  // The lower-case string opens the dialog, so the queued Escape is needed for the call to return.
  EXPECT_EQ(ORVDIRSELECT("close"), "");
}

TEST_F(PickerTest, StartFolderWithoutDriveTakesTheCurrentDrive) {
  std::string field;
  soon([&] {
    field = picker()->Edt_Path->text();
    pressKey(Qt::Key_Escape);
  });
  ORVDIRSELECT("\\x\\");
  // "\x\" has no drive letter and is shown on C:.
  EXPECT_EQ(field, "C:\\x\\");
}

TEST_F(PickerTest, TypedPathWithBlanksIsTrimmedAndGetsItsBackslash) {
  fs::create_directories(driveC / "Program Files");
  soon([] { typePath(" c:\\program files "); });
  EXPECT_EQ(ORVDIRSELECT("C:\\"), "c:\\program files\\");
}

TEST_F(PickerTest, MissingPathIsCreatedLevelByLevelAfterTheQuestion) {
  soon([] {
    typePath(QString::fromUtf8("C:\\nowe\\Żółw 2"));
    // Enter on the Uwaga! question agrees, and both missing levels are created.
    whenDialog("Uwaga!", [](Dialog*) { pressKey(Qt::Key_Return); });
  });
  // The result is compared with the _852 literal of the path, while the disk check below uses the
  // path as written.
  EXPECT_EQ(ORVDIRSELECT("C:\\"), std::string("C:\\nowe\\Żółw 2\\"_852));
  EXPECT_TRUE(fs::is_directory(driveC / "nowe" / "Żółw 2"));

  // Refused: nothing is created and the dialog stays open.
  soon([] {
    typePath("C:\\inne\\b");
    whenDialog("Uwaga!", [](Dialog* d) {
      pressKey(Qt::Key_Escape);
      // The first Escape refuses the question. Only once that box is gone does the second Escape
      // cancel the picker.
      whenGone(d, [] { pressKey(Qt::Key_Escape); });
    });
  });
  EXPECT_EQ(ORVDIRSELECT("C:\\"), "");
  EXPECT_FALSE(fs::exists(driveC / "inne"));

  // A folder that cannot be created: the error names it.
  win::testhooks::ReadOnlyFolder ro("C:\\x");
  bool error = false;
  soon([&] {
    typePath("C:\\x\\y");
    whenDialog("Uwaga!", [&](Dialog*) {
      pressKey(Qt::Key_Return);
      // The error box follows the accepted question. Closing it returns to the picker, which
      // Escape then cancels.
      whenDialog(QString::fromUtf8("Błąd!"), [&](Dialog* e) {
        error = true;
        pressKey(Qt::Key_Return);
        whenGone(e, [] { pressKey(Qt::Key_Escape); });
      });
    });
  });
  EXPECT_EQ(ORVDIRSELECT("C:\\"), "");
  EXPECT_TRUE(error);
}

TEST_F(PickerTest, FoldersWithPolishLettersAreListedAndChosen) {
  soon([] {
    OrvDir* d = picker();
    TreeItem* c = d->ds->topItems()[0];
    TreeItem* k = child(c, "Księgi"_852);
    ASSERT_NE(k, nullptr);
    // Łódź can only be found after Księgi is selected, since selecting a node is what lists its
    // children.
    d->ds->setSelected(k);  // marking lists it
    TreeItem* l = child(k, "Łódź"_852);
    ASSERT_NE(l, nullptr);
    d->ds->setSelected(l);
    pressKey(Qt::Key_Return);
  });
  EXPECT_EQ(ORVDIRSELECT("C:\\"), std::string("C:\\Księgi\\Łódź\\"_852));
}

TEST_F(PickerTest, RightClickMarksAndOpensTheFolderAndOffersToCloseIt) {
  std::string marked, second, secondAfter;
  bool opened = false, closed = false;
  soon([&] {
    OrvDir* d = picker();
    d->itemExpanded(d->ds->topItems()[0]);  // C:\\ open, its folders in sight
    TreeItem* k = child(d->ds->topItems()[0], "Księgi"_852);
    // The menu shown at the item's position first selects the folder, fills the path field and
    // opens the node, so the second item reads ~Zwiń.
    CHECK_MENU(d, d->oMenu.get(), d->ds->itemPosition(k));
    marked = d->Edt_Path->text();
    opened = d->ds->isExpanded(k);
    second = d->oMenu->itemCaption(2);
    d->oMenu->select(2);  // "~Zwiń"
    closed = !d->ds->isExpanded(k);
    // A folder without sub-folders stays closed and is offered "~Rozwiń".
    TreeItem* tmp = child(d->ds->topItems()[0], "tmp");
    // For a folder with no sub-folders the node stays closed and the second item stays ~Rozwiń.
    CHECK_MENU(d, d->oMenu.get(), d->ds->itemPosition(tmp));
    secondAfter = d->oMenu->itemCaption(2);
    pressKey(Qt::Key_Escape);
  });
  ORVDIRSELECT("C:\\");
  EXPECT_EQ(marked, std::string("C:\\Księgi\\"_852));
  EXPECT_TRUE(opened);
  EXPECT_EQ(second, std::string("~Zwiń"_852));
  EXPECT_TRUE(closed);
  EXPECT_EQ(secondAfter, std::string("~Rozwiń"_852));
}

TEST_F(PickerTest, SpaceInTheTreeOpensAndClosesTheFolder) {
  bool opened = false, closed = false;
  soon([&] {
    OrvDir* d = picker();
    TreeItem* k = child(d->ds->topItems()[0], "Księgi"_852);
    d->ds->setSelected(k);
    d->ds->setFocus();
    pressKey(Qt::Key_Space);
    // The expanded state is polled with waitFor after each Space, so the next key is pressed only
    // once the node has actually changed.
    gui::testing::waitFor([d, k] { return d->ds->isExpanded(k); }, [&, d, k] {
      opened = true;
      pressKey(Qt::Key_Space);
      gui::testing::waitFor([d, k] { return !d->ds->isExpanded(k); }, [&] {
        closed = true;
        pressKey(Qt::Key_Escape);
      });
    });
  });
  ORVDIRSELECT("C:\\");
  EXPECT_TRUE(opened);
  EXPECT_TRUE(closed);
}

TEST_F(PickerTest, CreateRenameAndDeleteFolders) {
  // The recording time services collect tones and pauses instead of sounding them, so the refused
  // name can be counted.
  gui::testing::RecordingTime t;
  ScopedTimeServices scoped(&t);
  fs::create_directories(driveC / "x" / "old");  // an existing name
  // Create "Nowy" under C:\x with Insert; an existing name keeps the box open first.
  soon([&t] {
    // Registered before Insert is pressed, so the handler is waiting when the Nowy katalog box
    // opens.
    whenDialog("Nowy katalog", [&t](Dialog* d) {
      // The key receiver is the box's text field. It is cleared before each name is typed.
      static_cast<QLineEdit*>(gui::testing::keyReceiver())->clear();
      typeText("old");
      pressKey(Qt::Key_Return);
      // Refusing the existing name old sounds one tone, so the second name is typed only after
      // that tone.
      gui::testing::waitFor([&t] { return t.tones.size() == 1; }, [d] {
        EXPECT_TRUE(d->isVisible());  // the refused name keeps the box open
        static_cast<QLineEdit*>(gui::testing::keyReceiver())->clear();
        typeText("Nowy");
        pressKey(Qt::Key_Return);
        whenGone(d, [] { pressKey(Qt::Key_Escape); });
      });
    });
    pressKey(Qt::Key_Insert);
  });
  ORVDIRSELECT("C:\\x\\", false);
  EXPECT_TRUE(fs::is_directory(driveC / "x" / "Nowy"));
  EXPECT_EQ(t.tones.size(), 1u);  // the refused name
  // After the call the dialog is hidden but still cached, so its tree can be read. The selected
  // node is the start folder C:\x\.
  TreeItem* x = picker()->ds->selected();
  ASSERT_EQ(x->data, "C:\\x\\");
  ASSERT_FALSE(x->childItems().empty());
  EXPECT_EQ(x->childItems().back()->caption(), "Nowy");  // last, unsorted

  // Rename "Nowy" to "Stary" after listing its child "a": choosing "a" gives the new path.
  fs::create_directories(driveC / "x" / "Nowy" / "a");
  soon([] {
    OrvDir* d = picker();
    TreeItem* nowy = d->ds->selected()->childItems().back();
    d->ds->setSelected(nowy);
    whenDialog("Zmiana nazwy", [](Dialog* box) {
      static_cast<QLineEdit*>(gui::testing::keyReceiver())->clear();
      typeText("Stary");
      pressKey(Qt::Key_Return);
      whenGone(box, [] {
        OrvDir* d = picker();
        TreeItem* stary = d->ds->selected();
        EXPECT_EQ(stary->caption(), "Stary");
        // The path field follows the rename at once.
        EXPECT_EQ(d->Edt_Path->text(), "C:\\x\\Stary\\");
        // The child listed under the old name still works: choosing it returns a path built from
        // the new name.
        d->ds->setSelected(stary->childItems()[0]);
        pressKey(Qt::Key_Return);
      });
    });
    // Item 5 is ~Zmień nazwę. The handler for its box is registered first.
    d->oMenu->select(5);
  });
  EXPECT_EQ(ORVDIRSELECT("C:\\x\\", false), "C:\\x\\Stary\\a\\");
  EXPECT_TRUE(fs::is_directory(driveC / "x" / "Stary" / "a"));

  // Delete "Stary" with a read-only file, a hidden file, a sub-folder and a link that
  // points outside: all gone from the disk, the link's target untouched, the parent marked.
  { std::ofstream(driveC / "x" / "Stary" / "ro.txt") << "r"; }
  { std::ofstream(driveC / "x" / "Stary" / ".ukryty") << "h"; }
  { std::ofstream(outside / "keep.txt") << "k"; }
  // The read-only file must still be removed, since Stary is expected gone afterwards.
  win::setAttributes("C:\\x\\Stary\\ro.txt", "+R");
  // The link sits one level down, inside a, and points at the folder on no drive, whose keep.txt
  // must survive.
  fs::create_directory_symlink(outside, driveC / "x" / "Stary" / "a" / "link");
  std::string selectedAfter;
  soon([&] {
    OrvDir* d = picker();
    d->ds->setSelected(d->ds->selected()->parentItem());  // Stary
    whenDialog("Kasowanie katalogu", [&](Dialog* box) {
      pressKey(Qt::Key_Return);
      whenGone(box, [&] {
        selectedAfter = picker()->ds->selected()->data;
        pressKey(Qt::Key_Escape);
      });
    });
    // Item 6 is ~Skasuj.
    d->oMenu->select(6);
  });
  // The picker starts on a, so the parent selected above is Stary.
  ORVDIRSELECT("C:\\x\\Stary\\a\\", false);
  EXPECT_FALSE(fs::exists(driveC / "x" / "Stary"));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_EQ(selectedAfter, "C:\\x\\");
  // The deleted node is also gone from the parent's listed children.
  EXPECT_EQ(child(picker()->ds->selected(), "Stary"), nullptr);
}

// A held file stops only its own removal. free.txt is deleted, the failure is reported in the
// Błąd! box, and busy stays the selected node.
TEST_F(PickerTest, DeleteThatLeavesALockedFileKeepsTheNodeAndSaysSo) {
  gui::testing::RecordingTime t;
  ScopedTimeServices scoped(&t);
  fs::create_directories(driveC / "x" / "busy" / "sub");
  { std::ofstream(driveC / "x" / "busy" / "sub" / "held.dbf") << "d"; }
  { std::ofstream(driveC / "x" / "busy" / "free.txt") << "f"; }
  // Holds the file so it cannot be deleted while this object lives.
  win::testhooks::BusyFile held("C:\\x\\busy\\sub\\held.dbf");
  bool told = false;
  std::string stillThere;
  soon([&] {
    whenDialog("Kasowanie katalogu", [&](Dialog*) {
      pressKey(Qt::Key_Return);
      whenDialog(QString::fromUtf8("Błąd!"), [&](Dialog* box) {
        told = true;
        pressKey(Qt::Key_Return);
        whenGone(box, [&] {
          stillThere = picker()->ds->selected()->data;
          pressKey(Qt::Key_Escape);
        });
      });
    });
    picker()->NodeDelete();
  });
  ORVDIRSELECT("C:\\x\\busy\\");
  EXPECT_TRUE(told);
  EXPECT_EQ(stillThere, "C:\\x\\busy\\");
  EXPECT_TRUE(fs::exists(driveC / "x" / "busy" / "sub" / "held.dbf"));
  EXPECT_FALSE(fs::exists(driveC / "x" / "busy" / "free.txt"));
}

// Deleting a node that is itself a directory link removes only the link. The target and its
// contents stay, and the parent becomes selected.
TEST_F(PickerTest, DeletingAFolderThatIsALinkRemovesTheLinkOnly) {
  { std::ofstream(outside / "keep.txt") << "k"; }
  fs::create_directories(outside / "sub");
  fs::create_directory_symlink(outside, driveC / "x" / "link");
  std::string selectedAfter;
  soon([&] {
    whenDialog("Kasowanie katalogu", [&](Dialog* box) {
      pressKey(Qt::Key_Return);
      whenGone(box, [&] {
        selectedAfter = picker()->ds->selected()->data;
        pressKey(Qt::Key_Escape);
      });
    });
    picker()->NodeDelete();
  });
  ORVDIRSELECT("C:\\x\\link\\");
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_TRUE(fs::is_directory(outside / "sub"));
  // symlink_status does not follow the link, so this checks that the link entry itself is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(driveC / "x" / "link")));
  EXPECT_EQ(selectedAfter, "C:\\x\\");
}

TEST_F(PickerTest, DriveRootCannotBeRenamedOrDeleted) {
  gui::testing::RecordingTime t;
  ScopedTimeServices scoped(&t);
  bool told = false;
  soon([&] {
    // On the drive root no box opens, so the handler below catches the box opened by NodeDelete.
    picker()->NodeEdit(false);  // C:\ is selected: only a tone
    whenDialog("Uwaga!", [&](Dialog* box) {
      told = true;
      pressKey(Qt::Key_Return);
      whenGone(box, [] { pressKey(Qt::Key_Escape); });
    });
    picker()->NodeDelete();
  });
  ORVDIRSELECT("C:\\");
  // Exactly one tone, with the values 500 and 1, from the refused rename.
  EXPECT_EQ(t.tones, (std::vector<std::pair<int, double>>{{500, 1}}));
  EXPECT_TRUE(told);
  // C:\x surviving shows that the refused delete removed nothing.
  EXPECT_TRUE(fs::exists(driveC / "x"));
}

TEST_F(PickerTest, NamesThatLeaveTheFolderAreRefused) {
  soon([] {
    OrvDir* d = picker();
    TreeItem* x = d->ds->selected();
    // Dot names, names with a separator and drive prefixes are refused. "../y" must also leave
    // nothing at C:\y.
    for (std::string bad : {"..", "a\\b", "c:", "../y", "."})
      EXPECT_FALSE(KAT_JEST_OK(bad, x, true)) << bad;
    // With true as the last argument an accepted name is also created on disk, as the check for
    // dobry below shows.
    EXPECT_TRUE(KAT_JEST_OK("dobry", x, true));
    pressKey(Qt::Key_Escape);
  });
  ORVDIRSELECT("C:\\x\\");
  EXPECT_TRUE(fs::is_directory(driveC / "x" / "dobry"));
  EXPECT_FALSE(fs::exists(driveC / "y"));
}

}  // namespace
}  // namespace tav::shell
