/*
 * Decides from the bytes buffered so far whether an ICE message is complete, still arriving or
 * malformed, without consuming any of them.
 */
#include "platform/desktop/session/ice_frame.h"

#include <cstdint>
#include <cstring>

namespace desktop {

IceFrame ExamineIceFrame(std::span<const unsigned char> Buffered, bool Swapped,
                         const std::function<bool(unsigned)>& KnownMajor) {
  if (Buffered.empty()) return IceFrame::kPartial;
  // The first byte is enough to refuse a message, even before its header is complete.
  if (!KnownMajor(Buffered[0])) return IceFrame::kMalformed;
  if (Buffered.size() < kIceHeaderSize) return IceFrame::kPartial;
  std::uint32_t units = 0;
  std::memcpy(&units, Buffered.data() + 4, sizeof units);
  if (Swapped) units = __builtin_bswap32(units);
  // Compared in units, so no length can overflow the byte count.
  if (units > kIceMessageCap / 8) return IceFrame::kMalformed;
  // The length counts 8-byte units after the header: 3 units need 24 more bytes.
  return Buffered.size() - kIceHeaderSize >= std::size_t{units} * 8 ? IceFrame::kWhole
                                                                    : IceFrame::kPartial;
}

}  // namespace desktop
