// The strips spread over the client width, the title strip's buttons at its ends and
// the window's shape, over a table of client sizes.
#include <QRegion>
#include <QWidget>

#include "app_fixture.h"
#include "platform/desktop/winuser.h"
#include "platform/vcl/messages.h"
#include "platform/vcl/qt_bridge.h"

namespace {

constexpr int B = 4, V = 23, h = 17;

// What the window keeps, in window coordinates: side and bottom frame, the controls.
QRegion ExpectedShape(int cw, int ch) {
  const int width = cw + 2 * B, height = ch + V;
  const int q = cw / 6;
  QRegion shape(0, V - B, B, height - (V - B));
  shape += QRect(width - B, V - B, B, height - (V - B));
  shape += QRect(0, height - B, width, B);
  shape += QRect(B, V - B, cw, h);
  for (int k = 0; k < 6; ++k) {
    if (ch - q - h > 0) shape += QRect(B + k * q, V - B + h, q, ch - q - h);
    shape += QRect(B + k * q, V - B + ch - q, q, q);
  }
  return shape;
}

vcl::TRect Bounds(const vcl::TControl* Control) {
  return Control->BoundsRect();
}

}  // namespace

TEST_F(AppTest, StripsButtonsAndShapeFollowTheClientSize) {
  Start();
  MainForm->Show();  // the window takes its layout before it first shows
  struct Size {
    int cw, ch;
  };
  // The design size, a multiple of 6, wide, narrow, tall.
  for (const Size s :
       {Size{536, 356}, Size{540, 356}, Size{900, 420}, Size{97, 300}, Size{300, 700}}) {
    SCOPED_TRACE(testing::Message() << s.cw << "x" << s.ch);
    MainForm->SetBounds(100, 50, s.cw + 2 * B, s.ch + V);
    ASSERT_EQ(MainForm->ClientWidth(), s.cw);
    ASSERT_EQ(MainForm->ClientHeight(), s.ch);
    ASSERT_EQ((MainForm->Width() - MainForm->ClientWidth()) / 2, B);
    ASSERT_EQ(MainForm->Height() - MainForm->ClientHeight(), V);
    const int q = s.cw / 6;
    const vcl::TTrackBar* sliders[] = {MainForm->Master, MainForm->Wave, MainForm->Aux,
                                       MainForm->Mic,    MainForm->CD,   MainForm->Midi};
    const vcl::TCheckBox* boxes[] = {MainForm->MasterMute, MainForm->WaveMute, MainForm->AuxMute,
                                     MainForm->MicMute,    MainForm->CDMute,   MainForm->MidiMute};
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(Bounds(sliders[k]), (vcl::TRect{k * q, h, k * q + q, s.ch - q})) << k;
      EXPECT_EQ(sliders[k]->ThumbLength(), q);
      // Square boxes flush with the client area's bottom.
      EXPECT_EQ(Bounds(boxes[k]), (vcl::TRect{k * q, s.ch - q, k * q + q, s.ch})) << k;
    }
    EXPECT_EQ(Bounds(MainForm->OptionsButton), (vcl::TRect{0, 0, 17, 17}));
    EXPECT_EQ(Bounds(MainForm->MinimizeButton), (vcl::TRect{s.cw - 34, 0, s.cw - 17, 17}));
    EXPECT_EQ(Bounds(MainForm->CloseButton), (vcl::TRect{s.cw - 17, 0, s.cw, 17}));
    EXPECT_EQ(vcl::detail::WidgetOf(MainForm)->mask(), ExpectedShape(s.cw, s.ch));
  }

  // The design size: strips at 0, 89, ..., 445 with 2 px left over, and the title strip
  // at (4, 19, 540, 36) in the window.
  MainForm->SetBounds(120, 91, 544, 379);
  EXPECT_EQ(MainForm->Midi->Left(), 445);
  EXPECT_EQ(MainForm->ClientWidth() - (MainForm->Midi->Left() + MainForm->Midi->Width()), 2);
  const QRegion shape = vcl::detail::WidgetOf(MainForm)->mask();
  EXPECT_TRUE(shape.contains(QRect(QPoint(4, 19), QPoint(539, 35))));
  EXPECT_FALSE(shape.contains(QPoint(100, 10)));   // caption band
  EXPECT_FALSE(shape.contains(QPoint(538, 300)));  // the 2 px gap under the title strip
}

TEST_F(AppTest, ResizingKeepsOneRegionPerWindow) {
  Start();
  MainForm->Show();
  MainForm->SetBounds(120, 91, 544, 379);
  const int regions = desktop::LiveRegionCount();
  for (int i = 0; i < 100; ++i) MainForm->SetBounds(120, 91, 300 + 3 * i, 379 + i % 7);
  EXPECT_EQ(desktop::LiveRegionCount(), regions);
}

TEST_F(AppTest, TheWindowKeepsAMinimumSizeSoEveryStripHasWidthAndHeight) {
  Start();
  MainForm->SetBounds(120, 91, 10, 10);
  vcl::ProcessMessages();
  EXPECT_GE(MainForm->ClientWidth() / 6, 8);
  EXPECT_GE(MainForm->Master->Height(), 20);

  // Wide and low: the height grows to leave the sliders room; never a negative one.
  MainForm->SetBounds(120, 91, 1208, 120);
  EXPECT_GE(MainForm->Master->Height(), 0);
  vcl::ProcessMessages();
  EXPECT_EQ(MainForm->Width(), 1208);
  EXPECT_GE(MainForm->Master->Height(), 20);
  EXPECT_EQ(MainForm->MasterMute->Top() + MainForm->MasterMute->Height(), MainForm->ClientHeight());
}
