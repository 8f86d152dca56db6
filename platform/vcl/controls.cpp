/*
 * Holds the bounds, visibility, hints and tab order of controls in plain fields and mirrors them
 * to the Qt widget in each control's peer. Setters store the value first, then update the widget
 * if there is one, and have the parent lay out its children again where alignment is affected.
 * Parent and child are linked from both sides, so reparenting and destruction have to undo both
 * links. The functions at the end translate colours, pictures and mouse state between the two
 * sides.
 */
#include "platform/vcl/controls.h"

#include <QApplication>
#include <QCursor>
#include <QPalette>
#include <algorithm>

#include "platform/vcl/qt_bridge.h"
#include "platform/vcl/sysutils.h"

namespace vcl {

// ---- TControl ----

TControl::TControl(TComponent* AOwner, std::unique_ptr<detail::ControlPeer> APeer, int AWidth,
                   int AHeight)
    : TComponent(AOwner), FPeer(std::move(APeer)), FWidth(AWidth), FHeight(AHeight) {
  if (QWidget* w = FPeer->widget) w->setGeometry(0, 0, AWidth, AHeight);
}

TControl::~TControl() {
  // Clearing the peer's control comes first: RemoveControl reads it to tell destruction from a
  // change of parent. The peer itself must therefore last until that call is over.
  FPeer->control = nullptr;
  if (FParent) FParent->RemoveControl(this);
  FPeer.reset();
}

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent) return;
  if (FParent) FParent->RemoveControl(this);
  FParent = AParent;
  QWidget* w = FPeer->widget;
  if (!AParent) {
    if (w) w->setParent(nullptr);
    return;
  }
  if (w) {
    w->setParent(detail::ContainerOf(AParent));
    // Qt moves a reparented widget to (0, 0), so the stored bounds are applied again.
    w->setGeometry(FLeft, FTop, FWidth, FHeight);
  }
  AParent->InsertControl(this);
  // Qt also hides a widget when its parent changes; without this it would stay hidden.
  if (w) w->setVisible(FVisible);
  ParentShowHintChanged();
  if (FAlign != alNone) AParent->Realign();
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // Negative sizes become 0 before the comparison, so asking for -5 on a control already 0 wide
  // counts as no change.
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  if (QWidget* w = FPeer->widget) w->setGeometry(ALeft, ATop, AWidth, AHeight);
  // An aligned control cannot keep arbitrary bounds, so the parent lays out again. When the call
  // came from Realign itself, its FAligning guard ends this at once.
  if (FParent && FAlign != alNone) FParent->Realign();
}

// Only records the bounds. Unlike SetBounds it neither moves the widget nor starts a layout.
void TControl::BoundsChanged(int ALeft, int ATop, int AWidth, int AHeight) {
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
}

void TControl::SetAlign(TAlign Value) {
  if (Value == FAlign) return;
  FAlign = Value;
  // Runs for alNone too, since the siblings may take the space this control gives up.
  if (FParent) FParent->Realign();
}

void TControl::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  // Without a parent only the flag is kept; SetParent applies it to the widget later.
  if (FParent) {
    if (QWidget* w = FPeer->widget) w->setVisible(Value);
    if (FAlign != alNone) FParent->Realign();
  }
}

void TControl::SetEnabled(bool Value) {
  FEnabled = Value;
  if (QWidget* w = FPeer->widget) w->setEnabled(Value);
}

void TControl::SetCaption(const std::string& Value) {
  if (Value == FCaption) return;
  FCaption = Value;
  CaptionChanged();
}

void TControl::SetColor(TColor Value) {
  FColor = Value;
  ColorChanged();
}

void TControl::SetHint(const std::string& Value) {
  FHint = Value;
  ApplyHint();
}

void TControl::SetShowHint(bool Value) {
  // An explicit choice ends the inheritance from the parent.
  FParentShowHint = false;
  FShowHint = Value;
  ApplyHint();
}

void TControl::SetParentShowHint(bool Value) {
  FParentShowHint = Value;
  ParentShowHintChanged();
}

void TControl::ParentShowHintChanged() {
  if (FParentShowHint && FParent) FShowHint = FParent->FShowHint;
  ApplyHint();
}

// Updates this control's tooltip, then walks down: each child copies the new setting if it
// inherits, and applies its own hint in turn, so one change reaches the whole subtree.
void TControl::ApplyHint() {
  if (QWidget* w = FPeer->widget)
    w->setToolTip(FShowHint ? QString::fromStdString(FHint) : QString());
  if (auto* self = dynamic_cast<TWinControl*>(this))
    for (TControl* child : self->FControls) child->ParentShowHintChanged();
}

void TControl::SetAccessibleName(const std::string& Value) {
  FAccessibleName = Value;
  if (QWidget* w = FPeer->widget) w->setAccessibleName(QString::fromStdString(Value));
}

void TControl::SetAccessibleDescription(const std::string& Value) {
  FAccessibleDescription = Value;
  if (QWidget* w = FPeer->widget) w->setAccessibleDescription(QString::fromStdString(Value));
}

// A form's client area is an opaque child: Qt would not repaint it with the window.
void TControl::Invalidate() {
  if (QWidget* w = FPeer->widget) w->update();
  if (FPeer->container != FPeer->widget) FPeer->container->update();
}

void TControl::Repaint() {
  if (QWidget* w = FPeer->widget) w->repaint();
  if (FPeer->container != FPeer->widget) FPeer->container->repaint();
}

void TControl::Click() {
  if (FOnClick) FOnClick(this);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (FOnMouseDown) FOnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (FOnMouseUp) FOnMouseUp(this, Button, Shift, X, Y);
}

// ---- TWinControl ----

TWinControl::TWinControl(TComponent* AOwner, std::unique_ptr<detail::ControlPeer> APeer, int AWidth,
                         int AHeight)
    : TControl(AOwner, std::move(APeer), AWidth, AHeight) {}

TWinControl::~TWinControl() {
  // Owned components go first, while the lists below still exist, because owned children remove
  // themselves from them. Left to the TComponent destructor, this would happen after those lists
  // were gone.
  DestroyComponents();
  if (Parent()) {
    std::erase(Parent()->FTabList, this);
    Parent()->UpdateTabChain();
  }
  // Children owned elsewhere outlive this control: give their widgets back to them.
  for (TControl* child : FControls) {
    // Without a parent pointer, the child's own destructor will not call back into this dead
    // control. Detaching the widget keeps Qt from deleting it along with this one's.
    child->FParent = nullptr;
    if (QWidget* w = child->Peer().widget) w->setParent(nullptr);
  }
  FControls.clear();
  FTabList.clear();
  if (FHandle) DeallocateHWnd(FHandle);
}

TControl* TWinControl::Controls(int Index) const {
  if (Index < 0 || Index >= ControlCount())
    throw EListError(Format("List index out of bounds (%d)", Index));
  return FControls[static_cast<std::size_t>(Index)];
}

void TWinControl::InsertControl(TControl* Control) {
  FControls.push_back(Control);
  if (auto* win = dynamic_cast<TWinControl*>(Control)) {
    // A new windowed child goes to the end of the tab order.
    FTabList.push_back(win);
    UpdateTabChain();
  }
}

void TWinControl::RemoveControl(TControl* Control) {
  std::erase(FControls, Control);
  // A windowed child leaves the tab list itself (see ~TWinControl); here it only
  // changes parents.
  if (Control->FPeer->control) {
    if (auto* win = dynamic_cast<TWinControl*>(Control)) {
      std::erase(FTabList, win);
      UpdateTabChain();
    }
  }
  if (Control->FAlign != alNone) Realign();
}

int TWinControl::TabOrder() const {
  if (!Parent()) return -1;
  const auto& list = Parent()->FTabList;
  const auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TWinControl::SetTabOrder(int Value) {
  if (!Parent()) return;
  auto& list = Parent()->FTabList;
  std::erase(list, this);
  // The index is clamped to the list without this control: among four siblings in all, 9 becomes
  // 3, the last place, and -1 becomes 0.
  const auto index = static_cast<std::size_t>(std::clamp(Value, 0, static_cast<int>(list.size())));
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), this);
  Parent()->UpdateTabChain();
}

// Links neighbours in pairs, so three widgets take two calls. Controls without a widget are
// skipped and the chain closes over them.
void TWinControl::UpdateTabChain() {
  QWidget* previous = nullptr;
  for (TWinControl* control : FTabList) {
    QWidget* w = control->Peer().widget;
    if (!w) continue;
    if (previous) QWidget::setTabOrder(previous, w);
    previous = w;
  }
}

void TWinControl::SetTabStop(bool Value) {
  FTabStop = Value;
  QWidget* w = Peer().widget;
  if (!w || w->focusPolicy() == Qt::NoFocus) return;
  // Only the Tab bit changes; a widget that takes the focus on a click still does.
  const int policy = Value ? (w->focusPolicy() | Qt::TabFocus) : (w->focusPolicy() & ~Qt::TabFocus);
  w->setFocusPolicy(static_cast<Qt::FocusPolicy>(policy));
}

bool TWinControl::Focused() const {
  const QWidget* w = Peer().widget;
  return w && w->hasFocus();
}

void TWinControl::SetFocus() {
  QWidget* w = Peer().widget;
  // Qt reports a widget as not visible or not enabled when an ancestor is hidden or disabled, so
  // those cases throw as well.
  if (!w || !w->isVisible() || !w->isEnabled())
    throw EInvalidOperation("Cannot focus a disabled or invisible window");
  w->window()->activateWindow();
  w->setFocus(Qt::OtherFocusReason);
}

HWND TWinControl::Handle() {
  // The handle is made on first use and kept; the destructor frees it, which matters because the
  // callback holds this pointer.
  if (!FHandle) FHandle = AllocateHWnd([this](TMessage& Message) { WndProc(Message); });
  return FHandle;
}

LRESULT TWinControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessage message{Msg, WParam, LParam, 0};
  // Calls WndProc directly, so no handle is needed or created.
  WndProc(message);
  return message.Result;
}

void TWinControl::WndProc(TMessage& Message) {
  Message.Result = 0;
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // The old size is compared with the stored result, so a mere move does not lay out the children,
  // whose positions are relative to this control.
  const int oldWidth = Width();
  const int oldHeight = Height();
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (Width() != oldWidth || Height() != oldHeight) Realign();
}

// Hands out the client area from the edges inward: top, bottom, left, right, then the rest. In a
// 200 x 100 area, a top child 20 high gets (0, 0, 200, 20), a left child 50 wide gets (0, 20, 50,
// 80), and a client child the remaining (50, 20, 150, 80).
void TWinControl::Realign() {
  // Placing a child calls back here through its SetBounds; the flag stops that recursion.
  if (FAligning) return;
  FAligning = true;
  int left = 0;
  int top = 0;
  int right = ClientWidth();
  int bottom = ClientHeight();
  const auto place = [&](TAlign align, auto&& bounds) {
    // Children with the same alignment are placed in FControls order, the earliest nearest the
    // edge. Hidden ones take no space.
    for (TControl* child : FControls)
      if (child->FAlign == align && child->FVisible) bounds(child);
  };
  place(alTop, [&](TControl* c) {
    c->SetBounds(left, top, right - left, c->Height());
    top += c->Height();
  });
  place(alBottom, [&](TControl* c) {
    // The edge moves before the child is placed, because SetBounds takes the top-left corner; the
    // right side works the same way.
    bottom -= c->Height();
    c->SetBounds(left, bottom, right - left, c->Height());
  });
  place(alLeft, [&](TControl* c) {
    c->SetBounds(left, top, c->Width(), bottom - top);
    left += c->Width();
  });
  place(alRight, [&](TControl* c) {
    right -= c->Width();
    c->SetBounds(right, top, c->Width(), bottom - top);
  });
  // Client children all get the same rectangle. If the edges have used up the area, SetBounds
  // turns the negative size into 0.
  place(alClient, [&](TControl* c) { c->SetBounds(left, top, right - left, bottom - top); });
  FAligning = false;
}

// ---- the mouse ----

namespace {
TMouse MouseObject;
}
TMouse* Mouse = &MouseObject;

TPoint TMouse::CursorPos() const {
  const QPoint p = QCursor::pos();
  return {p.x(), p.y()};
}

// ---- the native side ----

namespace detail {

QColor ToQColor(TColor Color) {
  if (Color == clNone) return Qt::transparent;
  // A top byte of 0xFF marks a system colour, looked up in the current application palette on each
  // call. One not listed below falls back to the window background.
  if ((static_cast<std::uint32_t>(Color) & 0xFF000000u) == 0xFF000000u) {
    const QPalette palette = QApplication::palette();
    switch (Color) {
      case clBtnShadow:
        return palette.color(QPalette::Dark);
      case clBtnHighlight:
        return palette.color(QPalette::Light);
      case clWindow:
        return palette.color(QPalette::Base);
      case clWindowText:
        return palette.color(QPalette::WindowText);
      case clActiveCaption:
        return palette.color(QPalette::Highlight);
      case clCaptionText:
        return palette.color(QPalette::HighlightedText);
      default:
        return palette.color(QPalette::Window);
    }
  }
  const auto c = static_cast<std::uint32_t>(Color);
  // Red is in the low byte and blue in the third: 0x0000FF gives (255, 0, 0).
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                static_cast<int>((c >> 16) & 0xFF));
}

QImage ToQImage(const TGraphic& Picture, TColor Transparent) {
  QImage image(Picture.Width(), Picture.Height(), QImage::Format_ARGB32);
  for (int y = 0; y < Picture.Height(); ++y) {
    for (int x = 0; x < Picture.Width(); ++x) {
      const TColor c = Picture.Pixel(x, y);
      // Transparent is compared with the raw pixel value, before any palette lookup. The value 0
      // has zero alpha, so such pixels do not show.
      image.setPixel(x, y, c == clNone || c == Transparent ? 0u : ToQColor(c).rgba());
    }
  }
  return image;
}

TShiftState ShiftStateOf(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons) {
  TShiftState shift;
  if (Modifiers & Qt::ShiftModifier) shift.Include(ssShift);
  if (Modifiers & Qt::AltModifier) shift.Include(ssAlt);
  if (Modifiers & Qt::ControlModifier) shift.Include(ssCtrl);
  if (Buttons & Qt::LeftButton) shift.Include(ssLeft);
  if (Buttons & Qt::RightButton) shift.Include(ssRight);
  if (Buttons & Qt::MiddleButton) shift.Include(ssMiddle);
  return shift;
}

// Returns false for other buttons and leaves Result as it was, so callers must check the return
// value before using it.
bool MouseButtonOf(Qt::MouseButton Button, TMouseButton& Result) {
  switch (Button) {
    case Qt::LeftButton:
      Result = mbLeft;
      return true;
    case Qt::RightButton:
      Result = mbRight;
      return true;
    case Qt::MiddleButton:
      Result = mbMiddle;
      return true;
    default:
      return false;
  }
}

}  // namespace detail
}  // namespace vcl
