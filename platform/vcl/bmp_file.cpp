#include "platform/vcl/bmp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>

#include "platform/vcl/sysutils.h"

namespace vcl::bmp {
namespace {

constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kCoreHeaderSize = 12;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kLargestHeaderSize = 124;

// The most a file can need: headers, masks, a full palette and 32-bit pixels.
constexpr std::size_t kMaxFileBytes =
    kFileHeaderSize + kLargestHeaderSize + 16 + 256 * 4 + static_cast<std::size_t>(kMaxPixels) * 4;

[[noreturn]] void Invalid() {
  throw EInvalidGraphic("Bitmap image is not valid");
}

// Little-endian reads that fail for anything past the end of the bytes.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> ABytes) : bytes_(ABytes) {}

  std::size_t Size() const { return bytes_.size(); }
  bool Has(std::uint64_t Offset, std::uint64_t Count) const {
    return Offset <= bytes_.size() && Count <= bytes_.size() - Offset;
  }
  std::uint8_t U8(std::uint64_t Offset) const {
    if (!Has(Offset, 1)) Invalid();
    return bytes_[Offset];
  }
  std::uint16_t U16(std::uint64_t Offset) const {
    return static_cast<std::uint16_t>(U8(Offset) | U8(Offset + 1) << 8);
  }
  std::uint32_t U32(std::uint64_t Offset) const {
    return static_cast<std::uint32_t>(U16(Offset)) | static_cast<std::uint32_t>(U16(Offset + 2))
                                                         << 16;
  }
  std::int32_t I32(std::uint64_t Offset) const { return static_cast<std::int32_t>(U32(Offset)); }
  const std::uint8_t* At(std::uint64_t Offset, std::uint64_t Count) const {
    if (!Has(Offset, Count)) Invalid();
    return bytes_.data() + Offset;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

TColor Rgb(unsigned R, unsigned G, unsigned B) {
  return RGBColor(static_cast<int>(R), static_cast<int>(G), static_cast<int>(B));
}

// One colour channel under a bit mask, scaled to 0..255.
class Mask {
 public:
  explicit Mask(std::uint32_t AMask) : mask_(AMask) {
    if (mask_ == 0) return;
    shift_ = std::countr_zero(mask_);
    const std::uint32_t bits = mask_ >> shift_;
    if ((bits & (bits + 1)) != 0) Invalid();  // not one run of ones
    max_ = bits;
  }
  unsigned operator()(std::uint32_t Value) const {
    if (mask_ == 0) return 0;
    return static_cast<unsigned>(
        (static_cast<std::uint64_t>((Value & mask_) >> shift_) * 255 + max_ / 2) / max_);
  }

 private:
  std::uint32_t mask_;
  int shift_ = 0;
  std::uint32_t max_ = 1;
};

struct Header {
  std::uint32_t offBits = 0;
  std::uint32_t size = 0;  // of the info header
  std::int64_t width = 0;
  std::int64_t height = 0;  // positive: rows bottom-up
  bool topDown = false;
  unsigned bitCount = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t colorsUsed = 0;
  std::array<std::uint32_t, 3> masks{};  // red, green, blue
};

Header ReadHeader(const Reader& in) {
  if (in.U8(0) != 'B' || in.U8(1) != 'M') Invalid();
  Header h;
  h.offBits = in.U32(10);
  h.size = in.U32(kFileHeaderSize);
  constexpr std::size_t info = kFileHeaderSize;
  if (h.size == kCoreHeaderSize) {
    h.width = in.U16(info + 4);
    h.height = in.U16(info + 6);
    h.bitCount = in.U16(info + 10);
  } else if (h.size >= kInfoHeaderSize && h.size <= kLargestHeaderSize) {
    h.width = in.I32(info + 4);
    const std::int32_t height = in.I32(info + 8);
    if (height == std::numeric_limits<std::int32_t>::min()) Invalid();
    h.topDown = height < 0;
    h.height = std::abs(static_cast<std::int64_t>(height));
    h.bitCount = in.U16(info + 14);
    h.compression = in.U32(info + 16);
    h.colorsUsed = in.U32(info + 32);
  } else {
    Invalid();
  }
  if (h.width <= 0 || h.height <= 0) Invalid();
  if (h.width * h.height > kMaxPixels)
    throw EOutOfResources(Format("A bitmap of %lld x %lld pixels is too large",
                                 static_cast<long long>(h.width),
                                 static_cast<long long>(h.height)));

  const unsigned bits = h.bitCount;
  switch (h.compression) {
    case kRgb:
      if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) Invalid();
      break;
    case kRle8:
    case kRle4:
      if (bits != (h.compression == kRle8 ? 8u : 4u) || h.topDown) Invalid();
      break;
    case kBitFields:
    case kAlphaBitFields:
      if (bits != 16 && bits != 32) Invalid();
      // In the larger headers the masks are part of it, else they follow it.
      for (std::size_t i = 0; i < 3; ++i) h.masks[i] = in.U32(info + kInfoHeaderSize + 4 * i);
      break;
    default:
      Invalid();  // JPEG or PNG inside, or unknown
  }
  if (h.compression == kRgb && bits == 16) h.masks = {0x7C00, 0x03E0, 0x001F};
  if (h.compression == kRgb && bits == 32) h.masks = {0xFF0000, 0x00FF00, 0x0000FF};
  return h;
}

std::vector<TColor> ReadPalette(const Reader& in, const Header& h) {
  if (h.bitCount > 8) return {};
  const std::uint32_t full = 1u << h.bitCount;
  const std::uint32_t count = h.colorsUsed == 0 ? full : std::min(h.colorsUsed, full);
  const bool core = h.size == kCoreHeaderSize;
  const std::uint64_t entry = core ? 3 : 4;
  std::uint64_t at = kFileHeaderSize + h.size;
  if (!core && h.size == kInfoHeaderSize &&
      (h.compression == kBitFields || h.compression == kAlphaBitFields))
    at += h.compression == kBitFields ? 12 : 16;
  const std::uint8_t* bytes = in.At(at, count * entry);
  std::vector<TColor> palette(full, clBlack);  // indices past the palette show black
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* c = bytes + i * entry;
    palette[i] = Rgb(c[2], c[1], c[0]);
  }
  return palette;
}

// Pixel rows as stored, each padded to four bytes.
void DecodeRows(const Reader& in, const Header& h, const std::vector<TColor>& palette,
                Picture& out) {
  const std::uint64_t stride = ((static_cast<std::uint64_t>(h.width) * h.bitCount + 31) / 32) * 4;
  const std::uint8_t* data = in.At(h.offBits, stride * static_cast<std::uint64_t>(h.height));
  out.pixels.resize(static_cast<std::size_t>(h.width * h.height));  // only once they are there
  const Mask red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]);
  for (std::int64_t row = 0; row < h.height; ++row) {
    const std::uint8_t* src = data + row * stride;
    const std::int64_t y = h.topDown ? row : h.height - 1 - row;
    TColor* dst = out.pixels.data() + y * h.width;
    for (std::int64_t x = 0; x < h.width; ++x) {
      switch (h.bitCount) {
        case 1:
        case 4:
        case 8: {
          const std::uint64_t bit = static_cast<std::uint64_t>(x) * h.bitCount;
          const unsigned byte = src[bit / 8];
          const unsigned shift = 8 - h.bitCount - bit % 8;
          dst[x] = palette[(byte >> shift) & ((1u << h.bitCount) - 1)];
          break;
        }
        case 16: {
          const std::uint32_t v = src[2 * x] | src[2 * x + 1] << 8;
          dst[x] = Rgb(red(v), green(v), blue(v));
          break;
        }
        case 24:
          dst[x] = Rgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
          break;
        default: {  // 32
          const std::uint8_t* p = src + 4 * x;
          const std::uint32_t v =
              p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
          dst[x] = Rgb(red(v), green(v), blue(v));
        }
      }
    }
  }
}

// Run-length encoded rows, bottom-up. Runs and moves that leave the picture are cut at
// its edge; pixels never written keep palette colour 0.
void DecodeRle(const Reader& in, const Header& h, const std::vector<TColor>& palette,
               Picture& out) {
  const bool four = h.compression == kRle4;
  out.pixels.assign(static_cast<std::size_t>(h.width * h.height), palette[0]);
  std::int64_t x = 0, y = 0;  // y counts rows from the bottom
  auto put = [&](unsigned index) {
    if (x < h.width && y < h.height) out.pixels[(h.height - 1 - y) * h.width + x] = palette[index];
    ++x;
  };
  std::uint64_t at = h.offBits;
  // Data that ends between two codes ends the picture there; one cut inside a code is
  // not a valid bitmap.
  while (at < in.Size()) {
    const unsigned count = in.U8(at);
    const unsigned value = in.U8(at + 1);
    at += 2;
    if (count > 0) {  // a run of count pixels
      for (unsigned i = 0; i < count; ++i)
        put(four ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
    } else if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return;
    } else if (value == 2) {  // move right and up
      x += in.U8(at);
      y += in.U8(at + 1);
      at += 2;
    } else {  // value literal pixels, padded to a 16-bit boundary
      const unsigned bytes = four ? (value + 1) / 2 : value;
      const std::uint8_t* literal = in.At(at, bytes);
      for (unsigned i = 0; i < value; ++i)
        put(four ? (i % 2 == 0 ? literal[i / 2] >> 4 : literal[i / 2] & 0x0F) : literal[i]);
      at += bytes + bytes % 2;
    }
  }
}

}  // namespace

Picture Decode(std::span<const std::uint8_t> Bytes) {
  const Reader in(Bytes);
  const Header h = ReadHeader(in);
  const std::vector<TColor> palette = ReadPalette(in, h);
  Picture out;
  out.width = static_cast<int>(h.width);
  out.height = static_cast<int>(h.height);
  if (h.compression == kRle8 || h.compression == kRle4)
    DecodeRle(in, h, palette, out);
  else
    DecodeRows(in, h, palette, out);
  return out;
}

Picture ReadFile(const std::string& FileName) {
  // Non-blocking, so a FIFO in the file's place cannot stall the caller.
  const int fd = ::open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  if (fd < 0) throw EFOpenError(Format("Cannot open file %s", FileName.c_str()));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    throw EFOpenError(Format("Cannot open file %s", FileName.c_str()));

  // No valid bitmap needs more than kMaxFileBytes; the rest of a larger file is unread.
  const std::size_t size =
      std::min(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)), kMaxFileBytes);
  std::vector<std::uint8_t> bytes(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, bytes.data() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw EReadError("Stream read error");
    if (got == 0) break;  // the file shrank: decode what is there
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return Decode(bytes);
}

}  // namespace vcl::bmp
