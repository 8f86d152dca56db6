// Forms: outer and client geometry, the own frame of a sizeable tool window, closing,
// the window procedure, modal showing and the message flow inside modal loops.
#include <QMouseEvent>
#include <QPushButton>

#include "platform/vcl/extctrls.h"
#include "platform/vcl/qt_bridge.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/sysutils.h"
#include "vcl_fixture.h"

namespace vcl::test {
namespace {

class ToolWindowTest : public VclTest {
 protected:
  void SetUp() override {
    VclTest::SetUp();
    form.SetBorderStyle(bsSizeToolWin);
    form.SetFormStyle(fsStayOnTop);
    form.SetBounds(120, 91, 544, 379);
    form.SetOnResize([this](TObject*) { ++resizes; });
  }
  TForm form{nullptr};
  int resizes = 0;
};

TEST_F(ToolWindowTest, OuterBoundsAddAFourPixelFrameAndNineteenPixelCaption) {
  const struct {
    // The width loses 4 pixels on each side; the height loses the 19 pixel caption band on top and
    // 4 pixels at the bottom, 23 in all. At 8 by 23 nothing is left for the client.
    int width, height, clientWidth, clientHeight;
  } cases[] = {{544, 379, 536, 356}, {8, 23, 0, 0}, {300, 100, 292, 77}};
  for (const auto& c : cases) {
    form.SetBounds(10, 20, c.width, c.height);
    EXPECT_EQ(form.ClientWidth(), c.clientWidth);
    EXPECT_EQ(form.ClientHeight(), c.clientHeight);
    EXPECT_EQ((form.Width() - form.ClientWidth()) / 2, 4);  // B
    EXPECT_EQ(form.Height() - form.ClientHeight(), 23);     // V
  }
  form.SetClientWidth(100);
  form.SetClientHeight(50);
  // TRect holds right and bottom, not sizes: client 100 by 50 plus the frame is 108 by 73, which
  // from (10, 20) ends at (118, 93).
  EXPECT_EQ(form.BoundsRect(), (TRect{10, 20, 118, 93}));
  EXPECT_EQ(detail::ContainerOf(&form)->geometry(), QRect(4, 19, 100, 50));

  form.Show();
  QWidget* window = detail::WidgetOf(&form);
  EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  // The frame is part of the widget itself, so the window's geometry equals the form's outer
  // bounds.
  EXPECT_EQ(window->geometry(), QRect(10, 20, 108, 73));
}

TEST_F(ToolWindowTest, SizeChangesRunOnResizeAtOnceMovesDoNot) {
  resizes = 0;
  form.SetLeft(200);
  form.SetTop(5);
  EXPECT_EQ(resizes, 0);
  form.SetWidth(400);
  EXPECT_EQ(resizes, 1);
  form.SetClientHeight(200);
  EXPECT_EQ(resizes, 2);
  form.SetBounds(form.Left(), form.Top(), form.Width(), form.Height());
  EXPECT_EQ(resizes, 2);
}

TEST_F(VclTest, FirstShowingRunsOnResizeWhenNoSizeChangeHasYet) {
  TForm form(nullptr);
  // These bounds are set before there is a handler, so the first Show has to report the size;
  // showing the form again does not.
  form.SetBounds(0, 0, 200, 100);
  int resizes = 0;
  form.SetOnResize([&](TObject*) { ++resizes; });
  form.Show();
  EXPECT_EQ(resizes, 1);
  form.Hide();
  form.Show();
  EXPECT_EQ(resizes, 1);
}

TEST_F(ToolWindowTest, DraggingTheFrameResizesWhenNoWindowManagerDoes) {
  if (QGuiApplication::platformName() != "offscreen")
    GTEST_SKIP() << "a window manager may take the drag over";
  form.Show();
  QWidget* window = detail::WidgetOf(&form);
  // The point is mapped through the window's current place. After a drag of the left edge or the
  // caption band the window has moved, so the release maps to another screen point than the move
  // did; the expected bounds hold only if the release does not drag further.
  const auto send = [window](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, window->mapToGlobal(at), Qt::LeftButton, buttons, {});
    QApplication::sendEvent(window, &e);
  };
  const struct {
    // The drags build on each other, and press points are relative to the window as the last one
    // left it. The first presses at x 542, inside the right 4 pixels of 544, and gives 544 + 30 =
    // 574; its 9 pixels downwards count for nothing. Dragging the left edge changes place and
    // width: 120 - 20 = 100 and 574 + 20 = 594.
    const char* edge;
    QPoint press;
    QPoint move;
    QRect bounds;  // left, top, width, height afterwards
  } cases[] = {
      {"right", {542, 200}, {30, 9}, {120, 91, 574, 379}},
      {"bottom", {300, 377}, {5, -40}, {120, 91, 574, 339}},
      {"left", {1, 200}, {-20, 0}, {100, 91, 594, 339}},
      {"bottom-right corner", {592, 337}, {-74, 10}, {100, 91, 520, 349}},
      {"caption band", {200, 10}, {15, 25}, {115, 116, 520, 349}},
  };
  for (const auto& c : cases) {
    resizes = 0;
    // Compared with the size before the drag: only the caption band case keeps it, and a plain
    // move must not run OnResize.
    const bool moves = c.bounds.size() == QSize(form.Width(), form.Height());
    send(QEvent::MouseButtonPress, c.press, Qt::LeftButton);
    send(QEvent::MouseMove, c.press + c.move, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, c.press + c.move, Qt::NoButton);
    EXPECT_EQ(QRect(form.Left(), form.Top(), form.Width(), form.Height()), c.bounds) << c.edge;
    EXPECT_EQ(resizes, moves ? 0 : 1) << c.edge;
  }
}

// A form whose window procedure sees the messages sent to its handle.
class HotKeyForm : public TForm {
 public:
  using TForm::TForm;
  WPARAM hotKey = 0;

 protected:
  void WndProc(TMessage& Message) override {
    // A hot key message ends here; anything else goes on to TForm, whose handling of WM_CLOSE and
    // WM_QUERYENDSESSION the test needs.
    if (Message.Msg == WM_HOTKEY)
      hotKey = Message.WParam;
    else
      TForm::WndProc(Message);
  }
};

TEST_F(VclTest, HandleMessagesReachTheFormsWindowProcedure) {
  HotKeyForm form(nullptr);
  bool allow = false;
  int queries = 0;
  form.SetOnCloseQuery([&](TObject*, bool& CanClose) {
    ++queries;
    CanClose = allow;
  });
  form.Show();
  PostMessage(form.Handle(), WM_HOTKEY, 3, 0);
  // A posted message waits in the queue, so the event loop has to run before the form sees it.
  ASSERT_TRUE(WaitFor([&] { return form.hotKey == 3; }));
  EXPECT_EQ(detail::FormOfHandle(form.Handle()), &form);

  EXPECT_EQ(SendMessage(form.Handle(), WM_QUERYENDSESSION, 0, 0), 0);
  SendMessage(form.Handle(), WM_CLOSE, 0, 0);
  detail::WidgetOf(&form)->close();  // the close box
  EXPECT_TRUE(form.Visible());
  allow = true;
  EXPECT_EQ(SendMessage(form.Handle(), WM_QUERYENDSESSION, 0, 0), 1);
  form.Close();
  EXPECT_FALSE(form.Visible());
  // Each of the five attempts asks once: two WM_QUERYENDSESSION messages, WM_CLOSE, the widget's
  // close and Close.
  EXPECT_EQ(queries, 5);
}

// The options dialog's shape: OK (default, mrOk), Cancel (cancel, mrCancel), a button
// without result and a check box.
class DialogTest : public VclTest {
 protected:
  void SetUp() override {
    VclTest::SetUp();
    dialog.SetBorderStyle(bsDialog);
    dialog.SetPosition(poScreenCenter);
    dialog.SetClientWidth(313);
    dialog.SetClientHeight(214);
    const auto place = [this](TButton* b, const char* caption, TModalResult result) {
      b->SetParent(&dialog);
      b->SetCaption(caption);
      b->SetModalResult(result);
      // ModalResult is stored as the handler sees it, which shows that a button assigns its result
      // before its OnClick runs.
      b->SetOnClick([this, b](TObject*) {
        clicked.push_back({b->Caption(), dialog.ModalResult()});
      });
    };
    place(ok, "OK", mrOk);
    place(cancel, "Cancel", mrCancel);
    place(save, "Save", mrNone);
    ok->SetDefault(true);
    cancel->SetCancel(true);
    box->SetParent(&dialog);
  }
  static void Click(TControl* c) { static_cast<QPushButton*>(detail::WidgetOf(c))->click(); }
  // Shows the dialog modally and runs Act inside its loop.
  TModalResult ShowModalAnd(std::function<void()> Act) {
    // ShowModal does not return until the dialog closes, so a timer has to start the action from
    // inside its loop. The handler switches the timer off first, because the loop may go on after
    // the action and another tick would repeat it.
    auto* timer = new TTimer(&dialog);
    timer->SetInterval(1);
    timer->SetOnTimer([timer, act = std::move(Act)](TObject*) {
      timer->SetEnabled(false);
      act();
    });
    const TModalResult result = dialog.ShowModal();
    delete timer;
    return result;
  }

  TForm dialog{nullptr};
  TButton* ok = new TButton(&dialog);
  TButton* cancel = new TButton(&dialog);
  TButton* save = new TButton(&dialog);
  TCheckBox* box = new TCheckBox(&dialog);
  std::vector<std::pair<std::string, TModalResult>> clicked;  // caption, ModalResult seen
};

TEST_F(DialogTest, ModalResultComesFromTheButtonsKeysAndCloseBox) {
  QWidget* window = detail::WidgetOf(&dialog);
  QWidget* boxWidget = detail::WidgetOf(box);
  // Save has no result, so the loop is still running when OK is clicked. The close box gives
  // mrCancel without clicking a button, while Esc presses Cancel and runs its OnClick. Enter goes
  // to the default button unless another button has the focus, as in the last case.
  const struct {
    const char* action;
    std::function<void()> act;
    TModalResult result;
    std::vector<std::pair<std::string, TModalResult>> clicked;
  } cases[] = {
      {"OK", [&] { Click(ok); }, mrOk, {{"OK", mrOk}}},
      {"Cancel", [&] { Click(cancel); }, mrCancel, {{"Cancel", mrCancel}}},
      {"Save, then OK", [&] { Click(save), Click(ok); }, mrOk, {{"Save", mrNone}, {"OK", mrOk}}},
      {"close box", [&] { window->close(); }, mrCancel, {}},
      {"Esc",
       [&] { QTest::keyClick(boxWidget, Qt::Key_Escape); },
       mrCancel,
       {{"Cancel", mrCancel}}},
      {"Enter", [&] { QTest::keyClick(boxWidget, Qt::Key_Return); }, mrOk, {{"OK", mrOk}}},
      {"Enter on the focused Cancel",
       [&] {
         cancel->SetFocus();
         QTest::keyClick(detail::WidgetOf(cancel), Qt::Key_Return);
       },
       mrCancel,
       {{"Cancel", mrCancel}}},
  };
  for (const auto& c : cases) {
    clicked.clear();
    EXPECT_EQ(ShowModalAnd(c.act), c.result) << c.action;
    EXPECT_EQ(clicked, c.clicked) << c.action;
    EXPECT_FALSE(dialog.Visible()) << c.action;
  }
  EXPECT_EQ(dialog.ClientWidth(), 313);
  EXPECT_EQ(dialog.ClientHeight(), 214);
}

TEST_F(DialogTest, AFailingOkHandlerStillClosesWithItsResult) {
  // This replaces the recording handler. ModalResult is already mrOk when it throws, so the error
  // goes to the error box and the dialog still closes.
  ok->SetOnClick([](TObject*) { throw Exception("Failed to set data for 'usebox'"); });
  EXPECT_EQ(ShowModalAnd([&] { Click(ok); }), mrOk);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Failed to set data for 'usebox'");
}

TEST_F(DialogTest, ModalLoopKeepsTimersTickingAndMessagesFlowing) {
  int ticks = 0;
  std::vector<WPARAM> messages;
  const HWND wnd = AllocateHWnd([&](TMessage& m) { messages.push_back(m.WParam); });
  PostMessage(wnd, WM_USER, 1, 0);  // queued before the loop starts
  TTimer timer(nullptr);
  timer.SetInterval(1);
  timer.SetOnTimer([&](TObject*) {
    // The equality posts the second message once, from inside the loop. The dialog ends only after
    // five ticks and both messages, so its result shows that timers and messages were both served.
    if (++ticks == 2) PostMessage(wnd, WM_USER, 2, 0);
    if (ticks >= 5 && messages.size() == 2) dialog.SetModalResult(mrAbort);
  });
  EXPECT_EQ(dialog.ShowModal(), mrAbort);
  EXPECT_EQ(messages, (std::vector<WPARAM>{1, 2}));
  DeallocateHWnd(wnd);
}

TEST_F(DialogTest, ShowingAVisibleFormModallyFails) {
  dialog.Show();
  EXPECT_THROW(dialog.ShowModal(), EInvalidOperation);
}

}  // namespace
}  // namespace vcl::test
