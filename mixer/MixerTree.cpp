// The snapshot tree of an open device: destinations, their connections and every
// line's controls, queried once when the device opens.
#include "mixer/AMixer.h"

// The service fills one block with all the controls, and the list holds pointers into it. The list
// gets no disposer, because the block owns the records. If the query fails the list stays empty,
// so Count() is 0 even though the block may exist.
TMixerControls::TMixerControls(TAudioMixer* Mixer, const MIXERLINEA& Line)
    : FControlList(std::make_unique<TPointerList>()) {
  if (Line.cControls > 0) FControlBuffer = std::make_unique<MIXERCONTROLA[]>(Line.cControls);
  MIXERLINECONTROLSA query{};
  query.cbStruct = sizeof(MIXERLINECONTROLSA);
  query.dwLineID = Line.dwLineID;
  query.cControls = Line.cControls;
  query.cbmxctrl = sizeof(MIXERCONTROLA);
  query.pamxctrl = FControlBuffer.get();
  if (mixerGetLineControlsA(Mixer->FDeviceHandle, &query, MIXER_GETLINECONTROLSF_ALL) ==
      MMSYSERR_NOERROR) {
    for (DWORD i = 0; i < Line.cControls; ++i) FControlList->Add(&FControlBuffer[i]);
  }
}

// The list goes first, as its items point into the block.
TMixerControls::~TMixerControls() {
  FControlList.reset();
  FControlBuffer.reset();
}

[[gnu::hot]] MIXERCONTROLA* TMixerControls::Items(int Index) const {
  return static_cast<MIXERCONTROLA*>(FControlList->Items(Index));
}

// The line record is copied, which the callers rely on: they reuse one work record for every
// query.
TMixerConnection::TMixerConnection(TAudioMixer* Mixer, const MIXERLINEA& Line)
    : FMixer(Mixer), FLineInfo(Line), FControls(std::make_unique<TMixerControls>(Mixer, Line)) {}

TMixerConnection::~TMixerConnection() = default;

TMixerConnections::TMixerConnections(TAudioMixer* Mixer, const MIXERLINEA& DestLine)
    : FMixer(Mixer), FConnectionList(std::make_unique<TPointerList>()) {
  FConnectionList->SetDisposeItem([this](void* Item) { FreeConnection(Item); });
  MIXERLINEA work{};
  work.cbStruct = sizeof(MIXERLINEA);
  work.dwDestination = DestLine.dwDestination;
  // A source whose query fails is left out and the later ones move up: if source 1 of 0 to 2
  // fails, position 1 holds source 2.
  for (DWORD s = 0; s < DestLine.cConnections; ++s) {
    work.dwSource = s;
    if (mixerGetLineInfoA(Mixer->FDeviceHandle, &work, MIXER_GETLINEINFOF_SOURCE) ==
        MMSYSERR_NOERROR) {
      auto connection = std::make_unique<TMixerConnection>(Mixer, work);
      // Added before release(), so the connection is still freed if Add throws.
      FConnectionList->Add(connection.get());
      connection.release();  // the list owns it now
    }
  }
}

// The disposer calls back into this object, so the list is dropped while the object is still
// whole.
TMixerConnections::~TMixerConnections() {
  FConnectionList.reset();
}

[[gnu::hot]] TMixerConnection* TMixerConnections::Items(int Index) const {
  return static_cast<TMixerConnection*>(FConnectionList->Items(Index));
}

// The list stores untyped pointers; the cast must name the type that was added, so that its
// destructor runs and frees the controls.
void TMixerConnections::FreeConnection(void* Item) {
  delete static_cast<TMixerConnection*>(Item);
}

TMixerDestination::TMixerDestination(TAudioMixer* Mixer, const MIXERLINEA& Line)
    : FMixer(Mixer), FLineInfo(Line) {
  // The sources are queried before the destination's own controls.
  FConnections = std::make_unique<TMixerConnections>(Mixer, FLineInfo);
  FControls = std::make_unique<TMixerControls>(Mixer, Line);
}

// Reverse of the order of construction; the members' declaration order alone would drop the
// connections first.
TMixerDestination::~TMixerDestination() {
  FControls.reset();
  FConnections.reset();
}

TMixerDestinations::TMixerDestinations(TAudioMixer* Mixer)
    : FDestinationList(std::make_unique<TPointerList>()) {
  FDestinationList->SetDisposeItem([this](void* Item) { FreeDestination(Item); });
  MIXERLINEA work{};
  // The count comes from the device capabilities, so they must be filled in and the device opened
  // before the tree is built, as SetMixerID does.
  for (DWORD d = 0; d < Mixer->FDeviceCaps.cDestinations; ++d) {
    work.cbStruct = sizeof(MIXERLINEA);
    work.dwDestination = d;
    if (mixerGetLineInfoA(Mixer->FDeviceHandle, &work, MIXER_GETLINEINFOF_DESTINATION) ==
        MMSYSERR_NOERROR) {
      auto destination = std::make_unique<TMixerDestination>(Mixer, work);
      FDestinationList->Add(destination.get());
      destination.release();  // the list owns it now
    }
  }
}

// Each destination takes its own controls and connections with it.
TMixerDestinations::~TMixerDestinations() {
  FDestinationList.reset();
}

[[gnu::hot]] TMixerDestination* TMixerDestinations::Items(int Index) const {
  return static_cast<TMixerDestination*>(FDestinationList->Items(Index));
}

void TMixerDestinations::FreeDestination(void* Item) {
  delete static_cast<TMixerDestination*>(Item);
}
