#pragma once
// The folder picker: a tree of the drives and their folders, a path field, "OK" and
// "Rezygnuję", and a context menu to create, rename and delete folders. Paths are CP852
// folder paths ending in "\"; the file layer gets them in the ANSI code page.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gui/xbp.h"

namespace tav::shell {

// _ORV_DIR
class OrvDir : public gui::Dialog {
 public:
  explicit OrvDir(gui::Xbp* window);  // init: the dialog and its controls, invisible
  ~OrvDir() override;

  void create();
  // {drive root, icon number}: 2099 + the drive type.
  std::vector<std::pair<std::string, int>> getDriveLetters() const;
  OrvDir& getTree(gui::TreeItem* item);
  OrvDir& getDownTree(gui::TreeItem* item);
  bool check_kat(gui::Xbp* window);
  OrvDir& StartDir(std::string_view startFolder);
  bool FindDir(std::string_view path, gui::TreeItem* parent);
  OrvDir& NodeEdit(bool creating);
  OrvDir& NodeDelete();

  gui::TreeView* ds = nullptr;
  gui::Sle* Edt_Path = nullptr;
  gui::PushButton* pb_Ok = nullptr;
  gui::PushButton* pb_Esc = nullptr;
  std::unique_ptr<gui::Menu> oMenu;

  // The result pair {path, done}.
  std::string resultPath;
  bool resultDone = false;

  // The tree's callbacks.
  void itemExpanded(gui::TreeItem* item);
  void itemSelected(gui::TreeItem* item);
  void itemMarked(gui::TreeItem* item);

 private:
  void do_edita(gui::TreeItem* item);
  gui::Xbp* owner_;
};

// Chooses a folder: the path chosen, trimmed and ending in "\", or "" when cancelled.
// "CLOSE" destroys the cached dialog. destroyAfter false keeps the dialog for the next call.
std::string ORVDIRSELECT(std::optional<std::string_view> startFolder = std::nullopt, bool destroyAfter = true,
                         gui::Xbp* parentWindow = nullptr);

// Module routines.
void CHECK_MENU(OrvDir* dlg, gui::Menu* menu, gui::Point pos);
void NEW_SIZE(OrvDir* dlg, gui::Size oldSize, gui::Size newSize);
bool KAT_JEST_OK(const std::string& name, gui::TreeItem* node, bool creating);
void ZMIANA_NAZWY(gui::TreeItem* item, std::string_view oldPath, std::string_view newPath);
// Deletes a folder tree (path ending in "\"); links, the folder itself included, are removed,
// never followed.
// Returns what could not be deleted (CP852 paths); empty when the whole tree is gone.
std::vector<std::string> deleteFolderTree(std::string_view folder);

// The cached dialog and the last chosen folder (tests).
OrvDir* orvDirCached();
std::string orvDirLastChosen();

}  // namespace tav::shell
