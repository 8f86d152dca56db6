// Dragging the window by its title strip while the window manager reports the window's
// place late: every drag ends exactly where the pointer's travel says.
#include <QCursor>
#include <QPoint>
#include <QWidget>
#include <vector>

#include "app_fixture.h"
#include "platform/vcl/qt_bridge.h"

namespace {

class DragTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    Start();
    MainForm->Show();
  }

  // A window manager that answers Lag requests behind: the form reads back the place it
  // asked for Lag requests ago (none: nothing reported yet).
  void ReportLate(std::size_t Lag) {
    const std::vector<QRect>& asked = desktop_->Placed;
    if (asked.size() > Lag) Window()->setGeometry(asked[asked.size() - 1 - Lag]);
  }
  // The window manager catches up: the last place asked for is reported.
  void ReportAll() {
    if (!desktop_->Placed.empty()) Window()->setGeometry(desktop_->Placed.back());
  }

  QWidget* Window() const { return vcl::detail::WidgetOf(MainForm); }

  // A press on the title strip at the pointer, then one drag step after each move.
  void Drag(QPoint From, const std::vector<QPoint>& Path, std::size_t Lag,
            vcl::TMouseButton Button = vcl::mbLeft) {
    QCursor::setPos(From);
    MainForm->Panel1MouseDown(MainForm->Panel1, Button, {}, 10, 8);
    for (const QPoint& to : Path) {
      QCursor::setPos(to);
      MainForm->Timer2Timer(MainForm->Timer2);
      ReportLate(Lag);
    }
    MainForm->Panel1MouseUp(MainForm->Panel1, Button, {}, 10, 8);
    ReportAll();
  }
};

// 30 steps of (3, 2) from (200, 150).
std::vector<QPoint> FastDrag() {
  std::vector<QPoint> path;
  for (int i = 1; i <= 30; ++i) path.emplace_back(200 + 3 * i, 150 + 2 * i);
  return path;
}

}  // namespace

TEST_F(DragTest, ADragEndsAtThePointersTravelHoweverLateThePlaceIsReported) {
  // Back and forth, past the start and over places already reported.
  const std::vector<QPoint> zigzag = {{210, 150}, {220, 160}, {205, 140}, {190, 130},
                                      {190, 131}, {230, 170}, {180, 120}, {200, 150}};
  struct Case {
    const char* name;
    std::vector<QPoint> path;
    std::size_t lag;  // requests the window manager's report stays behind
    vcl::TMouseButton button;
    QPoint travel;
  };
  const std::vector<Case> cases = {
      {"reports at once", FastDrag(), 0, vcl::mbLeft, {90, 60}},
      {"reports one request late", FastDrag(), 1, vcl::mbLeft, {90, 60}},
      {"reports five requests late", FastDrag(), 5, vcl::mbLeft, {90, 60}},
      {"the right button, late", FastDrag(), 3, vcl::mbRight, {90, 60}},
      {"back and forth, late", zigzag, 2, vcl::mbMiddle, {0, 0}},
      {"back and forth, ending away",
       {zigzag.begin(), zigzag.end() - 1},
       2,
       vcl::mbLeft,
       {-20, -30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int left = MainForm->Left(), top = MainForm->Top();
    Drag({200, 150}, c.path, c.lag, c.button);
    EXPECT_EQ(MainForm->Left(), left + c.travel.x());
    EXPECT_EQ(MainForm->Top(), top + c.travel.y());
  }
}

TEST_F(DragTest, OneMovePerStepAndNoneWithoutTravel) {
  const int left = MainForm->Left(), top = MainForm->Top();
  desktop_->Placed.clear();
  // A press and release without moving, the timer ticking in between.
  QCursor::setPos(300, 200);
  MainForm->Panel1MouseDown(MainForm->Panel1, vcl::mbLeft, {}, 10, 8);
  for (int i = 0; i < 5; ++i) MainForm->Timer2Timer(MainForm->Timer2);
  MainForm->Panel1MouseUp(MainForm->Panel1, vcl::mbLeft, {}, 10, 8);
  EXPECT_TRUE(desktop_->Placed.empty());
  EXPECT_EQ(MainForm->Left(), left);
  EXPECT_EQ(MainForm->Top(), top);
  EXPECT_FALSE(MainForm->Timer2->Enabled());

  // Each step with travel asks for one place, both axes at once.
  Drag({300, 200}, {{303, 202}, {303, 202}, {306, 204}}, 1);
  const std::vector<QRect> expected = {
      QRect(left + 3, top + 2, MainForm->Width(), MainForm->Height()),
      QRect(left + 6, top + 4, MainForm->Width(), MainForm->Height())};
  EXPECT_EQ(desktop_->Placed, expected);
}
