// libFuzzer target: any bytes as a PNG file through StreamRows, as a height
// map (grey values) and as a colour picture (red, green, blue). A refusal
// is a FormatError; the rows that come before it must come once each, in
// order, after Begin, with values in their range.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_bounds.h"
#include "pngio.h"
#include "scratch_file.h"

namespace {

using prooffuzz::Expect;

class CheckingSink : public pngio::RowSink {
 public:
  explicit CheckingSink(int channels) : channels_(channels) {}
  void Begin(int width, int height) override {
    Expect(!begun_, "Begin once");
    Expect(width >= 1 && width <= 65535 && height >= 1 && height <= 65535, "sides in range");
    begun_ = true;
    width_ = width;
    height_ = height;
  }
  void Row(int y, const uint16_t* values) override {
    Expect(begun_ && y == rows_ && y < height_, "rows in order, after Begin");
    ++rows_;
    uint32_t sum = 0;
    for (int i = 0; i < width_ * channels_; ++i) {
      Expect(channels_ == 1 || values[i] <= 255, "colour values of 8 bits");
      sum += values[i];  // every value is read, so a short row is seen
    }
    sum_ += sum;
  }
  bool Complete() const { return begun_ && rows_ == height_; }

 private:
  int channels_;
  bool begun_ = false;
  int width_ = 0, height_ = 0, rows_ = 0;
  uint32_t sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  if (fuzzbounds::TooLarge(bytes)) return -1;
  const std::string path = prooffuzz::WriteScratch("stream_rows_fuzz", "png", bytes);
  for (int channels : {1, 3}) {
    CheckingSink sink(channels);
    try {
      pngio::StreamRows(path, channels, sink);
      Expect(sink.Complete(), "every row delivered when the read succeeds");
    } catch (const vgafiles::FormatError&) {
    }
  }
  return 0;
}
