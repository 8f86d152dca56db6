// Qt's own X connection, for the desktop services that speak X directly: they need no
// connection of their own, and see the server's events through Qt's event filter.
#pragma once

#include <QAbstractNativeEventFilter>
#include <cstdlib>
#include <functional>
#include <memory>

#include <xcb/xcb.h>

struct _XDisplay;  // Xlib's Display

namespace desktop {

// Null unless Qt runs on X11.
xcb_connection_t* QtConnection();
// The same connection seen through Xlib (Xlib's Display); null unless Qt runs on X11.
::_XDisplay* QtDisplay();
// The root window of Qt's default screen; 0 without a connection.
xcb_window_t QtRootWindow();

// Sees every event on Qt's connection before Qt does, for as long as it lives. The
// handler answers whether it took the event (Qt then does not see it).
class XcbEventFilter final : public QAbstractNativeEventFilter {
 public:
  using Handler = std::function<bool(const xcb_generic_event_t&)>;
  explicit XcbEventFilter(Handler AHandler);
  ~XcbEventFilter() override;
  XcbEventFilter(const XcbEventFilter&) = delete;
  XcbEventFilter& operator=(const XcbEventFilter&) = delete;

  bool nativeEventFilter(const QByteArray& EventType, void* Message, qintptr* Result) override;

 private:
  Handler handler_;
};

// The event's type without the "sent by a client" bit.
inline uint8_t EventType(const xcb_generic_event_t& Event) {
  return Event.response_type & 0x7F;
}

// The event came from a client through SendEvent, not from the server itself.
inline bool SentByClient(const xcb_generic_event_t& Event) {
  return (Event.response_type & 0x80) != 0;
}

// A reply from the server, freed with the owner.
template <typename Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
XcbReply<Reply> Owned(Reply* AReply) {
  return {AReply, &std::free};
}

// Adds Mask to the events Qt's connection selects on Window, keeping those already
// selected (Qt's own windows and the root carry masks Qt relies on).
void SelectMoreEvents(xcb_window_t Window, uint32_t Mask);

// An interned atom; 0 when the server did not answer.
xcb_atom_t InternAtom(const char* Name);

}  // namespace desktop
