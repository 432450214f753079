// libFuzzer target: any bytes as a PCX file through LoadPcx, as a header
// told in words (which LoadPcx does once per file name only), and as image
// data through the decoder, into a page of exactly 64000 bytes on the heap
// so that the address sanitizer sees a write past it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pcx.h"
#include "pcxheader.h"
#include "platform.h"
#include "scratch_file.h"
#include "testing.h"
#include "video.h"

namespace {

// A file the loader stops the program on with an input/output error: too
// short for its version byte, or accepted by version but shorter than the
// palette tail. That stop is the run time's, tested elsewhere; here it
// would end the fuzzer.
bool StopsWithReadError(const uint8_t* data, size_t size) {
  return size < 2 || (data[1] >= 5 && size < 769);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    platform::testing::Reset();
    video::VideoInit();
    return true;
  }();
  (void)started;

  std::vector<uint8_t> page(64000, 0xEE);
  pcx::DecodeImage(data, static_cast<uint32_t>(size), page.data());

  const size_t headerBytes = size < 128 ? size : 128;
  const std::string told = pcxheader::Differences(pcxheader::Read(
      std::span<const uint8_t>(data, headerBytes), static_cast<int64_t>(size), size >= 769 ? data[size - 769] : -1));
  if (told.find('\n') != std::string::npos) std::abort();  // one line, always

  if (StopsWithReadError(data, size)) return 0;
  const std::string path = prooffuzz::WriteScratch("pcx_fuzz_input", "pcx", {data, size});

  const int32_t heapBefore = platform::MemAvail();
  for (bool earlier : {false, true}) {
    pcx::EarlierForm = earlier;
    video::ActiveFrame = page.data();
    const uint16_t result = pcx::LoadPcx(path);
    video::ActiveFrame = platform::ScreenFrame();
    const bool known = earlier ? (result == 0 || result == 1 || result == 255)
                               : (result == 0 || result == 2);
    if (!known) std::abort();
    if (result == 0)
      for (uint8_t c : pcx::PcxPalette)
        if (c > 63) std::abort();
    if (platform::MemAvail() != heapBefore) std::abort();
  }
  pcx::EarlierForm = false;
  return 0;
}
