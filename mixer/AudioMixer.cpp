// TAudioMixer: device selection, the notification window and its messages.
#include "mixer/AMixer.h"

TAudioMixer::TAudioMixer(vcl::TComponent* AOwner) : vcl::TComponent(AOwner) {
  FTopology.reset();
  FNotifyWindow = vcl::AllocateHWnd([this](vcl::TMessage& Msg) { NotifyWndProc(Msg); });
  FDeviceCount = static_cast<std::int32_t>(mixerGetNumDevs());
  FDeviceIndex = -1;
  if (FDeviceCount > 0) SetMixerID(0);
}

TAudioMixer::~TAudioMixer() {
  CloseDevice();
  if (FNotifyWindow) {
    vcl::DeallocateHWnd(FNotifyWindow);
    FNotifyWindow = nullptr;
  }
}

void TAudioMixer::SetMixerID(int Value) {
  if (Value >= FDeviceCount) return;
  CloseDevice();
  if (Value < 0) return;
  if (mixerOpen(&FDeviceHandle, static_cast<UINT>(Value),
                reinterpret_cast<DWORD_PTR>(FNotifyWindow), 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR)
    return;
  FDeviceIndex = Value;
  // A failed capability query leaves the previous capabilities in place.
  mixerGetDevCapsA(static_cast<UINT_PTR>(Value), &FDeviceCaps, sizeof(MIXERCAPSA));
  FTopology = std::make_unique<TMixerDestinations>(this);
}

void TAudioMixer::CloseDevice() {
  if (FDeviceIndex >= 0) {
    mixerClose(FDeviceHandle);
    FDeviceIndex = -1;
  }
  FTopology.reset();
}

// An open device whose card has gone no longer answers even a line query.
bool TAudioMixer::DeviceGone() {
  if (FDeviceIndex < 0) return false;
  MIXERLINEA line{};
  line.cbStruct = sizeof(MIXERLINEA);
  return mixerGetLineInfoA(FDeviceHandle, &line, MIXER_GETLINEINFOF_DESTINATION) ==
         MMSYSERR_NODRIVER;
}

void TAudioMixer::NotifyWndProc(vcl::TMessage& Msg) {
  const auto handle = static_cast<std::int32_t>(Msg.WParam);
  const auto id = static_cast<std::int32_t>(Msg.LParam);
  switch (Msg.Msg) {
    case MM_MIXM_LINE_CHANGE:
      Msg.Result = 0;
      if (FLineChangeHandler) FLineChangeHandler(this, handle, id);
      break;
    case MM_MIXM_CONTROL_CHANGE:
      Msg.Result = 0;
      if (FControlChangeHandler) FControlChangeHandler(this, handle, id);
      break;
    case WM_DEVICECHANGE:
      // The device's card vanished and is back: open it again, as a write of MixerID
      // would, so the tree and the levels come back.
      Msg.Result = 1;
      if (Msg.WParam == DBT_DEVNODES_CHANGED && DeviceGone()) SetMixerID(FDeviceIndex);
      break;
    case WM_QUERYENDSESSION:
      // This window never stands in the way of the end of the session.
      Msg.Result = 1;
      break;
    default:
      Msg.Result = 0;
      break;
  }
}
