// libFuzzer entry: every input goes through all of the converter's readers.
// A reader may refuse an input (FormatError); anything else (a crash, a
// sanitizer report, another exception) is a fault.
#include <cstddef>
#include <cstdint>
#include <span>

#include "pngio.h"
#include "vgafiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  try {
    (void)vgafiles::EncodePcx(vgafiles::DecodePcx(bytes));
  } catch (const vgafiles::FormatError&) {
  }
  try {
    (void)vgafiles::EncodeSheet(vgafiles::DecodeSheet(bytes));
  } catch (const vgafiles::FormatError&) {
  }
  try {
    (void)vgafiles::DecodePalette(bytes);
  } catch (const vgafiles::FormatError&) {
  }
  try {
    const pngio::Image image = pngio::Decode(bytes);
    const vgafiles::ColourTable grey{};
    (void)pngio::ToPicture(image, &grey, true);
  } catch (const vgafiles::FormatError&) {
  }
  return 0;
}
