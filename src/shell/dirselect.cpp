#include "shell/dirselect.h"

#include <algorithm>

#include "library/fileops.h"
#include "library/texts.h"
#include "platform/core/codepage.h"
#include "platform/core/collation.h"
#include "platform/core/services.h"
#include "platform/win/fileops.h"
#include "platform/win/path.h"
#include "shell/alarm.h"
#include "shell/edtstr.h"
#include "shell/helpers.h"

namespace tav::shell {

using namespace tav::literals;
using gui::Point;
using gui::Size;
using gui::TreeItem;

namespace {

QPointer<QWidget>& cachedRef() {
  static QPointer<QWidget> w;
  return w;
}
std::string& lastChosen() {
  static std::string s;
  return s;
}
int& firstWidth() {
  static int w = 0;
  return w;
}

// The file layer's form of a path: the ANSI code page.
std::string ansi(std::string_view cp852) { return cp::cp852ToCp1250(cp852); }

bool listed(TreeItem* item) {
  auto* b = std::any_cast<bool>(&item->cargo);
  return b && *b;
}

bool isDriveRoot(std::string_view path) { return path.size() >= 2 && path.substr(1) == ":\\"; }

std::string currentDriveRoot() {
  std::string cur = win::currentFolder();
  if (cur.size() >= 2 && cur[1] == ':') return cur.substr(0, 2) + "\\";
  return "C:\\";
}

// A folder exists: a drive root is tested with its backslash.
bool folderExists(std::string_view cp852Folder) {
  std::string a = ansi(cp852Folder);
  if (a.size() == 2 && a[1] == ':') a += '\\';
  return win::isFolder(a);
}

}  // namespace

OrvDir* orvDirCached() { return static_cast<OrvDir*>(gui::xbpOf(cachedRef().data())); }
std::string orvDirLastChosen() { return lastChosen(); }

// ---- init and create ---------------------------------------------------------------------

namespace {
gui::Dialog::Options pickerOptions() {
  gui::Dialog::Options o;
  o.title = "Wybierz katalog";
  o.icon = 2107;
  o.alwaysOnTop = true;
  o.fixed = false;
  return o;
}
Size pickerSize(gui::Xbp* owner) {
  int ownerH = owner ? owner->size().h : gui::desktopSize().h;
  return {236, std::min(322, ownerH - 24)};
}
Point pickerPos(gui::Xbp* owner, Size s) {
  Point p = owner ? owner->position() : Point{};
  Size os = owner ? owner->size() : gui::desktopSize();
  return {p.x + 12, p.y + os.h - s.h - 12};
}
}  // namespace

OrvDir::OrvDir(gui::Xbp* window)
    : gui::Dialog(window, pickerPos(window, pickerSize(window)), pickerSize(window), pickerOptions()),
      owner_(window) {
  drawingArea()->setFont(gui::compoundFont("8.Arial"));
  onClose = [this] {
    resultPath.clear();
    resultDone = true;
  };
  const gui::FontSpec buttonFont{"Arial", 10, true};
  ds = new gui::TreeView(drawingArea(), {12, 84}, {10, 10});
  ds->setColorBG(gui::systemColor(gui::kSysEntryBackground));
  ds->setTabStop(true);
  Edt_Path = new gui::Sle(drawingArea(), {12, 48}, {10, 24}, 256);
  Edt_Path->setColorBG(gui::systemColor(gui::kSysEntryBackground));
  Edt_Path->setTabStop(true);
  pb_Ok = new gui::PushButton(drawingArea(), {12, 12}, {96, 24}, "OK");
  pb_Esc = new gui::PushButton(drawingArea(), {120, 12}, {96, 24}, "Rezygnuję"_852);
  for (gui::PushButton* b : {pb_Ok, pb_Esc}) {
    b->setFont(buttonFont);
    b->setTabStop(true);
  }
  pb_Ok->onActivate = [this] { check_kat(owner_); };
  pb_Esc->onActivate = [this] {
    resultPath.clear();
    resultDone = true;
  };
}

OrvDir::~OrvDir() = default;

void OrvDir::create() {
  const Size area = drawingArea()->size();
  const int W = area.w, H = area.h;
  pb_Ok->setPosAndSize({12, 12}, {96, 24});
  pb_Esc->setPosAndSize({120, 12}, {96, 24});
  Edt_Path->setPosAndSize({12, 48}, {W - 24, 24});
  ds->setPosAndSize({12, 84}, {W - 24, H - 96});
  for (gui::Xbp* x : std::initializer_list<gui::Xbp*>{ds, Edt_Path, pb_Ok, pb_Esc}) x->show();
  setFocus();

  ds->onItemExpanded = [this](TreeItem* it) { itemExpanded(it); };
  ds->onItemSelected = [this](TreeItem* it) { itemSelected(it); };
  ds->onItemMarked = [this](TreeItem* it) { itemMarked(it); };

  oMenu = std::make_unique<gui::Menu>(ds);
  oMenu->addItem("~Wybierz", [this] { pb_Ok->onActivate(); });
  oMenu->addItem("~Rozwiń"_852, [this] {
    if (TreeItem* it = ds->selected()) itemExpanded(it);
  });
  oMenu->addSeparator();
  oMenu->addItem("~Utwórz nowy"_852, [this] { NodeEdit(true); });
  oMenu->addItem("~Zmień nazwę"_852, [this] { NodeEdit(false); });
  oMenu->addItem("~Skasuj", [this] { NodeDelete(); });
  oMenu->setDefaultItem(1);
  ds->onRbDown = [this](Point p) {
    CHECK_MENU(this, oMenu.get(), p);
    oMenu->popup(p);
  };

  setMinSize(size());
  onResize = [this](Size o, Size n) { NEW_SIZE(this, o, n); };

  ds->lockUpdate(true);
  for (const auto& [root, icon] : getDriveLetters()) {
    TreeItem* it = ds->addItem(nullptr, root, icon, icon, icon);
    it->data = root;
  }
  for (TreeItem* it : ds->topItems()) {
    it->cargo = false;
    getTree(it);
  }
  ds->lockUpdate(false);
  ds->setFocus();
}

std::vector<std::pair<std::string, int>> OrvDir::getDriveLetters() const {
  std::vector<std::pair<std::string, int>> out;
  for (const win::DriveInfo& d : win::driveList())
    out.push_back({std::string(1, d.letter) + ":\\", 2099 + d.type});
  return out;
}

// ---- the tree ----------------------------------------------------------------------------

OrvDir& OrvDir::getTree(TreeItem* item) {
  if (!item || listed(item)) return *this;
  std::vector<std::string> names;
  for (const win::DirEntry& e : win::listFolder(ansi(item->data) + "*.*", "D")) {
    if (e.attrs.find('D') == std::string::npos || e.name == "." || e.name == "..") continue;
    names.push_back(cp::cp1250ToCp852(e.name));
  }
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return collation::compare(library::upper852(a), library::upper852(b)) < 0;
  });
  for (const std::string& n : names) {
    TreeItem* child = ds->addItem(item, n, 2105, 2106, 2106);
    child->data = item->data + n + "\\";
    child->cargo = false;
  }
  item->cargo = true;
  return *this;
}

OrvDir& OrvDir::getDownTree(TreeItem* item) {
  ds->lockUpdate(true);
  if (!listed(item)) getTree(item);
  for (TreeItem* c : item->childItems()) getTree(c);
  ds->lockUpdate(false);
  return *this;
}

void OrvDir::itemExpanded(TreeItem* item) {
  getDownTree(item);
  ds->expand(item, true);
  ds->widget()->update();
}

void OrvDir::itemSelected(TreeItem* item) {
  itemExpanded(item);
  do_edita(item);
}

void OrvDir::itemMarked(TreeItem* item) {
  getTree(item);
  do_edita(item);
}

void OrvDir::do_edita(TreeItem* item) {
  if (library::upper852(Edt_Path->text()) != library::upper852(item->data))
    Edt_Path->setText(item->data);
}

bool OrvDir::FindDir(std::string_view path, TreeItem* parent) {
  const std::string up = library::upper852(path);
  for (TreeItem* c : ds->childrenOf(parent))
    if (library::upper852(c->data) == up) {
      ds->setSelected(c);
      return true;
    }
  return false;
}

OrvDir& OrvDir::StartDir(std::string_view dir) {
  TreeItem* node = nullptr;
  std::string startFolder = library::upper852(dir);
  std::string current, rest;
  if (startFolder.size() >= 2 && startFolder[1] == ':') {
    current = startFolder.substr(0, 2) + "\\";
    rest = startFolder.size() > 3 ? startFolder.substr(3) : "";
  } else {
    // No drive: the current drive's root, then the path without its leading "\".
    current = currentDriveRoot();
    rest = !startFolder.empty() && startFolder[0] == '\\' ? startFolder.substr(1) : startFolder;
    startFolder = current + rest;
  }
  bool found = false;
  for (;;) {
    if (!FindDir(current, node)) break;
    if (current == startFolder) {
      found = true;
      break;
    }
    node = ds->selected();
    auto p = rest.find('\\');
    if (p != std::string::npos) {
      current += rest.substr(0, p + 1);
      rest = rest.substr(p + 1);
    } else {
      current += rest;
      rest.clear();
    }
    getTree(node);
  }
  if (found) getTree(ds->selected());
  return *this;
}

// ---- choosing ----------------------------------------------------------------------------

bool OrvDir::check_kat(gui::Xbp* window) {
  const AlarmWhere where = window ? AlarmWhere::of(window) : AlarmWhere::app();
  std::string text = library::trim(Edt_Path->text());
  if (text.empty()) {
    ALARM(where, "3", "Uwaga!", "Nie wybrano żadanego katalogu!"_852);
    resultPath.clear();
    resultDone = false;
    return false;
  }
  text = win::withBackslash(text);
  const std::string test = win::withoutBackslash(text);
  auto accept = [&] {
    Edt_Path->setText(text);
    resultPath = text;
    resultDone = true;
    return true;
  };
  if (folderExists(test)) return accept();
  if (ALARM(where, "5", "Uwaga!", "Wprowadzony katalog nie istnieje!;Czy mam go utworzyć?"_852) != 1) {
    resultPath.clear();
    resultDone = false;
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\\') library::MKDIR(ansi(text.substr(0, i)));
  if (folderExists(test)) return accept();
  ALARM(where, "3", "Błąd!"_852, std::string("Nie da się utworzyć katalogu o nazwie:;*"_852) + text + "*");
  resultPath.clear();
  resultDone = false;
  return false;
}

void CHECK_MENU(OrvDir* dlg, gui::Menu* menu, Point pos) {
  TreeItem* node = dlg->ds->itemAt(pos);
  if (!node) return;  // no folder under the mouse: the menu stays as it was
  dlg->ds->setSelected(node);
  dlg->itemSelected(node);
  if (dlg->ds->isExpanded(node))
    menu->setItem(2, "~Zwiń"_852, [dlg, node] { dlg->ds->expand(node, false); });
  else
    menu->setItem(2, "~Rozwiń"_852, [dlg, node] { dlg->itemExpanded(node); });
}

void NEW_SIZE(OrvDir* dlg, Size oldSize, Size newSize) {
  if (!firstWidth()) firstWidth() = oldSize.w;
  const double scale = double(newSize.w) / firstWidth();
  dlg->ds->setSize({newSize.w - 32, newSize.h - 130});
  dlg->Edt_Path->setSize({newSize.w - 32, 24});
  dlg->pb_Ok->setPosition({int(60 * scale - 48), 12});
  dlg->pb_Esc->setPosition({int(168 * scale - 48), 12});
}

// ---- folder operations -------------------------------------------------------------------

bool KAT_JEST_OK(const std::string& name, TreeItem* node, bool creating) {
  // A name is one folder level: no separators, no drive, no "." or "..".
  if (name.find_first_of("\\/:") != std::string::npos || library::trim(name) == "." ||
      library::trim(name) == "..")
    return false;
  if (creating) return library::MKDIR(ansi(node->data + name)) == 0;
  TreeItem* parent = node->parentItem();
  if (!parent) return false;
  return win::rename(ansi(win::withoutBackslash(node->data)), ansi(parent->data + name)) == 0;
}

void ZMIANA_NAZWY(TreeItem* item, std::string_view oldPath, std::string_view newPath) {
  std::string& p = item->data;
  for (std::size_t at = p.find(oldPath); at != std::string::npos && !oldPath.empty();
       at = p.find(oldPath, at + newPath.size()))
    p.replace(at, oldPath.size(), newPath);
  for (TreeItem* c : item->childItems()) ZMIANA_NAZWY(c, oldPath, newPath);
}

OrvDir& OrvDir::NodeEdit(bool creating) {
  TreeItem* node = ds->selected();
  if (!node) return *this;
  auto check = [node, creating](const std::string& t) { return KAT_JEST_OK(t, node, creating); };
  if (creating) {
    std::string name = ORV_EDTSTR({"NowyKatalog", 100}, "Nowy katalog",
                                  "Wprowadź nazwę dla nowego katalogu"_852, check);
    if (library::trim(name).empty()) {
      ds->setFocus();
      return *this;
    }
    TreeItem* child = ds->addItem(node, name, 2105, 2106, 2106);
    child->data = node->data + name + "\\";
    child->cargo = false;
    ds->setFocus();
    return *this;
  }
  const std::string oldPath = node->data;
  if (isDriveRoot(oldPath)) {
    tone(500, 1);
    return *this;
  }
  std::string name = ORV_EDTSTR({node->caption(), 100}, "Zmiana nazwy",
                                "Wprowadź nową nazwę dla katalogu"_852, check);
  if (library::trim(name).empty()) {
    ds->setFocus();
    return *this;
  }
  const std::string newPath = node->parentItem()->data + name + "\\";
  Edt_Path->setText(newPath);
  node->setCaption(name);
  node->data = newPath;
  disable();
  for (TreeItem* c : node->childItems()) ZMIANA_NAZWY(c, oldPath, newPath);
  enable();
  ds->setFocus();
  return *this;
}

OrvDir& OrvDir::NodeDelete() {
  TreeItem* node = ds->selected();
  if (!node) return *this;
  TreeItem* parent = node->parentItem();
  const std::string caption = node->caption(), path = node->data;
  if (isDriveRoot(path) || !parent) {
    ALARM({}, "3", "Uwaga!", "Skasowanie zawartości całego dysku; nie jest możliwe!"_852);
    ds->setFocus();
    return *this;
  }
  int r = ALARM({}, "5", "Kasowanie katalogu",
                std::string("Potwierdź zamiar skasowania katalogu;"_852) + caption +
                    std::string(";oraz wszystkich podkatalogów wraz z plikami?"_852),
                std::vector<std::string>{"Potwierdzam", "Rezygnuje"});
  ds->setFocus();
  if (r != 1) return *this;
  std::vector<std::string> left = deleteFolderTree(path);

  if (!folderExists(win::withoutBackslash(path))) {
    ds->lockUpdate(true);
    ds->removeItem(node);
    ds->setSelected(parent);
    ds->lockUpdate(false);
    return *this;
  }
  // The folder is still there: its node stays, listed anew, and the user is told what stayed.
  ds->lockUpdate(true);
  for (TreeItem* c : node->childItems()) ds->removeItem(c);
  node->cargo = false;
  getTree(node);
  ds->lockUpdate(false);
  std::string text("Nie udało się skasować wszystkiego.;Pozostało:"_852);
  for (std::size_t i = 0; i < left.size() && i < 5; ++i) text += ";" + left[i];
  if (left.size() > 5) text += ";...";
  ALARM({}, "3", "B", text);
  ds->setFocus();
  return *this;
}

std::vector<std::string> deleteFolderTree(std::string_view folder) {
  std::vector<std::string> left;
  const std::string a = ansi(folder);
  if (win::isLink(win::withoutBackslash(a))) {
    // The folder is itself a link: the link goes, what it points to stays.
    if (win::erase(win::withoutBackslash(a)) != 0) left.push_back(std::string(folder));
    return left;
  }
  for (const win::DirEntry& e : win::listFolder(a + "*.*", "DHS")) {
    if (e.name == "." || e.name == "..") continue;
    const std::string path = a + e.name;
    if (e.link) {
      // A link is removed itself; what it points to is not the folder's.
      if (win::erase(path) != 0) left.push_back(cp::cp1250ToCp852(path));
      continue;
    }
    win::setAttributes(path, "-R-H-S");
    if (e.attrs.find('D') != std::string::npos) {
      std::vector<std::string> sub = deleteFolderTree(cp::cp1250ToCp852(path) + "\\");
      left.insert(left.end(), sub.begin(), sub.end());
      continue;
    }
    if (!library::DEL_FILE(path)) left.push_back(cp::cp1250ToCp852(path));
  }
  if (win::rmdir(win::withoutBackslash(a)) != 0 && left.empty()) left.push_back(std::string(folder));
  return left;
}

// ---- ORVDIRSELECT ------------------------------------------------------------------------

std::string ORVDIRSELECT(std::optional<std::string_view> startFolder, bool destroyAfter, gui::Xbp* parentWindow) {
  gui::initApplication();
  if (startFolder && *startFolder == "CLOSE") {
    if (OrvDir* d = orvDirCached()) d->destroy();
    cachedRef() = nullptr;
    return "";
  }
  gui::Xbp* owner = parentWindow ? parentWindow : defaultOwner();
  std::string start;
  if (!startFolder) {
    start = lastChosen().empty() ? currentDriveRoot() : lastChosen();
  } else {
    start = startFolder->empty() ? currentDriveRoot() : std::string(*startFolder);
    start = win::withBackslash(start);
  }
  OrvDir* dlg = orvDirCached();
  if (!dlg) {
    dlg = new OrvDir(owner);
    cachedRef() = dlg;
    dlg->create();
    dlg->StartDir(start);
  } else {
    if (start != lastChosen()) dlg->StartDir(start);
    dlg->resultPath.clear();
    dlg->resultDone = false;
  }
  dlg->show();
  dlg->ds->setFocus();

  QPointer<QWidget> alive(dlg);
  while (alive && !dlg->resultDone) {
    gui::Event e = gui::AppEvent();
    bool handOn = true;
    if (e.code == gui::kEventKeyboard) {
      switch (e.p1) {
        case gui::kKeyEnter: gui::PostAppEvent(gui::kEventActivate, 0, 0, dlg->pb_Ok); break;
        case gui::kKeyEsc: gui::PostAppEvent(gui::kEventActivate, 0, 0, dlg->pb_Esc); break;
        case gui::kKeySpace:
          // Space types a blank in the path field; elsewhere it opens or closes the folder.
          if (e.object() == dlg->Edt_Path) break;
          dlg->ds->setFocus();
          gui::PostAppEvent(gui::kEventKeyboard,
                            dlg->ds->isExpanded(dlg->ds->selected()) ? gui::kKeyLeft : gui::kKeyRight,
                            0, dlg->ds);
          handOn = e.object() == dlg->ds;
          break;
        case gui::kKeyInsert: dlg->NodeEdit(true); break;
        default: break;
      }
    }
    if (handOn) gui::dispatch(e);
  }
  if (!alive) return "";
  std::string result = dlg->resultPath;
  if (!result.empty()) lastChosen() = result;
  dlg->hide();
  if (destroyAfter) {
    dlg->destroy();
    cachedRef() = nullptr;
  }
  return result;
}

}  // namespace tav::shell
