// The application object: title rule, form creation order, the error box reached from
// every dispatch path, and the process end.
#include <QAbstractButton>
#include <QMessageBox>
#include <QWindow>
#include <cstdio>
#include <stdexcept>

#include "platform/vcl/buttons.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/qt_bridge.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/sysutils.h"
#include "vcl_fixture.h"

namespace vcl::test {
namespace {

// The cut is made at the first full stop of the file name, so "my.prog.bin" gives "My", while the
// stop in the folder "a.b" does not count. Letters after the first become small: "TARNWICK.EXE"
// gives "Tarnwick".
TEST(TitleFromFileName, KeepsTheNameUpToTheFirstFullStopCapitalised) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"/usr/bin/tarnwick", "Tarnwick"}, {"/x/TARNWICK.EXE", "Tarnwick"}, {"my.prog.bin", "My"},
      {"/opt/a.b/mixer", "Mixer"},       {"tarnwick", "Tarnwick"},
  };
  for (const auto& c : cases) EXPECT_EQ(TitleFromFileName(c.path), c.title) << c.path;
}

// OnCreate notes whether Instance already points at this form and then throws. The note is taken
// first, so it survives the exception.
class ProbeForm : public TForm {
 public:
  static ProbeForm* Instance;
  explicit ProbeForm(TComponent* AOwner) : TForm(AOwner) {
    SetOnCreate([this](TObject*) {
      referenceSetInCreate = Instance == this;
      throw Exception("Creation failed");
    });
  }
  bool referenceSetInCreate = false;
};
ProbeForm* ProbeForm::Instance = nullptr;

using ApplicationTest = VclTest;

TEST_F(ApplicationTest, CreateFormSetsTheReferenceBeforeOnCreateAndMakesTheFirstMain) {
  ASSERT_EQ(Application->MainForm(), nullptr);
  Application->CreateForm(ProbeForm::Instance);
  // The second CreateForm overwrites Instance, so the first form is remembered here for the later
  // checks and for its deletion.
  ProbeForm* first = ProbeForm::Instance;
  EXPECT_TRUE(first->referenceSetInCreate);
  EXPECT_EQ(first->Owner(), Application);
  EXPECT_FALSE(first->Visible());
  // The exception escaping OnCreate went to the error box and creation went on.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Creation failed.");
  EXPECT_EQ(Application->MainForm(), first);

  Application->CreateForm(ProbeForm::Instance);
  EXPECT_EQ(Application->MainForm(), first);
  delete ProbeForm::Instance;
  delete first;
  // Deleting the main form also clears the application's pointer to it.
  EXPECT_EQ(Application->MainForm(), nullptr);
}

// Each way the platform calls into program code, made to throw.
TEST_F(ApplicationTest, AnExceptionEscapingAnyHandlerReachesTheErrorBox) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto* box = new TCheckBox(&form);
  box->SetParent(&form);
  auto* bar = new TTrackBar(&form);
  bar->SetParent(&form);
  bar->SetTop(30);
  auto* panel = new TPanel(&form);
  panel->SetParent(&form);
  panel->SetTop(80);
  auto* speed = new TSpeedButton(&form);
  speed->SetParent(panel);
  // This moves the button away from the point 5,5, so that the click in the "panel" case lands on
  // the panel itself.
  speed->SetLeft(100);
  form.Show();
  // The returned handler accepts any arguments, so it fits events of every signature used below.
  const auto boom = [](const char* what) { return [what](auto&&...) { throw Exception(what); }; };
  const HWND wnd = AllocateHWnd(boom("posted message"));

  // Each trigger sets its own handler, so no other handler throws in between.
  const struct {
    const char* what;
    std::function<void()> trigger;
  } paths[] = {
      {"check box",
       [&] {
         box->SetOnClick(boom("check box"));
         QTest::keyClick(detail::WidgetOf(box), Qt::Key_Space);
       }},
      {"track bar",
       [&] {
         bar->SetOnChange(boom("track bar"));
         QTest::keyClick(detail::WidgetOf(bar), Qt::Key_Right);
       }},
      {"panel",
       [&] {
         panel->SetOnMouseDown(boom("panel"));
         QTest::mouseClick(detail::WidgetOf(panel), Qt::LeftButton, {}, {5, 5});
       }},
      {"speed button",
       [&] {
         speed->SetOnClick(boom("speed button"));
         QTest::mouseClick(detail::WidgetOf(speed), Qt::LeftButton);
       }},
      {"resize",
       [&] {
         form.SetOnResize(boom("resize"));
         form.SetWidth(form.Width() + 10);
       }},
      {"posted message", [&] { PostMessage(wnd, WM_USER, 0, 0); }},
      {"paint",
       [&] {
         form.SetOnPaint(boom("paint"));
         form.Repaint();
       }},
  };
  for (const auto& path : paths) {
    boxes.clear();
    path.trigger();
    // Posted messages and painting may arrive only once the event loop runs, so the test waits for
    // the box instead of checking at once.
    ASSERT_TRUE(WaitFor([&] { return !boxes.empty(); })) << path.what;
    EXPECT_EQ(boxes[0].text, std::string(path.what) + ".");
    EXPECT_EQ(boxes[0].caption, Application->Title());
  }
  // Without this, a later repaint would throw again.
  form.SetOnPaint(nullptr);
  DeallocateHWnd(wnd);
}

TEST_F(ApplicationTest, ErrorBoxAddsAFullStopOnlyAfterCharactersSortingAfterIt) {
  // The last character decides. The quote and the closing bracket sort before the full stop in
  // ASCII and stay as they are, while letters and digits sort after it and get one. A standard
  // exception is treated the same way.
  const struct {
    std::exception_ptr error;
    const char* shown;
  } cases[] = {
      {std::make_exception_ptr(Exception("Ends with a stop.")), "Ends with a stop."},
      {std::make_exception_ptr(Exception("Failed to get data for 'usebox'")),
       "Failed to get data for 'usebox'"},
      {std::make_exception_ptr(Exception("List index out of bounds (7)")),
       "List index out of bounds (7)"},
      {std::make_exception_ptr(Exception("Cannot create shell notification icon")),
       "Cannot create shell notification icon."},
      {std::make_exception_ptr(std::runtime_error("standard error 9")), "standard error 9."},
  };
  for (const auto& c : cases) {
    boxes.clear();
    HandleException(c.error);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.shown);
  }
}

TEST_F(ApplicationTest, TheProgramGoesOnAfterTheErrorBox) {
  TTimer timer(nullptr);
  int ticks = 0;
  timer.SetInterval(1);
  timer.SetOnTimer([&](TObject*) {
    if (++ticks == 1) throw Exception("First tick fails");
  });
  // Only the first tick throws, so reaching three ticks shows that the timer survived, and the
  // single box shows that the later ticks raised nothing.
  ASSERT_TRUE(WaitFor([&] { return ticks >= 3; }));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "First tick fails.");
}

// The real message box: modal, yet timers keep ticking while it is open.
TEST_F(ApplicationTest, RealErrorBoxIsModalAndKeepsTimersRunning) {
  // Without the hook a real QMessageBox opens instead of an entry being added to boxes.
  Application->SetErrorBoxHook(nullptr);
  TTimer timer(nullptr);
  int ticksWhileOpen = 0;
  QString text, caption;
  timer.SetInterval(1);
  // This timer both proves the point and ends the test: it counts only ticks that find the box
  // open and presses OK on the third. If timers stopped while the box is open, nothing would close
  // it.
  timer.SetOnTimer([&](TObject*) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    if (++ticksWhileOpen < 3) return;
    text = box->text();
    caption = box->windowTitle();
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    box->button(QMessageBox::Ok)->click();
  });
  const HWND wnd = AllocateHWnd([](TMessage&) { throw Exception("Shown for real"); });
  PostMessage(wnd, WM_USER, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return ticksWhileOpen >= 3; }));
  DeallocateHWnd(wnd);
  EXPECT_EQ(text.toStdString(), "Shown for real.");
  EXPECT_EQ(caption.toStdString(), Application->Title());
}

// The box belongs to the window it is shown over, and the desktop is asked to keep it
// above the windows that stay on top.
TEST_F(ApplicationTest, RealErrorBoxIsTransientForTheShownMainFormAndKeptAbove) {
  Application->SetErrorBoxHook(nullptr);
  TForm* main = nullptr;
  // The first form created becomes the main form, which is the window the box should belong to.
  Application->CreateForm(main);
  main->SetFormStyle(fsStayOnTop);
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "main form shown" : "main form hidden");
    main->SetVisible(shown);
    std::vector<QWidget*> keptAbove;
    detail::SetBoxShownHook([&](QWidget& Window) { keptAbove.push_back(&Window); });
    QWindow* owner = nullptr;
    bool answered = false;
    TTimer timer(nullptr);
    timer.SetInterval(1);
    timer.SetOnTimer([&](TObject*) {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // The answered flag keeps a tick that comes after the click from handling a box twice.
      if (!box || answered) return;
      EXPECT_EQ(keptAbove, std::vector<QWidget*>{box});
      // The owner has to be read while the box is still open, before the click below closes it.
      owner = box->windowHandle()->transientParent();
      answered = true;
      box->button(QMessageBox::Ok)->click();
    });
    const HWND wnd = AllocateHWnd([](TMessage&) { throw Exception("Over the window"); });
    PostMessage(wnd, WM_USER, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return answered; }));
    DeallocateHWnd(wnd);
    // The hook refers to keptAbove, which ends with this round of the loop, so it must be removed
    // first.
    detail::SetBoxShownHook(nullptr);
    // With the main form hidden, the box has no transient parent at all.
    EXPECT_EQ(owner, shown ? detail::WidgetOf(main)->windowHandle() : nullptr);
  }
  delete main;
}

// Reports its own destruction on stderr, where the death test can check when it happened relative
// to other output.
class Witness : public TComponent {
 public:
  using TComponent::TComponent;
  ~Witness() override { std::fputs("component freed;", stderr); }
};

TEST(ApplicationDeathTest, RunShowsTheMainFormAndHaltFreesFormsBeforeExiting) {
  // In this style the child process runs the test binary afresh instead of carrying on from a bare
  // fork, which matters once threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in a child process, which must exit with code 3. The two texts have to follow
  // each other directly, so the witness, owned by the form, is freed after the loop returns and
  // before the process ends.
  EXPECT_EXIT(
      {
        InitApplication(0, nullptr);
        TForm* form = nullptr;
        Application->CreateForm(form);
        new Witness(form);
        auto* timer = new TTimer(form);
        timer->SetInterval(1);
        timer->SetOnTimer([form](TObject*) {
          // The loop is ended only from a tick that sees the form visible, so Run returns only if
          // it has shown the main form.
          if (form->Visible()) Application->Terminate();
        });
        Application->Run();
        std::fputs("loop returned;", stderr);
        Halt(3);
      },
      ::testing::ExitedWithCode(3), "loop returned;component freed;");
}

}  // namespace
}  // namespace vcl::test
