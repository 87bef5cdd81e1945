#include "platform/gui/xbp.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QValidator>

#include "platform/gui/resources.h"
#include "platform/gui/text.h"

namespace tav::gui {

namespace {

// While set, key presses go to the Qt widgets instead of the queue: the default handling
// of a queued key is under way.
int& keyBypass() {
  static int depth = 0;
  return depth;
}

struct KeyBypass {
  KeyBypass() { ++keyBypass(); }
  ~KeyBypass() { --keyBypass(); }
};

int screenHeight() { return desktopSize().h; }

QString buttonText(std::string_view cp852) { return qs(cp852).replace('&', "&&"); }
std::string fromButtonText(const QString& t) { return cp852(QString(t).replace("&&", "&")); }

// A Qt key press for a key code posted by the program; nullptr for codes without one.
QKeyEvent* qtKeyPress(int code) {
  struct Map {
    int code;
    int key;
    const char* text;
  };
  static const Map map[] = {
      {kKeyEsc, Qt::Key_Escape, "\x1b"}, {kKeyEnter, Qt::Key_Return, "\r"},
      {kKeySpace, Qt::Key_Space, " "},    {kKeyBackspace, Qt::Key_Backspace, "\b"},
      {kKeyLeft, Qt::Key_Left, ""},       {kKeyUp, Qt::Key_Up, ""},
      {kKeyRight, Qt::Key_Right, ""},     {kKeyDown, Qt::Key_Down, ""},
      {kKeyHome, Qt::Key_Home, ""},       {kKeyEnd, Qt::Key_End, ""},
      {kKeyPgUp, Qt::Key_PageUp, ""},     {kKeyPgDn, Qt::Key_PageDown, ""},
      {kKeyInsert, Qt::Key_Insert, ""},   {kKeyDelete, Qt::Key_Delete, ""},
  };
  for (const Map& m : map)
    if (m.code == code) return new QKeyEvent(QEvent::KeyPress, m.key, Qt::NoModifier, m.text);
  if (code > 32 && code < 256) {
    QString t = qs(std::string(1, char(code)));
    return new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, t);
  }
  return nullptr;
}

// Accepts only texts that code page 852 can hold.
class Cp852Validator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    return representable(input) ? Acceptable : Invalid;
  }
};

Size& desktopOverride() {
  static Size s;
  return s;
}

// The shown windows, in the order they were shown.
std::vector<QPointer<QWidget>>& shownWindows() {
  static std::vector<QPointer<QWidget>> w;
  return w;
}

void forgetShown(QWidget* w) {
  auto& v = shownWindows();
  v.erase(std::remove_if(v.begin(), v.end(), [w](const QPointer<QWidget>& p) { return !p || p == w; }),
          v.end());
}

// Makes a shown window the active one at once, so that the focus set next takes effect
// before the loop runs (the window system would do it later).
void activate(QWidget* w) {
  if (w->isActiveWindow()) return;
  w->activateWindow();
  if (!w->isActiveWindow()) QApplication::setActiveWindow(w);
}

}  // namespace

Size desktopSize() {
  if (desktopOverride().w > 0) return desktopOverride();
  initApplication();
  QRect g = QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry() : QRect();
  return {g.width(), g.height()};
}

void setDesktopSize(Size s) { desktopOverride() = s; }

Xbp* xbpOf(QWidget* w) { return dynamic_cast<Xbp*>(w); }

Xbp* topWindow() {
  auto& v = shownWindows();
  for (auto it = v.rbegin(); it != v.rend(); ++it)
    if (*it && (*it)->isVisible()) return xbpOf(it->data());
  return nullptr;
}

// ---- Xbp -------------------------------------------------------------------------------

Xbp* Xbp::parent() const {
  if (self_->isWindow()) return nullptr;
  return xbpOf(self_->parentWidget());
}

Xbp* Xbp::owner() const { return self_->parentWidget() ? xbpOf(self_->parentWidget()) : nullptr; }

std::vector<Xbp*> Xbp::children() const {
  std::vector<Xbp*> out;
  for (QObject* o : self_->children())
    if (auto* w = qobject_cast<QWidget*>(o))
      if (!w->isWindow())
        if (Xbp* x = xbpOf(w)) out.push_back(x);
  return out;
}

Point Xbp::position() const {
  if (self_->isWindow()) {
    Size s = size();
    return {self_->x(), fromQtY(screenHeight(), self_->y(), s.h)};
  }
  if (pos_) return *pos_;
  int ph = self_->parentWidget() ? self_->parentWidget()->height() : 0;
  return {self_->x(), fromQtY(ph, self_->y(), self_->height())};
}

void Xbp::setPosition(Point p) {
  if (self_->isWindow()) {
    self_->move(p.x, toQtY(screenHeight(), p.y, size().h));
    return;
  }
  pos_ = p;
  applyPosition();
}

void Xbp::applyPosition() {
  if (self_->isWindow() || !pos_) return;
  int ph = self_->parentWidget() ? self_->parentWidget()->height() : 0;
  self_->move(pos_->x, toQtY(ph, pos_->y, self_->height()));
}

Size Xbp::size() const {
  if (self_->isWindow())
    return {self_->width() + kFrameAllowance.w, self_->height() + kFrameAllowance.h};
  return {self_->width(), self_->height()};
}

void Xbp::setSize(Size s) {
  if (self_->isWindow()) {
    Point p = position();
    self_->resize(std::max(0, s.w - kFrameAllowance.w), std::max(0, s.h - kFrameAllowance.h));
    setPosition(p);
  } else {
    self_->resize(std::max(0, s.w), std::max(0, s.h));
    applyPosition();
  }
  relayout();
}

void Xbp::relayout() {
  if (auto* d = dynamic_cast<Dialog*>(this)) {
    d->drawingArea()->setGeometry(0, 0, self_->width(), self_->height());
    d->drawingArea()->relayout();
  }
  for (Xbp* c : children()) c->applyPosition();
}

void Xbp::setPosAndSize(Point p, Size s) {
  setSize(s);
  setPosition(p);
}

void Xbp::setMinSize(Size s) {
  if (self_->isWindow()) s = {s.w - kFrameAllowance.w, s.h - kFrameAllowance.h};
  self_->setMinimumSize(std::max(0, s.w), std::max(0, s.h));
}

void Xbp::setMaxSize(Size s) {
  if (self_->isWindow()) s = {s.w - kFrameAllowance.w, s.h - kFrameAllowance.h};
  self_->setMaximumSize(std::max(0, s.w), std::max(0, s.h));
}

void Xbp::show() {
  if (self_->isWindow() && !self_->isVisible()) prevActive_ = QApplication::activeWindow();
  self_->show();
  if (self_->isWindow()) {
    forgetShown(self_);
    shownWindows().emplace_back(self_);
    activate(self_);
  }
}

// A window that goes away gives the activation back to the window active before it, as
// window systems do, so that the keyboard goes on working there.
void Xbp::returnActivation() {
  if (!self_->isWindow() || !self_->isActiveWindow()) return;
  QWidget* back = prevActive_.data();
  if (!back || back == self_ || !back->isVisible()) back = self_->parentWidget();
  if (back && back->isVisible()) {
    self_->hide();
    activate(back->window());
  }
}

void Xbp::hide() {
  returnActivation();
  if (self_->isWindow()) forgetShown(self_);
  self_->hide();
}
bool Xbp::isVisible() const { return self_->isVisible(); }
void Xbp::enable() { self_->setEnabled(true); }
void Xbp::disable() { self_->setEnabled(false); }
bool Xbp::isEnabled() const { return self_->isEnabled(); }
void Xbp::setFocus() {
  if (self_->window()->isVisible()) activate(self_->window());
  self_->setFocus(Qt::OtherFocusReason);
}
bool Xbp::hasFocus() const { return self_->hasFocus(); }
void Xbp::setTabStop(bool on) { self_->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus); }

void Xbp::destroy() {
  returnActivation();
  if (self_->isWindow()) forgetShown(self_);
  self_->hide();
  delete self_;  // this object goes with its widget
}

void Xbp::setFont(const FontSpec& f) {
  font_ = f;
  self_->setFont(toQFont(f));
}

void Xbp::setColorFG(const QColor& c) {
  QPalette p = self_->palette();
  p.setColor(self_->foregroundRole(), c);
  p.setColor(QPalette::WindowText, c);
  p.setColor(QPalette::ButtonText, c);
  p.setColor(QPalette::Text, c);
  self_->setPalette(p);
}

void Xbp::setColorBG(const QColor& c) {
  QPalette p = self_->palette();
  p.setColor(self_->backgroundRole(), c);
  self_->setPalette(p);
  self_->setAutoFillBackground(true);
}

void Xbp::setCaption(std::string_view cp) { self_->setWindowTitle(qs(cp)); }
std::string Xbp::caption() const { return cp852(self_->windowTitle()); }

void Xbp::handleEvent(const Event& e) {
  QPointer<QWidget> alive(self_);
  switch (e.code) {
    case kEventKeyboard:
      if (onKeyboard) onKeyboard(int(e.p1));
      if (!alive) return;
      if (e.p1 == kKeyTab || e.p1 == kKeyShiftTab) {
        if (self_->isEnabled()) moveFocus(e.p1 == kKeyTab);
      } else if (takesKey(int(e.p1)) && self_->isEnabled()) {
        // The Qt key press behind the event, or one made for a posted key.
        std::unique_ptr<QEvent> key(e.native ? e.native->clone() : qtKeyPress(int(e.p1)));
        if (key) {
          KeyBypass bypass;
          QCoreApplication::sendEvent(self_, key.get());
        }
      }
      break;
    case kEventActivate:
      if (onActivate && self_->isEnabled()) onActivate();
      break;
    case kEventClose:
      if (onClose) onClose();
      break;
    case kEventLbClick:
      if (self_->isEnabled()) setFocus();
      break;
    default:
      break;
  }
}

bool Xbp::filterEvent(QEvent* e) {
  switch (e->type()) {
    case QEvent::KeyPress: {
      if (keyBypass()) return false;
      auto* k = static_cast<QKeyEvent*>(e);
      Event ev;
      ev.code = kEventKeyboard;
      ev.p1 = keyCode(*k);
      ev.target = self_;
      ev.native.reset(static_cast<QKeyEvent*>(k->clone()));
      PostAppEvent(std::move(ev));
      return true;
    }
    case QEvent::Close:
      if (!self_->isWindow()) return false;
      e->ignore();
      PostAppEvent(kEventClose, 0, 0, this);
      return true;
    case QEvent::FocusIn:
      if (onSetFocus) onSetFocus();
      return false;
    case QEvent::FocusOut:
      if (onKillFocus) onKillFocus();
      return false;
    case QEvent::Enter:
      if (onEnter) onEnter();
      return false;
    case QEvent::Leave:
      if (onLeave) onLeave();
      return false;
    case QEvent::Resize: {
      auto* r = static_cast<QResizeEvent*>(e);
      relayout();
      if (onResize && r->oldSize().isValid()) {
        Size extra = self_->isWindow() ? kFrameAllowance : Size{};
        onResize({r->oldSize().width() + extra.w, r->oldSize().height() + extra.h},
                 {r->size().width() + extra.w, r->size().height() + extra.h});
      }
      return false;
    }
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(e);
      if (m->button() == Qt::RightButton && onRbDown) {
        QPoint p = m->position().toPoint();
        onRbDown({p.x(), self_->height() - 1 - p.y()});
      }
      return false;
    }
    default:
      return false;
  }
}

// ---- DrawingArea and Dialog --------------------------------------------------------------

DrawingArea::DrawingArea(Xbp* parent) : XbpWidget<QWidget>(parent ? parent->widget() : nullptr) {
  setFocusPolicy(Qt::NoFocus);
}

Dialog::Dialog(Xbp* owner, Point pos, Size outer, const Options& o)
    : XbpWidget<QWidget>(owner ? owner->widget()->window() : nullptr) {
  Qt::WindowFlags f = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (o.alwaysOnTop) f |= Qt::WindowStaysOnTopHint;
  if (o.minButton) f |= Qt::WindowMinimizeButtonHint;
  if (o.maxButton) f |= Qt::WindowMaximizeButtonHint;
  setWindowFlags(f);
  setAttribute(Qt::WA_DeleteOnClose, false);
  area_ = new DrawingArea(this);
  setTitle(o.title);
  if (o.icon) setIcon(o.icon);
  if (o.fixed) setFixedOuterSize(outer);
  else setSize(outer);
  setPosition(pos);
}

void Dialog::setTitle(std::string_view cp) { setWindowTitle(qs(cp)); }
std::string Dialog::title() const { return cp852(windowTitle()); }

void Dialog::setIcon(int resource) {
  icon_ = resource;
  setWindowIcon(resourceIcon(resource));
}

void Dialog::setFixedOuterSize(Size s) {
  Point p = position();
  setFixedSize(std::max(0, s.w - kFrameAllowance.w), std::max(0, s.h - kFrameAllowance.h));
  setPosition(p);
  relayout();
}

void Dialog::resizeEvent(QResizeEvent* e) {
  area_->setGeometry(rect());
  QWidget::resizeEvent(e);
}

// ---- Static ------------------------------------------------------------------------------

Static::Static(Xbp* parent, Point pos, Size size, Type type, int options)
    : XbpWidget<QLabel>(parent->widget()), type_(type), options_(options) {
  setFocusPolicy(Qt::NoFocus);
  switch (type) {
    case Text: {
      Qt::Alignment a = Qt::AlignTop;
      a |= (options & 3) == kAlignRight ? Qt::AlignRight
           : (options & 3) == kAlignCenter ? Qt::AlignHCenter
                                           : Qt::AlignLeft;
      setAlignment(a);
      setWordWrap(options & kWordBreak);
      setTextFormat(Qt::PlainText);
      break;
    }
    case RaisedBox: setFrameStyle(QFrame::Panel | QFrame::Raised); setLineWidth(1); break;
    case RecessedBox: setFrameStyle(QFrame::Panel | QFrame::Sunken); setLineWidth(1); break;
    case RecessedRect: setFrameStyle(QFrame::Box | QFrame::Sunken); setLineWidth(1); break;
    case Bitmap: setScaledContents(true); break;
  }
  resize(size.w, size.h);
  setPosition(pos);
  show();
}

void Static::setCaption(std::string_view cp) {
  caption_ = std::string(cp);
  if (type_ != Text) return;
  QString t = qs(cp);
  t.replace(QChar('\r'), QChar('\n'));
  setText(t);
}

void Static::setBitmap(int resource) { setPixmap(resourceBitmap(resource)); }

void Static::fillBox(Point from, Point to, const QColor& c) {
  fillColor_ = c;
  if (!c.isValid() || to.x < from.x || to.y < from.y) {
    fill_ = QRect();
  } else {
    int h = height();
    fill_ = QRect(QPoint(from.x, h - 1 - to.y), QPoint(to.x, h - 1 - from.y));
  }
  repaint();
}

int Static::filledWidth() const { return fill_.isValid() ? fill_.width() : 0; }

void Static::paintEvent(QPaintEvent* e) {
  QLabel::paintEvent(e);
  if (fill_.isValid()) {
    QPainter p(this);
    p.fillRect(fill_, fillColor_);
  }
}

// ---- GroupBox ----------------------------------------------------------------------------

GroupBox::GroupBox(Xbp* parent, Point pos, Size size, std::string_view caption)
    : XbpWidget<QGroupBox>(parent->widget()) {
  setFocusPolicy(Qt::NoFocus);
  setCaption(caption);
  resize(size.w, size.h);
  setPosition(pos);
  show();
}

void GroupBox::setCaption(std::string_view cp) { setTitle(qs(cp)); }
std::string GroupBox::caption() const { return cp852(title()); }

void GroupBox::setCaptionColor(const QColor& c) {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, c);
  setPalette(p);
}

// ---- PushButton --------------------------------------------------------------------------

PushButton::PushButton(Xbp* parent, Point pos, Size size, std::string_view caption)
    : XbpWidget<QPushButton>(parent->widget()) {
  setAutoDefault(false);
  setDefault(false);
  setFocusPolicy(Qt::StrongFocus);
  setCaption(caption);
  resize(size.w, size.h);
  setPosition(pos);
  QObject::connect(this, &QPushButton::clicked, this,
                   [this] { PostAppEvent(kEventActivate, 0, 0, this); });
}

void PushButton::setCaption(std::string_view cp) { setText(buttonText(cp)); }
std::string PushButton::caption() const { return fromButtonText(text()); }

// ---- Sle ---------------------------------------------------------------------------------

Sle::Sle(Xbp* parent, Point pos, Size size, int bufferLength)
    : XbpWidget<QLineEdit>(parent->widget()) {
  setFocusPolicy(Qt::StrongFocus);
  setValidator(new Cp852Validator(this));
  setBufferLength(bufferLength);
  resize(size.w, size.h);
  setPosition(pos);
}

std::string Sle::text() const { return cp852(QLineEdit::text()); }
void Sle::setText(std::string_view cp) { QLineEdit::setText(qs(cp)); }
void Sle::setBufferLength(int n) { setMaxLength(n > 0 ? n : 32767); }

void Sle::handleEvent(const Event& e) {
  if (e.code == kEventLbClick && isEnabled()) {
    setFocus();
    end(false);
    return;
  }
  Xbp::handleEvent(e);
}

// ---- TreeView ----------------------------------------------------------------------------

TreeItem::TreeItem(std::string_view caption, int n, int m, int x) : images_{n, m, x} {
  setCaption(caption);
}

void TreeItem::setCaption(std::string_view cp) {
  caption_ = std::string(cp);
  setText(0, qs(cp));
}

void TreeItem::setImages(int normal, int marked, int expanded) {
  images_[0] = normal;
  images_[1] = marked;
  images_[2] = expanded;
  refreshImage();
}

TreeItem* TreeItem::parentItem() const { return static_cast<TreeItem*>(QTreeWidgetItem::parent()); }

std::vector<TreeItem*> TreeItem::childItems() const {
  std::vector<TreeItem*> out;
  for (int i = 0; i < childCount(); ++i) out.push_back(static_cast<TreeItem*>(child(i)));
  return out;
}

void TreeItem::refreshImage() {
  int state = 0;
  if (isExpanded() && childCount() > 0) state = 2;
  else if (treeWidget() && treeWidget()->currentItem() == this) state = 1;
  setIcon(0, resourceIcon(images_[state]));
}

TreeView::TreeView(Xbp* parent, Point pos, Size size) : XbpWidget<QTreeWidget>(parent->widget()) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(true);
  setItemsExpandable(true);
  setExpandsOnDoubleClick(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFocusPolicy(Qt::StrongFocus);
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  resize(size.w, size.h);
  setPosition(pos);
  QObject::connect(this, &QTreeWidget::currentItemChanged, this,
                   [this](QTreeWidgetItem* cur, QTreeWidgetItem* prev) {
                     if (prev) static_cast<TreeItem*>(prev)->refreshImage();
                     if (!cur) return;
                     static_cast<TreeItem*>(cur)->refreshImage();
                     if (onItemMarked) onItemMarked(static_cast<TreeItem*>(cur));
                   });
  QObject::connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* it, int) {
    if (onItemSelected) onItemSelected(static_cast<TreeItem*>(it));
  });
  QObject::connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* it) {
    static_cast<TreeItem*>(it)->refreshImage();
    if (!quiet_ && onItemExpanded) onItemExpanded(static_cast<TreeItem*>(it));
  });
  QObject::connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* it) {
    static_cast<TreeItem*>(it)->refreshImage();
    if (!quiet_ && onItemCollapsed) onItemCollapsed(static_cast<TreeItem*>(it));
  });
}

TreeItem* TreeView::addItem(TreeItem* parent, std::string_view caption, int n, int m, int x) {
  auto* it = new TreeItem(caption, n, m, x);
  if (parent) parent->addChild(it);
  else addTopLevelItem(it);
  it->refreshImage();
  return it;
}

std::vector<TreeItem*> TreeView::topItems() const {
  std::vector<TreeItem*> out;
  for (int i = 0; i < topLevelItemCount(); ++i) out.push_back(static_cast<TreeItem*>(topLevelItem(i)));
  return out;
}

std::vector<TreeItem*> TreeView::childrenOf(TreeItem* parent) const {
  return parent ? parent->childItems() : topItems();
}

TreeItem* TreeView::selected() const { return static_cast<TreeItem*>(currentItem()); }

void TreeView::setSelected(TreeItem* item) {
  if (!item) return;
  if (currentItem() == item) {
    // Marking the marked item again still runs the callback, as a new mark would.
    if (onItemMarked) onItemMarked(item);
    return;
  }
  // The folders above the item open first, without the expand callbacks.
  for (TreeItem* p = item->parentItem(); p; p = p->parentItem())
    if (!p->isExpanded()) expand(p, true);
  setCurrentItem(item);
  scrollToItem(item);
}

void TreeView::expand(TreeItem* item, bool on) {
  if (!item) return;
  if (on && item->childCount() == 0) return;  // an item without children stays closed
  quiet_ = true;
  item->setExpanded(on);
  quiet_ = false;
  item->refreshImage();
}

bool TreeView::isExpanded(TreeItem* item) const {
  return item && item->childCount() > 0 && item->isExpanded();
}

TreeItem* TreeView::itemAt(Point p) const {
  QPoint q = viewport()->mapFrom(this, QPoint(p.x, height() - 1 - p.y));
  return static_cast<TreeItem*>(QTreeWidget::itemAt(q));
}

Point TreeView::itemPosition(TreeItem* item) const {
  QRect r = visualItemRect(item);
  QPoint q = viewport()->mapTo(this, r.center());
  return {q.x(), height() - 1 - q.y()};
}

void TreeView::removeItem(TreeItem* item) {
  if (!item) return;
  delete item;
}

void TreeView::lockUpdate(bool on) { setUpdatesEnabled(!on); }

bool TreeView::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress) {
    auto* m = static_cast<QMouseEvent*>(e);
    if (m->button() == Qt::RightButton && onRbDown) {
      QPoint p = viewport()->mapTo(this, m->position().toPoint());
      onRbDown({p.x(), height() - 1 - p.y()});
      return true;
    }
  }
  return QTreeWidget::viewportEvent(e);
}

// ---- Menu --------------------------------------------------------------------------------

namespace {
QString menuText(std::string_view cp) {
  QString t = qs(cp).replace('&', "&&");
  t.replace('~', '&');
  return t;
}
}  // namespace

Menu::Menu(Xbp* owner) : owner_(owner), menu_(new QMenu(owner->widget())) {}

Menu::~Menu() = default;  // the QMenu goes with its owner widget

void Menu::addItem(std::string_view caption, std::function<void()> action) {
  QAction* a = menu_->addAction(menuText(caption));
  int n = int(actions_.size());
  actions_.push_back(std::move(action));
  QObject::connect(a, &QAction::triggered, menu_, [this, n] { select(n + 1); });
}

void Menu::addSeparator() {
  menu_->addSeparator();
  actions_.push_back(nullptr);
}

void Menu::setItem(int n, std::string_view caption, std::function<void()> action) {
  if (n < 1 || n > itemCount()) return;
  menu_->actions()[n - 1]->setText(menuText(caption));
  actions_[n - 1] = std::move(action);
}

std::string Menu::itemCaption(int n) const {
  if (n < 1 || n > itemCount()) return {};
  QString t = menu_->actions()[n - 1]->text();
  t.replace("&&", "\x01").replace('&', '~').replace('\x01', '&');
  return cp852(t);
}

int Menu::itemCount() const { return int(actions_.size()); }

void Menu::setDefaultItem(int n) {
  default_ = n;
  if (n >= 1 && n <= itemCount()) menu_->setDefaultAction(menu_->actions()[n - 1]);
}

void Menu::popup(Point p) {
  QWidget* w = owner_->widget();
  menu_->popup(w->mapToGlobal(QPoint(p.x, w->height() - 1 - p.y)),
               default_ ? menu_->actions()[default_ - 1] : nullptr);
}

void Menu::select(int n) {
  if (n < 1 || n > itemCount() || !actions_[n - 1]) return;
  menu_->hide();
  auto action = actions_[n - 1];
  action();
}

}  // namespace tav::gui
