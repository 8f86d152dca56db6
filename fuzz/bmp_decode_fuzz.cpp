// The banner's logo reader: any bytes decode to a picture of the size they claim, or
// are refused with the class library's error; nothing is read or written out of
// bounds and nothing larger than the limit is allocated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/vcl/bmp_file.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/sysutils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  try {
    const vcl::bmp::Picture picture = vcl::bmp::Decode(std::span(Data, Size));
    const auto pixels = static_cast<std::int64_t>(picture.width) * picture.height;
    if (picture.width <= 0 || picture.height <= 0 || pixels > vcl::bmp::kMaxPixels ||
        static_cast<std::int64_t>(picture.pixels.size()) != pixels)
      std::abort();
  } catch (const vcl::EInvalidGraphic&) {
  } catch (const vcl::EOutOfResources&) {
  }
  return 0;
}
