/*
 * Implements top-level forms on Qt: a window widget with a client widget inside it that holds the
 * controls. Size and position changes, whether from code, the user or the window manager, meet in
 * WindowMovedOrResized, which updates the stored bounds, lays out the client area and raises
 * OnResize when the window's size really changed. Three rectangles must be kept apart: the form's
 * bounds include the window manager's frame, the Qt window excludes it, and the client area also
 * excludes the frame a sizeable tool window draws itself. Closing goes through WM_CLOSE to Close,
 * and a modal form is closed by its result, which ends the event loop ShowModal runs.
 */
#include "platform/vcl/forms.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "platform/vcl/application.h"
#include "platform/vcl/qt_bridge.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/sysutils.h"

namespace vcl {

// The widgets' way into the form's private side.
struct FormAccess {
  static void WindowMovedOrResized(TCustomForm& Form) { Form.WindowMovedOrResized(); }
  static TFormBorderStyle Style(const TCustomForm& Form) { return Form.FBorderStyle; }
};

namespace {

// The sizeable tool window's own non-client area.
constexpr int kFrame = 4;
// Measured from the window's top edge, so it includes kFrame: the client area starts at y = 19,
// not 23.
constexpr int kCaption = 19;
// Within this distance of a corner, a press on the frame sizes both ways.
constexpr int kCorner = 16;

bool DrawsOwnFrame(TFormBorderStyle Style) {
  return Style == bsSizeToolWin;
}

// A function-local static is built on first use, so the hook can be set at any point of start-up.
// Callers test it for emptiness before calling.
std::function<void(QWidget&)>& FormShowingHook() {
  static std::function<void(QWidget&)> hook;
  return hook;
}

std::function<void(QWidget&)>& FormPlacedHook() {
  static std::function<void(QWidget&)> hook;
  return hook;
}

// Holds each form from its constructor to its destructor; FormOfHandle searches it.
std::vector<TCustomForm*>& LiveForms() {
  static std::vector<TCustomForm*> forms;
  return forms;
}

// Walks the whole control tree depth first in Controls order. Visit can't stop the walk, so
// callers that want the first match must remember that they have one.
void ForEachButton(const TWinControl& Parent, const std::function<void(TButton&)>& Visit) {
  for (int i = 0; i < Parent.ControlCount(); ++i) {
    TControl* child = Parent.Controls(i);
    if (auto* button = dynamic_cast<TButton*>(child)) Visit(*button);
    if (auto* win = dynamic_cast<TWinControl*>(child)) ForEachButton(*win, Visit);
  }
}

// Qt's isVisible and isEnabled take the ancestors into account, so a button on a hidden or
// disabled panel doesn't count.
bool Usable(const TButton& Button) {
  const QWidget* w = detail::WidgetOf(&Button);
  return w && w->isVisible() && w->isEnabled();
}

// The form's top-level window. It draws the frame of a sizeable tool window and lets
// the user size the window by it.
class FormWindow final : public QWidget {
 public:
  // Without tracking, Qt sends moves only while a button is held, and the cursor would not change
  // over the frame.
  FormWindow() { setMouseTracking(true); }
  detail::ControlPeer* peer = nullptr;

 protected:
  // Null before the peer is attached and after the form's destructor has cleared the peer's
  // control.
  TCustomForm* Form() const {
    return peer && peer->control ? static_cast<TCustomForm*>(peer->control) : nullptr;
  }
  bool OwnFrame() const { return Form() && DrawsOwnFrame(FormAccess::Style(*Form())); }

  void resizeEvent(QResizeEvent*) override {
    if (TCustomForm* form = Form()) FormAccess::WindowMovedOrResized(*form);
  }
  void moveEvent(QMoveEvent*) override {
    if (TCustomForm* form = Form()) FormAccess::WindowMovedOrResized(*form);
  }
  // The window manager's frame is known once the window is mapped and activated.
  void showEvent(QShowEvent*) override {
    if (TCustomForm* form = Form()) FormAccess::WindowMovedOrResized(*form);
  }
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::ActivationChange)
      if (TCustomForm* form = Form()) FormAccess::WindowMovedOrResized(*form);
    QWidget::changeEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    // The form decides: WM_CLOSE runs its Close.
    e->ignore();
    if (TCustomForm* form = Form()) DispatchGuarded([&] { form->Perform(WM_CLOSE, 0, 0); });
  }

  // Gives Enter and Escape their dialog meaning; Qt hands the window those key presses the focused
  // child left unhandled.
  void keyPressEvent(QKeyEvent* e) override {
    TCustomForm* form = Form();
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    const bool escape = e->key() == Qt::Key_Escape;
    if (!form || (!enter && !escape)) return QWidget::keyPressEvent(e);
    TButton* target = nullptr;
    ForEachButton(*form, [&](TButton& button) {
      if (!Usable(button)) return;
      // The focused button wins for Enter wherever it comes in the walk: it replaces a default
      // button found earlier, and a default button found later no longer gets in. Otherwise the
      // first default or cancel button is taken.
      if (enter && focusWidget() == detail::WidgetOf(&button)) target = &button;
      if (!target && ((enter && button.Default()) || (escape && button.Cancel()))) target = &button;
    });
    if (!target) return QWidget::keyPressEvent(e);
    static_cast<QAbstractButton*>(detail::WidgetOf(target))->click();
  }

  void paintEvent(QPaintEvent*) override {
    if (!OwnFrame()) return;
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, detail::ToQColor(clBtnFace));
    p.setPen(detail::ToQColor(clBtnHighlight));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(detail::ToQColor(clBtnShadow));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    // With the constants above the band is 14 pixels high, from y = 4 to 17, which leaves one row
    // of face colour above the client area. The caption's font is then 11 pixels.
    const QRect band(kFrame, kFrame, width() - 2 * kFrame, kCaption - kFrame - 1);
    p.fillRect(band, detail::ToQColor(clActiveCaption));
    p.setPen(detail::ToQColor(clCaptionText));
    const QString caption = QString::fromStdString(Form()->Caption());
    // A blank caption draws nothing; skipping it keeps the font machinery (about 3 MiB
    // of fonts, shaping and caches) out of a window that shows no text.
    if (!caption.trimmed().isEmpty()) {
      QFont font = p.font();
      font.setPixelSize(band.height() - 3);
      p.setFont(font);
      p.drawText(band.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, caption);
    }
    if (HasCloseBox()) {
      const QRect box = CloseBox();
      p.drawLine(box.topLeft(), box.bottomRight());
      p.drawLine(box.topRight(), box.bottomLeft());
    }
  }

  void mousePressEvent(QMouseEvent* e) override {
    if (!OwnFrame() || e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    const QPoint at = e->position().toPoint();
    // Tested before the caption, or a press on the box would start moving the window. The box is
    // grown by two pixels on each side to make it easier to hit.
    if (HasCloseBox() && CloseBox().adjusted(-2, -2, 2, 2).contains(at)) {
      // Only arms the box; the release decides whether the window closes.
      closing_ = true;
      return;
    }
    const Qt::Edges edges = EdgesAt(at);
    // Below the caption and off the edges there is nothing to drag.
    if (!edges && at.y() >= kCaption) return QWidget::mousePressEvent(e);
    QWindow* window = windowHandle();
    const bool system =
        window && (edges ? window->startSystemResize(edges) : window->startSystemMove());
    if (system) return;
    // No window manager to do it: follow the pointer ourselves.
    dragEdges_ = edges;
    dragging_ = true;
    // Each move is worked out from the pointer and geometry at the press, not from the previous
    // move, so clamping at the minimum size builds up no drift.
    dragStart_ = e->globalPosition().toPoint();
    dragGeometry_ = geometry();
  }

  void mouseMoveEvent(QMouseEvent* e) override {
    if (!dragging_) {
      if (OwnFrame()) setCursor(CursorFor(EdgesAt(e->position().toPoint())));
      return QWidget::mouseMoveEvent(e);
    }
    const QPoint d = e->globalPosition().toPoint() - dragStart_;
    QRect r = dragGeometry_;
    // The window can't shrink below its own frame, 8 by 23 pixels, even without constraints.
    const int minWidth = std::max(2 * kFrame, Form() ? Form()->Constraints().MinWidth : 0);
    const int minHeight = std::max(kCaption + kFrame, Form() ? Form()->Constraints().MinHeight : 0);
    // No edges means the caption was pressed, so the window moves at its present size.
    if (!dragEdges_) r.translate(d);
    // The opposite edge stays put. With left 100, right 299 and a minimum width of 150, dragging
    // by 80 would give 180 but stops at 299 + 1 - 150 = 150.
    if (dragEdges_ & Qt::LeftEdge) r.setLeft(std::min(r.left() + d.x(), r.right() + 1 - minWidth));
    if (dragEdges_ & Qt::RightEdge)
      r.setRight(std::max(r.right() + d.x(), r.left() + minWidth - 1));
    if (dragEdges_ & Qt::TopEdge) r.setTop(std::min(r.top() + d.y(), r.bottom() + 1 - minHeight));
    if (dragEdges_ & Qt::BottomEdge)
      r.setBottom(std::max(r.bottom() + d.y(), r.top() + minHeight - 1));
    // Going through the form's SetBounds keeps stored bounds, layout and OnResize in step with the
    // drag.
    if (TCustomForm* form = Form()) form->SetBounds(r.x(), r.y(), r.width(), r.height());
  }

  void mouseReleaseEvent(QMouseEvent* e) override {
    dragging_ = false;
    if (closing_) {
      closing_ = false;
      // Letting go elsewhere cancels the close. close() leads to closeEvent, so the form still has
      // its say.
      if (CloseBox().adjusted(-2, -2, 2, 2).contains(e->position().toPoint())) close();
      return;
    }
    QWidget::mouseReleaseEvent(e);
  }

 private:
  bool HasCloseBox() const { return Form() && Form()->BorderIcons().Contains(biSystemMenu); }
  // An 8-pixel square (19 - 4 - 7) starting at y = 7; in a window 200 wide it starts at x = 185.
  QRect CloseBox() const {
    const int size = kCaption - kFrame - 7;
    return QRect(width() - kFrame - 3 - size, kFrame + 3, size, size);
  }

  // Finds the edges a point would drag; none for a window whose frame isn't drawn here. In a 300
  // by 200 window (2, 100) gives the left edge alone, while (2, 10) also gives the top, being
  // within kCorner of it.
  Qt::Edges EdgesAt(QPoint p) const {
    if (!OwnFrame()) return {};
    Qt::Edges edges;
    const bool left = p.x() < kFrame, right = p.x() >= width() - kFrame;
    const bool top = p.y() < kFrame, bottom = p.y() >= height() - kFrame;
    if (left) edges |= Qt::LeftEdge;
    if (right) edges |= Qt::RightEdge;
    if (top) edges |= Qt::TopEdge;
    if (bottom) edges |= Qt::BottomEdge;
    if (left || right) {
      if (p.y() < kCorner) edges |= Qt::TopEdge;
      if (p.y() >= height() - kCorner) edges |= Qt::BottomEdge;
    }
    if (top || bottom) {
      if (p.x() < kCorner) edges |= Qt::LeftEdge;
      if (p.x() >= width() - kCorner) edges |= Qt::RightEdge;
    }
    return edges;
  }

  static Qt::CursorShape CursorFor(Qt::Edges edges) {
    const bool h = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool v = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (h && v) {
      const bool main = (edges & Qt::LeftEdge) == bool(edges & Qt::TopEdge);
      return main ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    if (h) return Qt::SizeHorCursor;
    if (v) return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
  }

  bool dragging_ = false;
  bool closing_ = false;
  Qt::Edges dragEdges_;
  QPoint dragStart_;
  QRect dragGeometry_;
};

// The client area: the controls' parent; its painting raises OnPaint.
class FormClient final : public QWidget {
 public:
  // Lets Qt fill the background with the palette colour that ColorChanged sets, before OnPaint
  // draws over it.
  explicit FormClient(QWidget* parent) : QWidget(parent) { setAutoFillBackground(true); }
  detail::ControlPeer* peer = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (peer && peer->control)
      DispatchGuarded([&] { static_cast<TCustomForm*>(peer->control)->Paint(); });
  }
};

// The client is the window's Qt child, so Qt deletes it along with the window. Until the peer
// pointers are set, both widgets ignore their events.
std::unique_ptr<detail::ControlPeer> MakeFormPeer(TCustomForm* Form) {
  auto* window = new FormWindow;
  auto* client = new FormClient(window);
  auto peer = std::make_unique<detail::ControlPeer>(Form, window, client);
  window->peer = peer.get();
  client->peer = peer.get();
  return peer;
}

// What the form's own drawing adds around the client area.
QMargins NonClient(TFormBorderStyle Style) {
  return DrawsOwnFrame(Style) ? QMargins(kFrame, kCaption, kFrame, kFrame) : QMargins();
}

// What the window manager adds around the window: known once it is mapped, and kept
// while it is hidden (Qt forgets it then).
QMargins WindowFrame(detail::ControlPeer& Peer) {
  const QWidget& window = *Peer.widget;
  if (window.isVisible()) {
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
                           frame.right() - inner.right(), frame.bottom() - inner.bottom());
    // All-zero margins may just mean the frame isn't known yet, so they don't replace a known one.
    // ApplyWindowFlags clears the stored value when the frame may change.
    if (!margins.isNull()) Peer.windowFrame = margins;
  }
  return Peer.windowFrame;
}

}  // namespace

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner, MakeFormPeer(this), 320, 240) {
  // Controls start out visible; a form must stay hidden until it is shown, and ShowModal refuses a
  // visible one.
  SetVisible(false);
  LiveForms().push_back(this);
  ApplyWindowFlags();
  ColorChanged();
  LayoutClient();
}

TCustomForm::~TCustomForm() {
  // From here on the window's events no longer reach the form.
  Peer().control = nullptr;
  // Off the list first, so FormOfHandle can't return a form that is going away.
  std::erase(LiveForms(), this);
  if (Application) Application->FormDestroyed(this);
  if (Peer().modalLoop) Peer().modalLoop->quit();
  if (QWidget* w = Peer().widget) w->hide();
  // Done here, while the form's own members still exist, rather than left to a base destructor.
  DestroyComponents();
}

// Keeps the client size and lets the outer size change. A 200 by 100 client area going from bsNone
// to bsSizeToolWin gives bounds of 208 by 123. The client size must be read before the style
// changes.
void TCustomForm::SetBorderStyle(TFormBorderStyle Value) {
  if (Value == FBorderStyle) return;
  const int clientWidth = ClientWidth();
  const int clientHeight = ClientHeight();
  FBorderStyle = Value;
  ApplyWindowFlags();
  SetClientSize(clientWidth, clientHeight);
}

void TCustomForm::SetBorderIcons(TBorderIcons Value) {
  FBorderIcons = Value;
  ApplyWindowFlags();
}

void TCustomForm::SetFormStyle(TFormStyle Value) {
  if (Value == FFormStyle) return;
  FFormStyle = Value;
  ApplyWindowFlags();
}

void TCustomForm::ApplyWindowFlags() {
  QWidget* w = Peer().widget;
  Qt::WindowFlags flags = Qt::Window;
  const bool system = FBorderIcons.Contains(biSystemMenu);
  // CustomizeWindowHint switches off Qt's default decorations, so the window asks only for the
  // buttons named here.
  const Qt::WindowFlags titled =
      Qt::CustomizeWindowHint | Qt::WindowTitleHint |
      (system ? Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint : Qt::WindowFlags());
  switch (FBorderStyle) {
    case bsNone:
    // Frameless for the window manager too, because FormWindow paints this style's frame and
    // handles its sizing.
    case bsSizeToolWin:
      flags = Qt::Window | Qt::FramelessWindowHint;
      break;
    case bsToolWindow:
      flags = Qt::Tool | titled;
      break;
    case bsDialog:
      flags = Qt::Dialog | titled;
      break;
    case bsSingle:
    case bsSizeable:
      flags = Qt::Window | titled;
      // Minimize and maximize need biSystemMenu as well as their own icon.
      if (system && FBorderIcons.Contains(biMinimize)) flags |= Qt::WindowMinimizeButtonHint;
      if (system && FBorderIcons.Contains(biMaximize)) flags |= Qt::WindowMaximizeButtonHint;
      break;
  }
  if (FFormStyle == fsStayOnTop) flags |= Qt::WindowStaysOnTopHint;
  // setWindowFlags hides a visible window, so the state is noted first and the window shown again
  // afterwards.
  const bool shown = w->isVisible();
  Peer().windowFrame = QMargins();
  w->setWindowFlags(flags);
  if (shown) w->show();
  w->update();
}

void TCustomForm::CaptionChanged() {
  Peer().widget->setWindowTitle(QString::fromStdString(Caption()));
  // A self-drawn caption needs a repaint; setting the title alone doesn't cause one.
  Peer().widget->update();
}

void TCustomForm::ColorChanged() {
  // Only the client area takes the form's colour; the self-drawn frame has fixed system colours.
  QWidget* client = Peer().container;
  QPalette palette = client->palette();
  palette.setColor(QPalette::Window, detail::ToQColor(Color()));
  client->setPalette(palette);
}

int TCustomForm::ClientWidth() const {
  return Peer().container->width();
}
int TCustomForm::ClientHeight() const {
  return Peer().container->height();
}

void TCustomForm::SetClientSize(int AWidth, int AHeight) {
  // Both layers count: the form's own frame and the window manager's, the latter zero while it
  // isn't known.
  const QMargins extra = NonClient(FBorderStyle) + WindowFrame(Peer());
  SetBounds(Left(), Top(), AWidth + extra.left() + extra.right(),
            AHeight + extra.top() + extra.bottom());
}

// Takes outer bounds, window manager's frame included, and converts them for Qt. With a frame of 4
// left, right and bottom and 24 on top, (100, 100, 300, 200) becomes a window of 292 by 172 at
// (104, 124). Sizes below the constraints or the frame itself are raised first.
void TCustomForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  QWidget* w = Peer().widget;
  const QMargins frame = WindowFrame(Peer());
  AWidth = std::max({AWidth, frame.left() + frame.right(), FConstraints.MinWidth});
  AHeight = std::max({AHeight, frame.top() + frame.bottom(), FConstraints.MinHeight});
  BoundsChanged(ALeft, ATop, AWidth, AHeight);
  const QSize inner(AWidth - frame.left() - frame.right(), AHeight - frame.top() - frame.bottom());
  const bool fixed =
      FBorderStyle == bsSingle || FBorderStyle == bsDialog || FBorderStyle == bsToolWindow;
  const QSize smallest(std::max(FConstraints.MinWidth - frame.left() - frame.right(), 0),
                       std::max(FConstraints.MinHeight - frame.top() - frame.bottom(), 0));
  // Equal minimum and maximum sizes stop the user from sizing the fixed styles.
  w->setMinimumSize(fixed ? inner : smallest);
  w->setMaximumSize(fixed ? inner : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  w->setGeometry(QRect(QPoint(ALeft + frame.left(), ATop + frame.top()), inner));
  if (w->isVisible() && FormPlacedHook()) FormPlacedHook()(*w);
  // A hidden widget gets its move and resize events only when shown, so layout and OnResize are
  // run from here. If the events have already come, the size check there prevents a second
  // OnResize.
  WindowMovedOrResized();
}

void TCustomForm::SetConstraints(TSizeConstraints Value) {
  if (Value == FConstraints) return;
  FConstraints = Value;
  // Growing the window now could run OnResize inside the caller (often OnResize
  // itself): the new size follows from the event loop instead.
  QTimer::singleShot(0, Peer().widget, [this] { SetBounds(Left(), Top(), Width(), Height()); });
}

void TCustomForm::WindowMovedOrResized() {
  const QWidget* w = Peer().widget;
  const QMargins frame = WindowFrame(Peer());
  const QRect outer = w->geometry().marginsAdded(frame);
  BoundsChanged(outer.x(), outer.y(), outer.width(), outer.height());
  // The client area must have its new size before Realign places the children by it, and OnResize
  // then finds them in place.
  LayoutClient();
  // A frame the window manager adds changes Width but not the window: no resize then.
  if (w->width() == FNotifiedWidth && w->height() == FNotifiedHeight) return;
  Realign();
  DispatchGuarded([&] { Resize(); });
}

void TCustomForm::LayoutClient() {
  QWidget* w = Peer().widget;
  const QRect inner = QRect(QPoint(0, 0), w->size()).marginsRemoved(NonClient(FBorderStyle));
  // A window smaller than its own frame gives a negative size here, which becomes zero.
  Peer().container->setGeometry(inner.x(), inner.y(), std::max(inner.width(), 0),
                                std::max(inner.height(), 0));
}

void TCustomForm::Resize() {
  // Recorded before the handler runs, so a handler that sets the same size again doesn't call
  // itself without end.
  FNotifiedWidth = Peer().widget->width();
  FNotifiedHeight = Peer().widget->height();
  // Without a handler FResizePending stays as it is, so a pending OnResize can still be raised
  // when the form is shown.
  if (!FOnResize) return;
  FResizePending = false;
  FOnResize(this);
}

void TCustomForm::Paint() {
  if (FOnPaint) FOnPaint(this);
}

void TCustomForm::DoCreate() {
  DispatchGuarded([&] {
    if (FOnCreate) FOnCreate(this);
  });
}

// Showing runs in a fixed order: pending resize, centring, OnShow, then the window itself. A form
// already showing is just raised and activated.
void TCustomForm::SetVisible(bool Value) {
  QWidget* w = Peer().widget;
  if (!Value) {
    TWinControl::SetVisible(false);
    w->hide();
    return;
  }
  if (!Visible() || !w->isVisible()) {
    // The window takes its size before it first appears.
    if (FResizePending) DispatchGuarded([&] { Resize(); });
    if (FPosition == poScreenCenter) {
      if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Centres on the whole primary screen: a 320 by 240 form on 1920 by 1080 goes to (800,
        // 420).
        SetBounds(area.x() + (area.width() - Width()) / 2,
                  area.y() + (area.height() - Height()) / 2, Width(), Height());
      }
    }
    // Runs while Visible is still false. It isn't guarded here, so an exception reaches the caller
    // and the window stays hidden.
    if (FOnShow) FOnShow(this);
    TWinControl::SetVisible(true);
    if (FormShowingHook()) FormShowingHook()(*w);
    w->show();
    if (FormPlacedHook()) FormPlacedHook()(*w);
  }
  w->raise();
  w->activateWindow();
}

void TCustomForm::Show() {
  SetVisible(true);
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  if (FOnCloseQuery) FOnCloseQuery(this, canClose);
  return canClose;
}

// A modal form only gets a result here; ShowModal asks CloseQuery afterwards, so the question
// isn't put twice. Closing the main form ends the application, and other forms are hidden, not
// freed.
void TCustomForm::Close() {
  if (Modal()) {
    SetModalResult(mrCancel);
    return;
  }
  if (!CloseQuery()) return;
  if (Application && Application->MainForm() == this)
    Application->Terminate();
  else
    Hide();
}

void TCustomForm::SetModalResult(TModalResult Value) {
  FModalResult = Value;
  // mrNone doesn't end the loop. A result set before the loop exists, as in OnShow, is found by
  // ShowModal before it starts waiting.
  if (Value != mrNone && Peer().modalLoop) Peer().modalLoop->quit();
}

TModalResult TCustomForm::ShowModal() {
  if (Visible() || Modal()) throw EInvalidOperation("Cannot make a visible window modal");
  QWidget* w = Peer().widget;
  w->setWindowModality(Qt::ApplicationModal);
  // Keep the dialog above the main window, which may stay on top.
  const TCustomForm* main = Application ? Application->MainForm() : nullptr;
  if (main && main != this && detail::WidgetOf(main)->isVisible()) {
    // winId makes Qt create the native window; before that windowHandle may be null.
    w->winId();
    w->windowHandle()->setTransientParent(detail::WidgetOf(main)->windowHandle());
  }
  FModalResult = mrNone;
  ++FModalLevel;
  // Undoes the modal state on every way out, including an exception from OnShow.
  struct Restore {
    TCustomForm& form;
    ~Restore() {
      --form.FModalLevel;
      form.Peer().modalLoop = nullptr;
      form.Hide();
      QWidget* window = form.Peer().widget;
      window->setWindowModality(Qt::NonModal);
      if (window->windowHandle()) window->windowHandle()->setTransientParent(nullptr);
    }
  } restore{*this};
  Show();
  QEventLoop loop;
  Peer().modalLoop = &loop;
  for (;;) {
    if (FModalResult == mrNone && !(Application && Application->Terminated()))
      detail::ExecLoop(loop);
    // Termination closes the dialog without asking CloseQuery, so a handler can't hold up the
    // application's end.
    if (Application && Application->Terminated()) {
      FModalResult = mrCancel;
      break;
    }
    if (FModalResult == mrNone) continue;
    bool canClose = true;
    DispatchGuarded([&] { canClose = CloseQuery(); });
    if (canClose) break;
    // The close was refused: forget the result and wait for another.
    FModalResult = mrNone;
  }
  return FModalResult;
}

void TCustomForm::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_CLOSE:
      Close();
      Message.Result = 0;
      break;
    case WM_QUERYENDSESSION: {
      // A close query that raises shows its error and refuses the session's end; the
      // error never reaches the sender.
      bool canClose = false;
      DispatchGuarded([&] { canClose = CloseQuery(); });
      Message.Result = canClose ? 1 : 0;
      break;
    }
    default:
      TWinControl::WndProc(Message);
  }
}

// The search starts with Control itself, so a form gives itself. Null, or a control with no form
// above it, gives null.
TCustomForm* GetParentForm(const TControl* Control) {
  for (const TControl* c = Control; c; c = c->Parent())
    if (auto* form = dynamic_cast<const TCustomForm*>(c)) return const_cast<TCustomForm*>(form);
  return nullptr;
}

namespace {
TScreen ScreenObject;
}
TScreen* Screen = &ScreenObject;

// The full width of the primary screen, or 0 when there is no screen.
int TScreen::Width() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().width() : 0;
}

int TScreen::Height() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().height() : 0;
}

// An empty function switches the hook off.
void detail::SetFormShowingHook(std::function<void(QWidget&)> Hook) {
  FormShowingHook() = std::move(Hook);
}

void detail::SetFormPlacedHook(std::function<void(QWidget&)> Hook) {
  FormPlacedHook() = std::move(Hook);
}

TCustomForm* detail::FormOfHandle(HWND Wnd) {
  // HandleAllocated is asked first because Handle would create a handle, and a mere lookup must
  // not make one for each form.
  for (TCustomForm* form : LiveForms())
    if (form->HandleAllocated() && form->Handle() == Wnd) return form;
  return nullptr;
}

}  // namespace vcl
