// TAudioMixer: one mixer device, a snapshot tree of its lines and controls, level and
// mute access to one line, and the device's change messages turned into events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/vcl/classes.h"
#include "platform/vcl/messages.h"
#include "platform/winmm/mmsystem.h"

class TAudioMixer;

// Called once for each item when a TPointerList is cleared.
using TDisposeItemProc = std::function<void(void* Item)>;

// Change event: the raw device handle and line or control identifier of the message.
using TMixerChange =
    std::function<void(vcl::TObject* Sender, std::int32_t MixerH, std::int32_t ID)>;

// An ordered list of untyped pointers that can own its items through a disposer. Its
// list is held inside, on the same cache line (64 bytes with libstdc++): the tick
// counts and indexes the lists of six lines, and each costs one line besides its items.
class alignas(64) TPointerList : public vcl::TObject {
 public:
  TPointerList();
  ~TPointerList() override;

  void SetDisposeItem(TDisposeItemProc DisposeItem) { FDisposeItem = std::move(DisposeItem); }
  int Add(void* Item);
  void* Items(int Index) const;  // EListError "List index out of bounds (%d)"
  int Count() const;
  void Clear();

 private:
  TDisposeItemProc FDisposeItem;
  vcl::TList FItems;
};

// The controls of one line, as the service described them, in one block.
class TMixerControls : public vcl::TObject {
 public:
  TMixerControls(TAudioMixer* Mixer, const MIXERLINEA& Line);
  ~TMixerControls() override;

  MIXERCONTROLA* Items(int Index) const;
  int Count() const { return FControlList->Count(); }
  bool HasBlock() const { return FControlBuffer != nullptr; }

 private:
  std::unique_ptr<MIXERCONTROLA[]> FControlBuffer;
  std::unique_ptr<TPointerList> FControlList;
};

// One source line connected to a destination.
class TMixerConnection : public vcl::TObject {
 public:
  TMixerConnection(TAudioMixer* Mixer, const MIXERLINEA& Line);
  ~TMixerConnection() override;

  const MIXERLINEA& LineInfo() const { return FLineInfo; }
  TMixerControls& Controls() const { return *FControls; }

 private:
  TAudioMixer* FMixer;
  MIXERLINEA FLineInfo;
  std::unique_ptr<TMixerControls> FControls;
};

// The source lines of one destination.
class TMixerConnections : public vcl::TObject {
 public:
  TMixerConnections(TAudioMixer* Mixer, const MIXERLINEA& DestLine);
  ~TMixerConnections() override;

  TMixerConnection* Items(int Index) const;
  int Count() const { return FConnectionList->Count(); }

 private:
  void FreeConnection(void* Item);

  TAudioMixer* FMixer;
  std::unique_ptr<TPointerList> FConnectionList;
};

// One destination line, its own controls and its sources.
class TMixerDestination : public vcl::TObject {
 public:
  TMixerDestination(TAudioMixer* Mixer, const MIXERLINEA& Line);
  ~TMixerDestination() override;

  const MIXERLINEA& LineInfo() const { return FLineInfo; }
  TMixerControls& Controls() const { return *FControls; }
  TMixerConnections& Connections() const { return *FConnections; }

 private:
  TAudioMixer* FMixer;
  MIXERLINEA FLineInfo;
  std::unique_ptr<TMixerControls> FControls;
  std::unique_ptr<TMixerConnections> FConnections;
};

// All destination lines of the open device.
class TMixerDestinations : public vcl::TObject {
 public:
  explicit TMixerDestinations(TAudioMixer* Mixer);
  ~TMixerDestinations() override;

  TMixerDestination* Items(int Index) const;
  int Count() const { return FDestinationList->Count(); }

 private:
  void FreeDestination(void* Item);

  std::unique_ptr<TPointerList> FDestinationList;
};

class TAudioMixer : public vcl::TComponent {
 public:
  explicit TAudioMixer(vcl::TComponent* AOwner);
  ~TAudioMixer() override;

  // The open device's index, -1 when none is open. Writing selects a device.
  int MixerID() const { return FDeviceIndex; }
  void SetMixerID(int Value);

  const TMixerChange& OnLineChange() const { return FLineChangeHandler; }
  void SetOnLineChange(TMixerChange Handler) { FLineChangeHandler = std::move(Handler); }
  const TMixerChange& OnControlChange() const { return FControlChangeHandler; }
  void SetOnControlChange(TMixerChange Handler) { FControlChangeHandler = std::move(Handler); }

  // Line address: destination position and connection position (-1 = the destination
  // line). -1 stands for "no value" in every level and mute parameter.
  bool ReadVolume(std::int32_t DestIndex, std::int32_t ConnIndex, std::int32_t& Left,
                  std::int32_t& Right, std::int32_t& Mute, bool& VolumeUnavailable,
                  bool& MuteUnavailable);
  bool WriteVolume(std::int32_t DestIndex, std::int32_t ConnIndex, std::int32_t Left,
                   std::int32_t Right, std::int32_t Mute);
  // The line records sound (its target is the wave input): its mute is a capture
  // switch, the user's microphone. False when the address names no line.
  bool IsCaptureLine(std::int32_t DestIndex, std::int32_t ConnIndex) const;
  // The last ReadVolume passed over a level or mute control that the line has but
  // whose read failed: its -1 then means "not read this time", not "none".
  bool ReadFailed() const { return FReadFailed; }

  // The tree of the open device, or nothing while closed.
  TMixerDestinations* Topology() const { return FTopology.get(); }
  HWND NotifyWindow() const { return FNotifyWindow; }
  HMIXER DeviceHandle() const { return FDeviceHandle; }
  int DeviceCount() const { return FDeviceCount; }
  const MIXERCAPSA& DeviceCaps() const { return FDeviceCaps; }

 private:
  friend class TMixerDestinations;
  friend class TMixerConnections;
  friend class TMixerControls;

  void CloseDevice();
  bool DeviceGone();
  void NotifyWndProc(vcl::TMessage& Msg);

  HWND FNotifyWindow = nullptr;
  std::unique_ptr<TMixerDestinations> FTopology;
  std::int32_t FDeviceCount = 0;
  HMIXER FDeviceHandle = nullptr;
  std::int32_t FDeviceIndex = -1;
  MIXERCAPSA FDeviceCaps{};
  bool FReadFailed = false;
  TMixerChange FLineChangeHandler;
  TMixerChange FControlChangeHandler;
};
