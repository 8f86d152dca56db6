// Whether the bytes a session manager has sent so far hold one whole ICE message, judged
// without taking them from the socket: libICE reads a message with blocking reads, so it
// is handed one only once all of it has arrived.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

namespace desktop {

// Major opcode, minor opcode, two data bytes, then the length of the rest in 8-byte
// units, in the sender's byte order.
inline constexpr std::size_t kIceHeaderSize = 8;
// No message a client is sent comes near this; a longer one is a peer gone wrong.
inline constexpr std::size_t kIceMessageCap = 64 * 1024;

enum class IceFrame {
  kWhole,     // a whole message is buffered: reading it cannot block
  kPartial,   // more is to come
  kMalformed  // an unknown protocol or an oversized length: the connection is lost
};

// Buffered: the bytes waiting, from a message's first on. Swapped: the peer's byte order
// is not this machine's. KnownMajor: whether a major opcode names one of the
// connection's protocols.
IceFrame ExamineIceFrame(std::span<const unsigned char> Buffered, bool Swapped,
                         const std::function<bool(unsigned)>& KnownMajor);

}  // namespace desktop
