// Controls: which changes raise events, ownership, hints and alignment.
#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QImage>
#include <QPalette>
#include <QSlider>
#include <QStyle>
#include <QWheelEvent>
#include <cstdlib>

#include "platform/vcl/buttons.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/qt_bridge.h"
#include "platform/vcl/stdctrls.h"
#include "vcl_fixture.h"

namespace vcl::test {
namespace {

// A shown form holding one vertical 0..65535 slider, recording each OnChange.
class TrackBarTest : public VclTest {
 protected:
  void SetUp() override {
    VclTest::SetUp();
    form.SetBounds(0, 0, 100, 300);
    bar->SetParent(&form);
    bar->SetOrientation(trVertical);
    bar->SetMax(65535);
    bar->SetBounds(0, 0, 40, 280);
    // The position is read inside the event, so a test can tell whether it had already moved when
    // OnChange ran.
    bar->SetOnChange([this](TObject* Sender) {
      EXPECT_EQ(Sender, bar);
      seen.push_back(bar->Position());
    });
    form.Show();
  }
  QSlider* Slider() const { return static_cast<QSlider*>(detail::WidgetOf(bar)); }

  TForm form{nullptr};
  TTrackBar* bar = new TTrackBar(&form);
  std::vector<int> seen;
};

TEST_F(TrackBarTest, PositionSetFromCodeIsClampedAndRaisesNothing) {
  const struct {
    int set;
    int position;
  } cases[] = {{30000, 30000}, {30000, 30000}, {-5, 0}, {70000, 65535}, {65535, 65535}, {0, 0}};
  // The cases share one bar, so each starts where the one before it ended. 30000 is set twice to
  // cover an unchanged value, -5 and 70000 are pulled to the ends 0 and 65535, and the last leaves
  // 0 for the range check below.
  for (const auto& c : cases) {
    bar->SetPosition(c.set);
    EXPECT_EQ(bar->Position(), c.position) << c.set;
  }
  EXPECT_TRUE(seen.empty());
  bar->SetMax(100);
  EXPECT_EQ(bar->Position(), 0);
  bar->SetPosition(500);
  EXPECT_EQ(bar->Position(), 100);
  EXPECT_TRUE(seen.empty());
}

// Whatever the thumb's place, no stretch of the channel is drawn in the highlight colour,
// on this bar or on a second one (the two share the style's cached pictures).
TEST_F(TrackBarTest, TheChannelIsDrawnPlainWithoutAHighlightedStretch) {
  auto* other = new TTrackBar(&form);
  other->SetParent(&form);
  other->SetOrientation(trVertical);
  other->SetMax(65535);
  other->SetBounds(50, 0, 40, 280);
  const QColor highlight = Slider()->palette().color(QPalette::Highlight);
  // A pixel counts when its hue lies within 20 degrees of the highlight's and it is clearly
  // coloured. The saturation test keeps greys out: they have saturation 0, and QColor gives them
  // hue -1.
  const auto highlighted = [&](TTrackBar* Bar) {
    const QImage shot = detail::WidgetOf(Bar)->grab().toImage();
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (std::abs(c.hue() - highlight.hue()) < 20 && c.saturation() > 60) ++count;
      }
    return count;
  };
  // The second bar gets the mirrored position, for example 45535 against 20000, so the two thumbs
  // differ in every round and a shared picture that depended on the thumb's place would not fit
  // both.
  for (const int position : {0, 20000, 45000, 65535}) {
    bar->SetPosition(position);
    other->SetPosition(65535 - position);
    EXPECT_EQ(highlighted(bar), 0) << position;
    EXPECT_EQ(highlighted(other), 0) << position;
  }
}

TEST_F(TrackBarTest, EachUserActionRaisesOneChangeWithThePositionAlreadyMoved) {
  // An arrow key moves by 1 and a page key by 2, and down means a larger position. Up at 0 still
  // raises one OnChange with 0: a user action is reported even when the position cannot move, so
  // raising the event only on a changed value would break this case.
  const struct {
    const char* action;
    int from;
    std::function<void(QSlider*)> act;
    int to;
  } cases[] = {
      {"Down key", 100, [](QSlider* s) { QTest::keyClick(s, Qt::Key_Down); }, 101},
      {"Up key", 100, [](QSlider* s) { QTest::keyClick(s, Qt::Key_Up); }, 99},
      {"Up key at the top", 0, [](QSlider* s) { QTest::keyClick(s, Qt::Key_Up); }, 0},
      {"Page Down", 100, [](QSlider* s) { QTest::keyClick(s, Qt::Key_PageDown); }, 102},
      {"Page Up", 100, [](QSlider* s) { QTest::keyClick(s, Qt::Key_PageUp); }, 98},
      {"Home", 100, [](QSlider* s) { QTest::keyClick(s, Qt::Key_Home); }, 0},
      {"End", 100, [](QSlider* s) { QTest::keyClick(s, Qt::Key_End); }, 65535},
      {"click on the channel below the thumb", 0,
       [](QSlider* s) {
         // Five pixels above the bottom edge is far below a thumb at position 0. The click pages
         // once, from 0 to 2, and does not jump to the pointer.
         QTest::mouseClick(s, Qt::LeftButton, {}, {s->width() / 2, s->height() - 5});
       },
       2},
  };
  for (const auto& c : cases) {
    bar->SetPosition(c.from);
    seen.clear();
    c.act(Slider());
    EXPECT_EQ(seen, std::vector<int>{c.to}) << c.action;
    EXPECT_EQ(bar->Position(), c.to) << c.action;
  }
}

TEST_F(TrackBarTest, WheelTowardsTheUserMovesTheThumbDown) {
  bar->SetPosition(100);
  const QPointF at(Slider()->width() / 2.0, Slider()->height() / 2.0);
  // A vertical angle delta of -120 is one notch of an ordinary wheel, turned towards the user. How
  // far a notch scrolls depends on the desktop's settings, so the test asks only for a larger
  // position.
  QWheelEvent wheel(at, Slider()->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, {},
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(Slider(), &wheel);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_GT(bar->Position(), 100);
  EXPECT_EQ(seen[0], bar->Position());
}

TEST_F(TrackBarTest, DraggingTheThumbRaisesAChangePerStepAndOneAtTheEnd) {
  QSlider* s = Slider();
  const QPoint thumb(s->width() / 2, 4);  // position 0: the thumb sits at the top
  // The buttons argument is what is held down after the event, so the release passes NoButton.
  // sendEvent delivers before it returns, so seen is up to date without running the event loop.
  const auto send = [s](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, s->mapToGlobal(at), Qt::LeftButton, buttons, {});
    QApplication::sendEvent(s, &e);
  };
  send(QEvent::MouseButtonPress, thumb, Qt::LeftButton);
  send(QEvent::MouseMove, thumb + QPoint(0, 60), Qt::LeftButton);
  send(QEvent::MouseMove, thumb + QPoint(0, 120), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, thumb + QPoint(0, 120), Qt::NoButton);
  // The press raises nothing, the two moves raise one change each, and the release raises a third
  // that repeats the last position.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], seen[0]);
  EXPECT_EQ(seen[2], seen[1]);
  EXPECT_EQ(bar->Position(), seen[2]);
}

TEST_F(VclTest, CheckBoxClickFollowsEveryNewStateButNotTheSameOne) {
  TForm form(nullptr);
  auto* box = new TCheckBox(&form);
  box->SetParent(&form);
  form.Show();
  std::vector<bool> clicks;  // Checked as each OnClick saw it
  const struct {
    bool from;
    bool set;
    std::vector<bool> clicks;
  } cases[] = {
      {false, true, {true}},
      {true, false, {false}},
      {false, false, {}},
      {true, true, {}},
  };
  for (const auto& c : cases) {
    // The start state is set with no handler, because SetChecked itself runs OnClick when the
    // state changes and that would be recorded too.
    box->SetOnClick(nullptr);
    box->SetChecked(c.from);
    box->SetOnClick([&](TObject* Sender) {
      EXPECT_EQ(Sender, box);
      clicks.push_back(box->Checked());
    });
    clicks.clear();
    box->SetChecked(c.set);
    EXPECT_EQ(clicks, c.clicks) << c.from << "->" << c.set;
  }
  // The user: a mouse click and the space bar each toggle it and click once.
  box->SetChecked(false);
  // The last case left the box checked, so the reset to false has just run OnClick once; that
  // entry is dropped before the user's clicks are recorded.
  clicks.clear();
  auto* widget = static_cast<QCheckBox*>(detail::WidgetOf(box));
  QTest::mouseClick(widget, Qt::LeftButton, {}, {8, widget->height() / 2});
  QTest::keyClick(widget, Qt::Key_Space);
  EXPECT_EQ(clicks, (std::vector<bool>{true, false}));
}

TEST_F(VclTest, SpeedButtonGlyphLetsItsBottomLeftColourShowThrough) {
  TForm form(nullptr);
  form.SetColor(clWhite);
  auto* button = new TSpeedButton(&form);
  button->SetParent(&form);
  button->SetBounds(0, 0, 17, 17);
  button->SetFlat(true);  // no edges: only the glyph is drawn
  TBitmap glyph;
  // The bottom left pixel is 'r', which makes red transparent in the whole glyph. The 3x3 glyph is
  // centred in the 17x17 button at offset (17 - 3) / 2 = 7, so its blue middle lands on pixel (8,
  // 8).
  glyph.LoadFromRows({"rrr", "rbr", "rrr"}, {{'r', clRed}, {'b', clBlue}});
  button->SetGlyph(glyph);
  form.Show();
  const QImage shot = detail::WidgetOf(button)->grab().toImage();
  EXPECT_EQ(shot.pixelColor(8, 8), QColor(Qt::blue));
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      ASSERT_NE(shot.pixelColor(x, y), QColor(Qt::red)) << x << "," << y;
}

// Adds its name to the log when it is destroyed, which makes the order of freeing visible. The log
// is held by reference and must outlive the component.
class Witness : public TComponent {
 public:
  Witness(TComponent* AOwner, std::vector<std::string>& ALog, std::string AName)
      : TComponent(AOwner), log(ALog), name(std::move(AName)) {}
  ~Witness() override { log.push_back(name); }
  std::vector<std::string>& log;
  std::string name;
};

TEST_F(VclTest, OwnerFreesWhatItOwnsLastFirstWhateverTheParents) {
  std::vector<std::string> log;
  auto* form = new TForm(nullptr);
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  new Witness(form, log, "first");
  auto* bar = new TTrackBar(form);
  bar->SetParent(panel);
  auto* speed = new TSpeedButton(form);
  speed->SetParent(panel);
  new Witness(form, log, "last");
  EXPECT_EQ(panel->ControlCount(), 2);

  delete speed;  // freed early: it leaves its owner and its parent
  EXPECT_EQ(panel->ControlCount(), 1);
  EXPECT_EQ(form->ComponentCount(), 4);

  delete panel;  // a control owned elsewhere outlives its parent
  EXPECT_EQ(bar->Parent(), nullptr);
  // The form still owns the bar after its parent has gone, so the bar must go on working without
  // one.
  bar->SetPosition(3);

  delete form;
  EXPECT_EQ(log, (std::vector<std::string>{"last", "first"}));
}

TEST_F(VclTest, HintShowsAsToolTipWhenShowHintIsOnOwnOrTakenFromTheParent) {
  TForm form(nullptr);
  auto* panel = new TPanel(&form);
  panel->SetParent(&form);
  auto* button = new TSpeedButton(&form);
  button->SetParent(panel);
  button->SetHint("Options");
  auto* box = new TCheckBox(&form);
  box->SetParent(panel);
  box->SetHint("Master");
  const auto tip = [](TControl* c) { return detail::WidgetOf(c)->toolTip().toStdString(); };

  EXPECT_EQ(tip(button), "");  // the form's ShowHint is off
  panel->SetShowHint(true);
  EXPECT_EQ(tip(button), "Options");  // ParentShowHint takes the panel's
  // Setting ShowHint on the control itself cuts it off from the parent: ParentShowHint turns
  // false, and from here the box ignores the panel's setting while the button still follows it.
  box->SetShowHint(false);
  EXPECT_FALSE(box->ParentShowHint());
  EXPECT_EQ(tip(box), "");
  panel->SetShowHint(false);
  box->SetShowHint(true);
  EXPECT_EQ(tip(box), "Master");
  EXPECT_EQ(tip(button), "");
}

TEST_F(VclTest, TopAlignedPanelSpansTheClientWidthAndTabOrderMovesSiblings) {
  TForm form(nullptr);
  form.SetBorderStyle(bsSizeToolWin);
  form.SetBounds(0, 0, 544, 379);
  auto* panel = new TPanel(&form);
  panel->SetParent(&form);
  panel->SetHeight(17);
  panel->SetAlign(alTop);
  // The frame takes 4 pixels on each side, so 544 leaves a client width of 536; alTop stretches
  // the panel over it and keeps the height of 17.
  EXPECT_EQ(panel->BoundsRect(), (TRect{0, 0, 536, 17}));
  form.SetWidth(300);
  EXPECT_EQ(panel->Width(), 292);

  auto* a = new TTrackBar(&form);
  a->SetParent(&form);
  auto* b = new TCheckBox(&form);
  b->SetParent(&form);
  EXPECT_EQ(a->TabOrder(), 1);
  // The order was panel 0, a 1, b 2. Moving b to 0 pushes the others up by one, so the numbers
  // stay without gaps or duplicates.
  b->SetTabOrder(0);
  EXPECT_EQ(b->TabOrder(), 0);
  EXPECT_EQ(panel->TabOrder(), 1);
  EXPECT_EQ(a->TabOrder(), 2);
}

// The class library's 11-pixel font in the family Debian's desktops default to, which
// is wider than the one the forms were designed with.
class WideFontTest : public VclTest {
 protected:
  void SetUp() override {
    VclTest::SetUp();
    // A skip here keeps the test body from running, but TearDown still runs and sets the saved
    // font again.
    if (!QFontDatabase::families().contains("DejaVu Sans")) GTEST_SKIP() << "no DejaVu Sans";
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    QApplication::setFont(font);
  }
  void TearDown() override {
    QApplication::setFont(saved);
    VclTest::TearDown();
  }

  // Whether the control's text is drawn whole: the width the style lays it out in.
  static bool HoldsItsCaption(const TControl& Control) {
    const auto* button = static_cast<const QAbstractButton*>(detail::WidgetOf(&Control));
    // A check box needs room for its indicator and the gap as well as the text, and its size hint
    // covers them all.
    if (qobject_cast<const QCheckBox*>(button))
      return Control.Width() >= button->sizeHint().width();
    const QStyle* style = button->style();
    // A push button's size hint can ask for more than the caption needs, so the text is measured
    // directly against the width between the two margins.
    const int margins = 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    return Control.Width() - margins >= button->fontMetrics().horizontalAdvance(button->text());
  }

  // Taken while the fixture is constructed, before SetUp changes the application font, so that
  // later tests in the process get the old one back.
  const QFont saved = QApplication::font();
  TForm form{nullptr};
};

TEST_F(WideFontTest, ACaptionTheDesignedWidthCannotHoldWidensItsControlAndNoMore) {
  // The options dialog's controls as designed, and a box without a caption.
  const struct {
    const char* caption;
    bool checkBox;
    int width;
    bool keepsDesign;  // the designed width holds the caption
  } cases[] = {
      {"Use startup settings", true, 129, false},
      {"Save startup settings ", false, 129, false},
      {"OK", false, 75, true},
      {"Cancel", false, 75, true},
      {"", true, 17, true},
  };
  form.Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    TButtonControl* control = c.checkBox ? static_cast<TButtonControl*>(new TCheckBox(&form))
                                         : static_cast<TButtonControl*>(new TButton(&form));
    control->SetParent(&form);
    control->SetBounds(96, 24, c.width, 25);
    control->SetCaption(c.caption);
    EXPECT_TRUE(HoldsItsCaption(*control)) << control->Width();
    // Both sides are booleans: a caption that fits must leave the designed width alone, and one
    // that does not must change it. Together with the check above, that change can only be a
    // growth.
    EXPECT_EQ(control->Width() == c.width, c.keepsDesign) << control->Width();
    EXPECT_EQ(detail::WidgetOf(control)->width(), control->Width());
    EXPECT_EQ(control->Left(), 96);
    // Moving or heightening it keeps the grown width; no caption gives the design back.
    control->SetTop(30);
    control->SetHeight(27);
    EXPECT_TRUE(HoldsItsCaption(*control));
    // The designed width is remembered apart from the grown one, so clearing the caption brings
    // back 129 in the first case.
    control->SetCaption("");
    EXPECT_EQ(control->Width(), c.width);
    // A caption set before the bounds counts as well.
    control->SetCaption(c.caption);
    control->SetBounds(96, 24, c.width, 25);
    EXPECT_TRUE(HoldsItsCaption(*control));
  }
}

TEST_F(WideFontTest, ACaptionIsMeasuredOnlyOnceItsFormIsShown) {
  // A form made at start and never shown (the options dialog) loads no font for it.
  auto* box = new TCheckBox(&form);
  box->SetParent(&form);
  box->SetBounds(96, 24, 129, 17);
  box->SetCaption("Use startup settings");
  EXPECT_EQ(box->Width(), 129);
  form.Show();
  EXPECT_TRUE(HoldsItsCaption(*box)) << box->Width();
  EXPECT_GT(box->Width(), 129);
}

}  // namespace
}  // namespace vcl::test
