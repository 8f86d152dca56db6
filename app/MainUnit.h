// TMainForm: the main window with its six channel strips, the polling tick, the
// settings kept in the registry and the title strip.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

#include "app/ChannelTable.h"
#include "mixer/AMixer.h"
#include "platform/registry/registry.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

class TOptionsForm;
class TTrayIcon;

class TMainForm : public vcl::TForm {
 public:
  explicit TMainForm(vcl::TComponent* AOwner);
  ~TMainForm() override;

  // Components, in the order the window declares them.
  TAudioMixer* Mixer;
  vcl::TTrackBar* Master;
  vcl::TTrackBar* Wave;
  vcl::TTrackBar* Aux;
  vcl::TTrackBar* Mic;
  vcl::TTrackBar* CD;
  vcl::TTrackBar* Midi;
  vcl::TTimer* Timer1;
  vcl::TCheckBox* MasterMute;
  vcl::TCheckBox* WaveMute;
  vcl::TCheckBox* AuxMute;
  vcl::TCheckBox* MicMute;
  vcl::TCheckBox* CDMute;
  vcl::TCheckBox* MidiMute;
  vcl::TPanel* Panel1;
  vcl::TSpeedButton* MinimizeButton;
  vcl::TSpeedButton* CloseButton;
  vcl::TSpeedButton* OptionsButton;
  vcl::TTimer* Timer2;

  // Strip handlers: write the strip's level and mute state to its line.
  void MasterChange(vcl::TObject* Sender);
  void WaveChange(vcl::TObject* Sender);
  void AuxChange(vcl::TObject* Sender);
  void MicChange(vcl::TObject* Sender);
  void CDChange(vcl::TObject* Sender);
  void MidiChange(vcl::TObject* Sender);
  void MasterMuteClick(vcl::TObject* Sender);
  void WaveMuteClick(vcl::TObject* Sender);
  void AuxMuteClick(vcl::TObject* Sender);
  void MicMuteClick(vcl::TObject* Sender);
  void CDMuteClick(vcl::TObject* Sender);
  void MidiMuteClick(vcl::TObject* Sender);

  void Timer1Timer(vcl::TObject* Sender);
  // A line or control of the card changed, made by anyone: the strips follow on the
  // next turn of the message loop, once for all the changes that came together.
  void MixerChange(vcl::TObject* Sender, std::int32_t MixerH, std::int32_t ID);
  void FormCreate(vcl::TObject* Sender);
  void FormCloseQuery(vcl::TObject* Sender, bool& CanClose);
  void FormResize(vcl::TObject* Sender);
  void FormPaint(vcl::TObject* Sender);
  void FormShow(vcl::TObject* Sender);
  void MinimizeButtonClick(vcl::TObject* Sender);
  void CloseButtonClick(vcl::TObject* Sender);
  void Panel1MouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift,
                       int X, int Y);
  void Panel1MouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X,
                     int Y);
  void Timer2Timer(vcl::TObject* Sender);
  void OptionsButtonClick(vcl::TObject* Sender);
  // The tray icon's click: the window comes back.
  void TrayClick(vcl::TObject* Sender);
  // A middle click on the tray icon toggles Master's mute box, as a click on the box does.
  void TrayMouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X,
                   int Y);
  // The wheel over the tray icon moves the Master strip one step a notch, up louder, as a
  // move of its slider does.
  void TrayMouseWheel(vcl::TObject* Sender, vcl::TShiftState Shift, int WheelDelta, int X, int Y);

  // WM_HOTKEY: the system hot keys registered by FormCreate.
  void wmHotKey(vcl::TMessage& Message);

  // Who ends the program, which decides where a save that failed is told: on screen to
  // a person who closed the window, else (the session's end, a hot key, the display
  // gone) on standard error.
  enum class TCloser { Session, Person };

  // Stores place, size and hidden flag, then re-applies the startup levels. A save the
  // file refuses (a full disk, a read-only folder) stops neither: its reason is told
  // once, after, as Closer says.
  void ExitSequence(TCloser Closer = TCloser::Session);

  bool Minimized() const { return FMinimized; }
  bool TrayIconShown() const { return FTrayIconShown; }
  TTrayIcon* TrayIcon() const { return FTrayIcon; }
  const vcl::TRegistry* Registry() const { return FRegistry.get(); }

 protected:
  // Routes the window's own messages (WM_HOTKEY) to their handlers.
  void WndProc(vcl::TMessage& Message) override;

 private:
  friend class TOptionsForm;  // borrows FRegistry while it is shown

  // Reads one startup level per strip, sets the slider and writes it to the line. A
  // level still to be taken is taken from its line if it reads, else the line is left.
  void ApplyStartupLevels(vcl::TRegistry& Registry);
  // Stores strip k's shown position as its startup level, if the level is still to be
  // taken; the tick calls it once the line reads.
  void TakeStartupLevel(int Strip);
  void StripChange(int Strip);
  // The six strips read and shown, as a tick does after its housekeeping; a startup
  // level still to be taken is taken from a line that reads.
  void ShowLines();
  // Strip k read and shown the same way.
  void ShowStrip(int Strip);
  // Moves strip k's controls to what its line reports; a failed read keeps them. A
  // changed mute state is written back to the line unless WriteBack is false. True
  // when the line's level was read.
  bool ShowLine(int Strip, bool WriteBack = true);
  // Loads the settings; false when the key cannot be opened (nothing is loaded then).
  bool LoadSettings();
  // The five system hot keys, ids 0 to 4 in order.
  void RegisterHotKeys();
  // The tick's first step: now and then, the upgrade banner.
  void BannerChance();
  void HideApplicationWindow();
  void ReleaseTrayIcon();
  // A stored hidden flag starts the program in the notification area: at once when
  // there is one, else as soon as one appears within 10 s; after that the window shows.
  void StartHidden();
  // Makes the tray icon; false when there is no notification area.
  bool PutTrayIcon();
  // Makes the tray icon and hooks its events; EOutOfResources when the shell refuses it.
  void MakeTrayIcon();
  // The tray icon's tip: the application's title, and below it Master's level or mute
  // as the strip shows them.
  void ShowMasterInTrayTip();
  void StopWaitingForTray();
  // Tells why the exit sequence's settings were not saved, unless that was told already.
  void TellSaveFault(const std::string& Why, TCloser Closer);
  // The smallest size that leaves every slider a height and every strip a width.
  void KeepMinimumSize(int StripWidth);

  vcl::TTrackBar* Slider(int Strip) const;
  vcl::TCheckBox* MuteBox(int Strip) const;

  TTrayIcon* FTrayIcon = nullptr;
  // Runs while a hidden start waits for a notification area.
  vcl::TTimer* FTrayWait = nullptr;
  bool FTrayIconShown = false;
  std::unique_ptr<vcl::TRegistry> FRegistry;
  bool FMinimized = false;
  // Strips whose startup level is still to be taken from their line.
  std::bitset<kStripCount> FPendingLevels;
  // A refresh of the strips is queued and has not run yet.
  bool FLinesChanged = false;
  // The session's end is asking the window: its close query comes from no person.
  bool FSessionEnding = false;
  // The last reason told for settings the exit sequence could not save.
  std::string FToldSaveFault;
  std::int32_t FDragX = 0;
  std::int32_t FDragY = 0;
  // The window's place at the press, then the place the last drag step moved it to: a
  // step moves from here, never from the place the window manager last reported, which
  // may lag behind by several steps.
  std::int32_t FDragLeft = 0;
  std::int32_t FDragTop = 0;
  std::int32_t FCursorX = 0;
  std::int32_t FCursorY = 0;
};

// The program's main window, set before its creation handler runs.
extern TMainForm* MainForm;
