#pragma once
// The toolkit's window objects on Qt Widgets. Each object is a Qt widget and an Xbp: the
// part that keeps the system's geometry (bottom-left origin), the user value (cargo), the
// callbacks, and the handling of queued events.
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QPointer>
#include <QWidget>
#include <any>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/color.h"
#include "platform/gui/events.h"
#include "platform/gui/font.h"
#include "platform/gui/geometry.h"

namespace tav::gui {

class Xbp {
 public:
  explicit Xbp(QWidget* self) : self_(self) {}
  virtual ~Xbp() = default;
  Xbp(const Xbp&) = delete;
  Xbp& operator=(const Xbp&) = delete;

  QWidget* widget() const { return self_; }
  // The parent window object (a control's container); nullptr for a top-level window.
  Xbp* parent() const;
  // The owner of a top-level window; for a control, its parent.
  Xbp* owner() const;
  // Toolkit objects among the widget's children, in creation order.
  std::vector<Xbp*> children() const;

  // Geometry in system coordinates. A window's position is its outer bottom-left corner on
  // the desktop and its size includes kFrameAllowance; a control's is relative to its
  // parent's client area.
  Point position() const;
  void setPosition(Point p);
  Size size() const;
  void setSize(Size s);
  void setPosAndSize(Point p, Size s);
  void setMinSize(Size s);
  void setMaxSize(Size s);

  void show();
  void hide();
  bool isVisible() const;
  void enable();
  void disable();
  bool isEnabled() const;
  void setFocus();
  bool hasFocus() const;
  void setTabStop(bool on);
  void destroy();  // deletes the object and its children

  void setFont(const FontSpec& f);
  const FontSpec& font() const { return font_; }
  void setColorFG(const QColor& c);
  void setColorBG(const QColor& c);
  virtual void setCaption(std::string_view cp852);
  virtual std::string caption() const;

  // The user value of the object.
  std::any cargo;

  // Callbacks (the object's event blocks).
  std::function<void(int key)> onKeyboard;
  std::function<void()> onActivate;
  std::function<void()> onClose;
  std::function<void()> onEnter;
  std::function<void()> onLeave;
  std::function<void()> onSetFocus;
  std::function<void()> onKillFocus;
  std::function<void(Point)> onRbDown;
  std::function<void(Size oldSize, Size newSize)> onResize;

  // Handles a queued event as the object's own: calls its callback, then the default
  // behaviour (a Tab or Shift+Tab key moves the focus in the window; other keys go to the
  // Qt widget when it takes them).
  virtual void handleEvent(const Event& e);

  // Internal: places the Qt widget after a change of the parent's height, and the
  // children after a change of the object's own size.
  void applyPosition();
  void relayout();
  // Internal: handlers shared by every object's widget; true when the event was taken.
  bool filterEvent(QEvent* e);

 protected:
  // Whether the widget takes the Qt key press of this key code in the default handling.
  virtual bool takesKey(int key) const { return false; }
  virtual bool moveFocus(bool next) = 0;

 private:
  void returnActivation();

  QWidget* self_;
  QPointer<QWidget> prevActive_;  // a window: the window that was active when it was shown
  std::optional<Point> pos_;  // a control's position, kept across resizes of its parent
  FontSpec font_;
};

// The Qt widget class T made a toolkit object.
template <class T>
class XbpWidget : public T, public Xbp {
 public:
  explicit XbpWidget(QWidget* parent) : T(parent), Xbp(this) {}
  // The toolkit's names win over Qt's of the same name.
  using Xbp::children;
  using Xbp::destroy;
  using Xbp::font;
  using Xbp::hasFocus;
  using Xbp::hide;
  using Xbp::isEnabled;
  using Xbp::isVisible;
  using Xbp::parent;
  using Xbp::setFocus;
  using Xbp::setFont;
  using Xbp::show;
  using Xbp::size;

 protected:
  bool event(QEvent* e) override {
    if (filterEvent(e)) return true;
    return T::event(e);
  }
  bool moveFocus(bool next) override { return this->focusNextPrevChild(next); }
};

// A client area: the drawing area of a dialog, or any plain container.
class DrawingArea : public XbpWidget<QWidget> {
 public:
  explicit DrawingArea(Xbp* parent);
};

// A top-level dialog window with a drawing area filling its client area.
class Dialog : public XbpWidget<QWidget> {
 public:
  struct Options {
    std::string title;           // CP852
    int icon = 0;                // resource number, 0: none
    bool alwaysOnTop = false;
    bool taskList = true;
    bool fixed = true;           // the user cannot resize it
    bool minButton = false;
    bool maxButton = false;
  };
  // owner: the window that owns the dialog (nullptr: the desktop).
  Dialog(Xbp* owner, Point pos, Size outer, const Options& o);

  DrawingArea* drawingArea() const { return area_; }
  void setTitle(std::string_view cp852);
  std::string title() const;
  void setIcon(int resource);
  int icon() const { return icon_; }
  // Size fixed at the given outer size (minimum = maximum).
  void setFixedOuterSize(Size s);

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  DrawingArea* area_;
  int icon_ = 0;
};

// Static controls: text, frames, bitmaps.
class Static : public XbpWidget<QLabel> {
 public:
  enum Type { Text, RaisedBox, RecessedBox, RecessedRect, Bitmap };
  // Text options.
  enum : int { kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2, kWordBreak = 16 };
  Static(Xbp* parent, Point pos, Size size, Type type, int options = 0);

  Type type() const { return type_; }
  int options() const { return options_; }
  // Text: the caption, ";"-free; a carriage return (13) breaks the line.
  void setCaption(std::string_view cp852) override;
  std::string caption() const override { return caption_; }
  void setBitmap(int resource);
  // Draws a filled box at once, from (x1, y1) to (x2, y2) inclusive in the control's own
  // coordinates (bottom-left origin); an empty colour removes it.
  void fillBox(Point from, Point to, const QColor& c);
  // The filled box drawn last: its width in pixels (0: none).
  int filledWidth() const;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  Type type_;
  int options_;
  std::string caption_;
  QRect fill_;
  QColor fillColor_;
};

class GroupBox : public XbpWidget<QGroupBox> {
 public:
  GroupBox(Xbp* parent, Point pos, Size size, std::string_view caption);
  void setCaption(std::string_view cp852) override;
  std::string caption() const override;
  void setCaptionColor(const QColor& c);
};

class PushButton : public XbpWidget<QPushButton> {
 public:
  PushButton(Xbp* parent, Point pos, Size size, std::string_view caption);
  void setCaption(std::string_view cp852) override;
  std::string caption() const override;

 protected:
  bool takesKey(int key) const override { return key == kKeySpace; }
};

// Single-line entry field. Characters outside CP852 are refused as they are typed.
class Sle : public XbpWidget<QLineEdit> {
 public:
  Sle(Xbp* parent, Point pos, Size size, int bufferLength);
  std::string text() const;  // CP852
  void setText(std::string_view cp852);
  void setBufferLength(int n);
  void handleEvent(const Event& e) override;

 protected:
  bool takesKey(int key) const override { return key != kKeyTab && key != kKeyShiftTab; }
};

class TreeView;

// A tree item: caption, images for the normal, marked and expanded state, the item's data
// (a text) and its user value.
class TreeItem : public QTreeWidgetItem {
 public:
  TreeItem(std::string_view caption, int imgNormal, int imgMarked, int imgExpanded);
  std::string caption() const { return caption_; }
  void setCaption(std::string_view cp852);
  std::string data;
  std::any cargo;
  int image(int state) const { return images_[state]; }
  void setImages(int normal, int marked, int expanded);
  TreeItem* parentItem() const;
  std::vector<TreeItem*> childItems() const;
  void refreshImage();

 private:
  std::string caption_;
  int images_[3];
};

class TreeView : public XbpWidget<QTreeWidget> {
 public:
  TreeView(Xbp* parent, Point pos, Size size);

  // parent nullptr: a top-level item. The tree owns the item.
  TreeItem* addItem(TreeItem* parent, std::string_view caption, int imgNormal, int imgMarked,
                    int imgExpanded);
  std::vector<TreeItem*> topItems() const;
  std::vector<TreeItem*> childrenOf(TreeItem* parent) const;
  TreeItem* selected() const;
  // Marks the item (the highlight moves to it); the item-marked callback runs.
  void setSelected(TreeItem* item);
  // Expands or collapses the item from code; the expand callbacks do not run.
  void expand(TreeItem* item, bool on);
  bool isExpanded(TreeItem* item) const;
  TreeItem* itemAt(Point p) const;  // p in the control's coordinates
  Point itemPosition(TreeItem* item) const;  // the middle of the item's row
  void removeItem(TreeItem* item);
  void lockUpdate(bool on);

  std::function<void(TreeItem*)> onItemMarked;
  std::function<void(TreeItem*)> onItemSelected;
  std::function<void(TreeItem*)> onItemExpanded;
  std::function<void(TreeItem*)> onItemCollapsed;

 protected:
  bool takesKey(int key) const override { return key != kKeyTab && key != kKeyShiftTab; }
  bool viewportEvent(QEvent* e) override;

 private:
  bool quiet_ = false;
};

// A pop-up menu. Items are numbered from 1, separators included; "~" marks the access key.
class Menu {
 public:
  explicit Menu(Xbp* owner);
  ~Menu();
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  void addItem(std::string_view caption, std::function<void()> action);
  void addSeparator();
  void setItem(int n, std::string_view caption, std::function<void()> action);
  std::string itemCaption(int n) const;
  int itemCount() const;
  void setDefaultItem(int n);
  int defaultItem() const { return default_; }
  // Pops the menu up at p in the owner's coordinates; returns at once.
  void popup(Point p);
  // Runs item n as a choice in the menu would.
  void select(int n);
  QMenu* qmenu() const { return menu_; }

 private:
  Xbp* owner_;
  QMenu* menu_;
  std::vector<std::function<void()>> actions_;
  int default_ = 0;
};

// The toolkit object of a Qt widget (nullptr for a foreign widget).
Xbp* xbpOf(QWidget* w);

// The window shown last of those still shown: the one the keyboard goes to.
Xbp* topWindow();

}  // namespace tav::gui
