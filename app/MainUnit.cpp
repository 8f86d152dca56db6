#include "app/MainUnit.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "app/ChannelTable.h"
#include "app/Glyphs.h"
#include "app/ReachablePlace.h"
#include "app/RegistryLease.h"
#include "app/SettingsKey.h"
#include "options/OptionsUnit.h"
#include "platform/desktop/key_requests.h"
#include "platform/desktop/shellapi.h"
#include "platform/desktop/winuser.h"
#include "platform/registry/registry_batch.h"
#include "platform/vcl/application.h"
#include "platform/vcl/sysutils.h"
#include "tray/TrayIcon.h"

TMainForm* MainForm = nullptr;

[[gnu::hot]] const std::array<ChannelStrip, kStripCount>& Channels() {
  static const std::array<ChannelStrip, kStripCount> table = {{
      {"Master", -1, "master", &TMainForm::Master, &TMainForm::MasterMute, &TMainForm::MasterChange,
       &TMainForm::MasterMuteClick},
      {"Wave", 1, "wave", &TMainForm::Wave, &TMainForm::WaveMute, &TMainForm::WaveChange,
       &TMainForm::WaveMuteClick},
      {"Line-In", 0, "aux", &TMainForm::Aux, &TMainForm::AuxMute, &TMainForm::AuxChange,
       &TMainForm::AuxMuteClick},
      {"Microphone", 2, "mic", &TMainForm::Mic, &TMainForm::MicMute, &TMainForm::MicChange,
       &TMainForm::MicMuteClick},
      {"CD", 3, "cd", &TMainForm::CD, &TMainForm::CDMute, &TMainForm::CDChange,
       &TMainForm::CDMuteClick},
      {"Midi", 4, "midi", &TMainForm::Midi, &TMainForm::MidiMute, &TMainForm::MidiChange,
       &TMainForm::MidiMuteClick},
  }};
  return table;
}

namespace {

constexpr int kTitleHeight = 17;
constexpr int kButtonSize = 17;
// The smallest strip width and slider height the window can be sized down to.
constexpr int kMinStripWidth = 8;
constexpr int kMinSliderHeight = 20;
// Posted to the window to show the card's changes: one waits in the queue at a time.
constexpr UINT WM_SHOWLINES = WM_APP + 1;
// How long a hidden start waits for a notification area before it shows the window.
constexpr unsigned kTrayWaitMs = 10000;
// A notch of the wheel over the tray icon: a twentieth of the range (5 %). The slider's
// own page step is 2 of 65535, a move no card can tell from none.
constexpr int kWheelStepsInRange = 20;
constexpr int kWheelStep = (kMaxLevel + kWheelStepsInRange / 2) / kWheelStepsInRange;

// The window's shape while it is built, and the rectangle of the current step.
HRGN WindowRegion = nullptr;
HRGN ScratchRegion = nullptr;

void AddRect(int Mode, int Left, int Top, int Right, int Bottom) {
  ScratchRegion = CreateRectRgn(Left, Top, Right, Bottom);
  CombineRgn(WindowRegion, WindowRegion, ScratchRegion, Mode);
  DeleteObject(ScratchRegion);
}

}  // namespace

// The window as designed: every control, its place in the tab order, its hint and its
// handler, built in the order of the window's description.
TMainForm::TMainForm(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  using namespace vcl;
  SetBorderStyle(bsSizeToolWin);
  SetBorderIcons({});
  SetBounds(120, 91, 544, 379);  // outer bounds, frame and caption band included
  SetCaption(" ");
  SetFormStyle(fsStayOnTop);
  SetColor(clBtnFace);

  const auto& channels = Channels();
  for (int k = 0; k < kStripCount; ++k) {
    auto* slider = new TTrackBar(this);
    slider->SetParent(this);
    slider->SetOrientation(trVertical);
    slider->SetMin(0);
    slider->SetMax(kMaxLevel);
    slider->SetPosition(0);
    slider->SetFrequency(1);
    slider->SetTickStyle(tsNone);
    slider->SetTickMarks(tmBottomRight);
    slider->SetSelStart(0);
    slider->SetSelEnd(0);
    slider->SetThumbLength(20);
    slider->SetBounds(8 + k * 32, 24, 25, 150);
    slider->SetHint(channels[k].Hint);
    slider->SetAccessibleName(std::string(channels[k].Hint) + " level");
    slider->SetAccessibleDescription(channels[k].Hint);
    slider->SetShowHint(true);
    slider->SetParentShowHint(false);
    slider->SetOnChange([this, k](TObject* Sender) { (this->*Channels()[k].Change)(Sender); });
    this->*channels[k].Slider = slider;
  }
  for (int k = 0; k < kStripCount; ++k) {
    auto* box = new TCheckBox(this);
    box->SetParent(this);
    box->SetBounds(12 + k * 32, 180, 17, 17);
    box->SetHint(channels[k].Hint);
    box->SetAccessibleName(std::string(channels[k].Hint) + " mute");
    box->SetAccessibleDescription(channels[k].Hint);
    box->SetShowHint(true);
    box->SetParentShowHint(false);
    box->SetOnClick([this, k](TObject* Sender) { (this->*Channels()[k].MuteClick)(Sender); });
    this->*channels[k].MuteBox = box;
  }

  Panel1 = new TPanel(this);
  Panel1->SetParent(this);
  Panel1->SetAlign(alTop);
  Panel1->SetHeight(kTitleHeight);
  Panel1->SetCaption("");
  Panel1->SetHint("Tarnwick 1.0 - BETA 1");
  Panel1->SetShowHint(true);
  Panel1->SetParentShowHint(false);
  Panel1->SetOnMouseDown([this](TObject* Sender, TMouseButton Button, TShiftState Shift, int X,
                                int Y) { Panel1MouseDown(Sender, Button, Shift, X, Y); });
  Panel1->SetOnMouseUp([this](TObject* Sender, TMouseButton Button, TShiftState Shift, int X,
                              int Y) { Panel1MouseUp(Sender, Button, Shift, X, Y); });
  auto makeButton = [this](const char* hint, const TBitmap& glyph, int numGlyphs,
                           TNotifyEvent onClick) {
    auto* button = new TSpeedButton(this);
    button->SetParent(Panel1);
    button->SetBounds(0, 0, kButtonSize, kButtonSize);
    button->SetGlyph(glyph);
    button->SetNumGlyphs(numGlyphs);
    button->SetHint(hint);
    button->SetAccessibleName(hint);
    button->SetAccessibleDescription(hint);
    button->SetShowHint(true);
    button->SetParentShowHint(false);
    button->SetOnClick(std::move(onClick));
    return button;
  };
  OptionsButton = makeButton("Options", OptionsGlyph(), 1,
                             [this](TObject* Sender) { OptionsButtonClick(Sender); });
  MinimizeButton = makeButton("Minimize", MinimizeGlyph(), 2,
                              [this](TObject* Sender) { MinimizeButtonClick(Sender); });
  CloseButton =
      makeButton("Close", CloseGlyph(), 1, [this](TObject* Sender) { CloseButtonClick(Sender); });

  // Tab order: the six sliders, the six boxes, then the title strip.
  for (int k = 0; k < kStripCount; ++k) {
    (this->*channels[k].Slider)->SetTabOrder(k);
    (this->*channels[k].MuteBox)->SetTabOrder(kStripCount + k);
  }
  Panel1->SetTabOrder(2 * kStripCount);

  Mixer = new TAudioMixer(this);
  Mixer->SetMixerID(0);
  Mixer->SetOnLineChange([this](TObject* Sender, std::int32_t MixerH, std::int32_t ID) {
    MixerChange(Sender, MixerH, ID);
  });
  Mixer->SetOnControlChange([this](TObject* Sender, std::int32_t MixerH, std::int32_t ID) {
    MixerChange(Sender, MixerH, ID);
  });

  Timer1 = new TTimer(this);
  Timer1->SetInterval(100);
  Timer1->SetOnTimer([this](TObject* Sender) { Timer1Timer(Sender); });
  Timer1->SetEnabled(true);
  Timer2 = new TTimer(this);
  Timer2->SetEnabled(false);
  Timer2->SetInterval(1);
  Timer2->SetOnTimer([this](TObject* Sender) { Timer2Timer(Sender); });

  SetOnCreate([this](TObject* Sender) { FormCreate(Sender); });
  SetOnCloseQuery([this](TObject* Sender, bool& CanClose) { FormCloseQuery(Sender, CanClose); });
  SetOnResize([this](TObject* Sender) { FormResize(Sender); });
  SetOnPaint([this](TObject* Sender) { FormPaint(Sender); });
  SetOnShow([this](TObject* Sender) { FormShow(Sender); });
}

TMainForm::~TMainForm() {
  if (MainForm == this) MainForm = nullptr;
}

[[gnu::hot]] vcl::TTrackBar* TMainForm::Slider(int Strip) const {
  return this->*Channels()[Strip].Slider;
}

[[gnu::hot]] vcl::TCheckBox* TMainForm::MuteBox(int Strip) const {
  return this->*Channels()[Strip].MuteBox;
}

// A strip writes its level (65535 minus the slider position) and its box's state to its
// line, whichever of the two changed; the second channel takes the same level.
void TMainForm::StripChange(int Strip) {
  const int position = Slider(Strip)->Position();
  const int mute = MuteBox(Strip)->Checked() ? 1 : 0;
  Mixer->WriteVolume(0, Channels()[Strip].Connection, kMaxLevel - position, -1, mute);
}

void TMainForm::MasterChange(vcl::TObject*) {
  StripChange(0);
}
void TMainForm::WaveChange(vcl::TObject*) {
  StripChange(1);
}
void TMainForm::AuxChange(vcl::TObject*) {
  StripChange(2);
}
void TMainForm::MicChange(vcl::TObject*) {
  StripChange(3);
}
void TMainForm::CDChange(vcl::TObject*) {
  StripChange(4);
}
void TMainForm::MidiChange(vcl::TObject*) {
  StripChange(5);
}

void TMainForm::MasterMuteClick(vcl::TObject*) {
  MasterChange(this);
}
void TMainForm::WaveMuteClick(vcl::TObject*) {
  WaveChange(this);
}
void TMainForm::AuxMuteClick(vcl::TObject*) {
  AuxChange(this);
}
void TMainForm::MicMuteClick(vcl::TObject*) {
  MicChange(this);
}
void TMainForm::CDMuteClick(vcl::TObject*) {
  CDChange(this);
}
void TMainForm::MidiMuteClick(vcl::TObject*) {
  MidiChange(this);
}

// Every function a tick with nothing changed runs is marked [[gnu::hot]], down to the
// card's plugin: the linker keeps them side by side, so a tick after 100 ms asleep
// touches about a third fewer cold code lines.
[[gnu::hot]] void TMainForm::Timer1Timer(vcl::TObject*) {
  BannerChance();
  HideApplicationWindow();
  ReleaseTrayIcon();
  ShowLines();
}

[[gnu::hot]] void TMainForm::ShowLines() {
  for (int k = 0; k < kStripCount; ++k) ShowStrip(k);
  ShowMasterInTrayTip();
}

[[gnu::hot]] void TMainForm::ShowStrip(int Strip) {
  if (ShowLine(Strip) && FPendingLevels.test(Strip)) TakeStartupLevel(Strip);
}

[[gnu::hot]] void TMainForm::ShowMasterInTrayTip() {
  if (!FTrayIcon) return;
  const int level = kMaxLevel - Master->Position();
  const int percent = (level * 100 + kMaxLevel / 2) / kMaxLevel;
  const char* name = Channels()[0].Hint;
  FTrayIcon->SetHint(vcl::Application->Title() + "\n" +
                     (MasterMute->Checked() ? vcl::Format("%s muted", name)
                                            : vcl::Format("%s %d %%", name, percent)));
}

// A burst of changes (a drag in another mixer, a script) queues one refresh, which runs
// after the changes already queued: the strips are read once, not once per change. It
// draws nothing from the random generator, so the banner keeps its moments.
void TMainForm::MixerChange(vcl::TObject*, std::int32_t, std::int32_t) {
  if (FLinesChanged) return;
  FLinesChanged = true;
  vcl::PostMessage(Handle(), WM_SHOWLINES, 0, 0);
}

[[gnu::hot]] void TMainForm::HideApplicationWindow() {
  ShowWindow(vcl::Application->Handle(), SW_HIDE);
}

[[gnu::hot]] void TMainForm::ReleaseTrayIcon() {
  if (FMinimized || !FTrayIconShown) return;
  FTrayIconShown = false;
  delete FTrayIcon;
  FTrayIcon = nullptr;
}

[[gnu::hot]] bool TMainForm::ShowLine(int Strip, bool WriteBack) {
  std::int32_t left = -1, right = -1, mute = -1;
  bool volumeUnavailable = false, muteUnavailable = false;
  // A line whose control failed to read this time keeps its controls: showing -1
  // would tick its box, and the box's click would write a wrong value back.
  if (!Mixer->ReadVolume(0, Channels()[Strip].Connection, left, right, mute, volumeUnavailable,
                         muteUnavailable) ||
      Mixer->ReadFailed())
    return false;
  // No level reads as -1, shown at the bottom; no mute state (-1) shows as muted.
  Slider(Strip)->SetPosition(kMaxLevel - left);
  // Setting the box to a new state raises its click, which writes the line back,
  // unless the click is held back for that moment.
  vcl::TCheckBox* box = MuteBox(Strip);
  const bool checked = (mute & 0xFF) != 0;
  if (WriteBack) {
    box->SetChecked(checked);
  } else {
    const vcl::TNotifyEvent onClick = box->OnClick();
    box->SetOnClick(nullptr);
    box->SetChecked(checked);
    box->SetOnClick(onClick);
  }
  return left != -1;
}

void TMainForm::ApplyStartupLevels(vcl::TRegistry& Registry) {
  const auto& channels = Channels();
  for (int k = 0; k < kStripCount; ++k) {
    if (StartupLevelPending(Registry, channels[k].ValueName)) {
      // No level was ever read from this line: it keeps its own until one is.
      FPendingLevels.set(k);
      if (ShowLine(k, false)) {
        FPendingLevels.reset(k);
        Registry.WriteInteger(channels[k].ValueName, Slider(k)->Position());
      }
      continue;
    }
    Slider(k)->SetPosition(Registry.ReadInteger(channels[k].ValueName));
    if (Mixer->IsCaptureLine(0, channels[k].Connection)) {
      // A start must not unmute a microphone: its level is applied, its switch kept.
      Mixer->WriteVolume(0, channels[k].Connection, kMaxLevel - Slider(k)->Position(), -1, -1);
      continue;
    }
    (this->*channels[k].Change)(this);
  }
}

void TMainForm::TakeStartupLevel(int Strip) {
  // Once only, also when the store fails: a failing write would otherwise be retried,
  // and reported, on every tick.
  FPendingLevels.reset(Strip);
  const RegistryLease lease(FRegistry);
  vcl::TRegistry& reg = lease.Registry();
  if (!OpenSettingsKey(reg)) return;
  // The options dialog's Save may have stored a level meanwhile: that one stands.
  const char* name = Channels()[Strip].ValueName;
  if (StartupLevelPending(reg, name)) reg.WriteInteger(name, Slider(Strip)->Position());
}

void TMainForm::FormCreate(vcl::TObject*) {
  FTrayIconShown = false;
  if (LoadSettings() && FMinimized) StartHidden();
  RegisterHotKeys();
}

void TMainForm::StartHidden() {
  vcl::Application->SetShowMainForm(false);
  if (PutTrayIcon()) return;
  // At login the panel often starts in the same second as the program: the window
  // stays hidden while a notification area may still come, and shows as usual if none
  // does in time.
  FTrayWait = new vcl::TTimer(this);
  FTrayWait->SetInterval(kTrayWaitMs);
  FTrayWait->SetOnTimer([this](vcl::TObject*) {
    StopWaitingForTray();
    // Shown for good: the next start shows the window at once.
    FMinimized = false;
    Show();
  });
  FTrayWait->SetEnabled(true);
}

bool TMainForm::PutTrayIcon() {
  try {
    MakeTrayIcon();
  } catch (const vcl::EOutOfResources&) {
    return false;  // no notification area (yet)
  }
  FTrayIconShown = true;
  return true;
}

void TMainForm::MakeTrayIcon() {
  using namespace vcl;
  FTrayIcon = new TTrayIcon(this);
  FTrayIcon->SetOnClick([this](TObject* Sender) { TrayClick(Sender); });
  FTrayIcon->SetOnMouseUp([this](TObject* Sender, TMouseButton Button, TShiftState Shift, int X,
                                 int Y) { TrayMouseUp(Sender, Button, Shift, X, Y); });
  FTrayIcon->SetOnMouseWheel([this](TObject* Sender, TShiftState Shift, int WheelDelta, int X,
                                    int Y) { TrayMouseWheel(Sender, Shift, WheelDelta, X, Y); });
  ShowMasterInTrayTip();
}

void TMainForm::StopWaitingForTray() {
  // Kept, not freed: this can run inside the timer's own event.
  FTrayWait->SetEnabled(false);
}

bool TMainForm::LoadSettings() {
  const RegistryLease lease(FRegistry);
  vcl::TRegistry& reg = lease.Registry();
  if (!reg.OpenKey(kSoftwareKey, false)) {
    // Said once, here; the later opens of this run fail quietly.
    TellUnreadableSettings(reg);
    return false;
  }
  if (reg.KeyExists(kSettingsKey)) {
    if (!reg.OpenKey(kSettingsKey, true)) return false;
  } else {
    // The first run's key and its twelve values are one save: all of them or none.
    vcl::TRegistryBatch batch(reg);
    if (!reg.OpenKey(kSettingsKey, true)) return false;
    // The startup levels start as the card's present ones, so the first start
    // changes nothing the user had set; a line that cannot be read gets no level yet.
    std::bitset<kStripCount> read;
    for (int k = 0; k < kStripCount; ++k) read[k] = ShowLine(k, false);
    reg.WriteInteger("x", Left());
    reg.WriteInteger("y", Top());
    reg.WriteInteger("height", Height());
    reg.WriteInteger("width", Width());
    for (int k = 0; k < kStripCount; ++k) {
      if (read[k])
        reg.WriteInteger(Channels()[k].ValueName, Slider(k)->Position());
      else
        reg.WriteString(Channels()[k].ValueName, kLevelNotTaken);
    }
    reg.WriteBool("usebox", true);
    reg.WriteBool("minimized", false);
    batch.Commit();
  }
  SetLeft(reg.ReadInteger("x"));
  SetTop(reg.ReadInteger("y"));
  SetHeight(reg.ReadInteger("height"));
  SetWidth(reg.ReadInteger("width"));
  KeepTitleStripReachable(*this, *Panel1);
  if (UseStartupLevels(reg)) {
    ApplyStartupLevels(reg);
  } else {
    // Not applied, but still taken from the line once it reads.
    for (int k = 0; k < kStripCount; ++k)
      FPendingLevels[k] = StartupLevelPending(reg, Channels()[k].ValueName);
  }
  FMinimized = reg.ReadBool("minimized");
  return true;
}

void TMainForm::ExitSequence(TCloser Closer) {
  const RegistryLease lease(FRegistry);
  vcl::TRegistry& reg = lease.Registry();
  // A full disk or a read-only folder must keep neither the startup levels off the card
  // nor the program from ending: the writes go on unsaved, and why is told at the end.
  reg.CollectSaveFaults();
  if (OpenSettingsKey(reg)) {
    reg.WriteInteger("x", Left());
    reg.WriteInteger("y", Top());
    reg.WriteInteger("height", Height());
    reg.WriteInteger("width", Width());
    reg.WriteBool("minimized", FMinimized);
    if (UseStartupLevels(reg)) ApplyStartupLevels(reg);
  }
  if (const std::optional<std::string>& fault = reg.SaveFault()) TellSaveFault(*fault, Closer);
}

void TMainForm::TellSaveFault(const std::string& Why, TCloser Closer) {
  // A hot key's exit sequence and the session's end that follows it meet the same disk.
  if (Why == FToldSaveFault) return;
  FToldSaveFault = Why;
  TellUnsavedSettings(Why, Closer == TCloser::Person);
}

void TMainForm::WndProc(vcl::TMessage& Message) {
  switch (Message.Msg) {
    case WM_HOTKEY:
      wmHotKey(Message);
      return;
    case WM_SHOWLINES:
      FLinesChanged = false;
      ShowLines();
      return;
    case WM_QUERYENDSESSION: {
      // The close query it runs is the session's, which no person may be there to answer.
      const bool outer = std::exchange(FSessionEnding, true);
      vcl::TForm::WndProc(Message);
      FSessionEnding = outer;
      return;
    }
    case WM_TASKBARCREATED:
      // The notification area the hidden start waits for has come.
      if (FTrayWait && FTrayWait->Enabled() && FMinimized && !IsWindowVisible(Handle()) &&
          PutTrayIcon())
        StopWaitingForTray();
      vcl::TForm::WndProc(Message);
      return;
    case WM_TASKBARGONE:
      // Nothing is left that could bring a hidden window back.
      if (FMinimized) TrayClick(this);
      return;
    case WM_SHOWREQUEST:
      // Another start asked for the window: back from the notification area, in front.
      if (FTrayWait) StopWaitingForTray();
      TrayClick(this);
      return;
    default:
      vcl::TForm::WndProc(Message);
  }
}

void TMainForm::FormCloseQuery(vcl::TObject*, bool&) {
  ExitSequence(FSessionEnding ? TCloser::Session : TCloser::Person);
  vcl::Halt(0);
}

void TMainForm::FormResize(vcl::TObject*) {
  // Options at the left end of the title strip, Minimize and Close at its right end.
  const int panelWidth = Panel1->ClientWidth();
  OptionsButton->SetBounds(0, 0, OptionsButton->Width(), OptionsButton->Height());
  MinimizeButton->SetBounds(panelWidth - 2 * MinimizeButton->Width(), 0, MinimizeButton->Width(),
                            MinimizeButton->Height());
  CloseButton->SetBounds(panelWidth - CloseButton->Width(), 0, CloseButton->Width(),
                         CloseButton->Height());

  // The strips stand edge to edge, each q wide, with a square box of side q under each
  // slider at the bottom of the client area.
  const int q = ClientWidth() / kStripCount;
  const int h = Panel1->Height();
  const int sliderHeight = std::max(0, ClientHeight() - q - h);
  for (int k = 0; k < kStripCount; ++k) {
    vcl::TTrackBar* slider = Slider(k);
    slider->SetBounds(k * q, h, q, sliderHeight);
    slider->SetThumbLength(q);
  }
  for (int k = 0; k < kStripCount; ++k)
    MuteBox(k)->SetBounds(k * q, h + Master->Height(), Master->Width(), Master->Width());

  // The shape: the side and bottom frame and the controls; caption, top frame and bare
  // client area are cut away.
  const int width = Width();
  const int height = Height();
  const int B = (width - ClientWidth()) / 2;
  const int V = height - ClientHeight();
  WindowRegion = CreateRectRgn(0, 0, width, height);
  AddRect(RGN_DIFF, B, 0, width - B, height - B);
  AddRect(RGN_DIFF, 0, 0, width, V - B);
  for (int i = 0; i < ControlCount(); ++i) {
    const vcl::TControl* child = Controls(i);
    const bool control = dynamic_cast<const vcl::TWinControl*>(child) ||
                         dynamic_cast<const vcl::TGraphicControl*>(child);
    if (!control || !child->Visible()) continue;
    AddRect(RGN_OR, B + child->Left(), V - B + child->Top(), B + child->Left() + child->Width(),
            V - B + child->Top() + child->Height());
  }
  SetWindowRgn(Handle(), WindowRegion, true);
  KeepMinimumSize(q);
}

void TMainForm::KeepMinimumSize(int StripWidth) {
  const int frameWidth = Width() - ClientWidth();
  const int frameHeight = Height() - ClientHeight();
  SetConstraints(
      {frameWidth + kStripCount * kMinStripWidth,
       frameHeight + Panel1->Height() + std::max(StripWidth, kMinStripWidth) + kMinSliderHeight});
}

void TMainForm::FormPaint(vcl::TObject*) {
  HideApplicationWindow();
}

void TMainForm::FormShow(vcl::TObject*) {}

void TMainForm::MinimizeButtonClick(vcl::TObject*) {
  FMinimized = true;
  ShowWindow(vcl::Application->Handle(), SW_MINIMIZE);
  FTrayIconShown = true;
  // An icon the tick has not released yet is used again: one icon, none left over.
  if (!FTrayIcon) {
    try {
      MakeTrayIcon();
    } catch (...) {
      // The window stays shown, so the flag must not say hidden: stored, it would
      // start every later run waiting for an area that never comes.
      FMinimized = false;
      throw;
    }
  }
  Hide();
}

void TMainForm::TrayClick(vcl::TObject*) {
  Show();
  FMinimized = false;
}

void TMainForm::TrayMouseUp(vcl::TObject*, vcl::TMouseButton Button, vcl::TShiftState, int, int) {
  if (Button != vcl::mbMiddle) return;
  // From the mute the card has now, not from one another program changed since the tick.
  ShowStrip(0);
  MasterMute->SetChecked(!MasterMute->Checked());  // the new state raises the box's click
  ShowMasterInTrayTip();
}

void TMainForm::TrayMouseWheel(vcl::TObject*, vcl::TShiftState, int WheelDelta, int, int) {
  // More notches than the range holds leave the slider at its end all the same.
  const int notches = std::clamp(WheelDelta / WHEEL_DELTA, -kWheelStepsInRange, kWheelStepsInRange);
  for (int i = 0; i < std::abs(notches); ++i) {
    // Each notch moves from the line's present level: a change another program made
    // since the tick stays, and a coarse card rounds every notch alike.
    ShowStrip(0);
    Master->SetPosition(Master->Position() - (notches > 0 ? kWheelStep : -kWheelStep));
    MasterChange(Master);
  }
  ShowMasterInTrayTip();
}

void TMainForm::CloseButtonClick(vcl::TObject*) {
  Close();
}

void TMainForm::Panel1MouseDown(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) {
  FDragX = vcl::Mouse->CursorPos().x;
  FDragY = vcl::Mouse->CursorPos().y;
  FDragLeft = Left();
  FDragTop = Top();
  Timer2->SetEnabled(true);
}

// One move per step, both axes at once, to the place at the press plus the pointer's
// travel since: the drag ends where the pointer did however late the reports come.
void TMainForm::Timer2Timer(vcl::TObject*) {
  FCursorX = vcl::Mouse->CursorPos().x;
  FCursorY = vcl::Mouse->CursorPos().y;
  if (FCursorX == FDragX && FCursorY == FDragY) return;
  FDragLeft += FCursorX - FDragX;
  FDragTop += FCursorY - FDragY;
  SetBounds(FDragLeft, FDragTop, Width(), Height());
  FDragX = FCursorX;
  FDragY = FCursorY;
}

void TMainForm::Panel1MouseUp(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) {
  Timer2->SetEnabled(false);
}

void TMainForm::OptionsButtonClick(vcl::TObject*) {
  OptionsForm->ShowModal();
}
