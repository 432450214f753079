// libFuzzer target: any bytes as a VSP sprite sheet, loaded by
// LoadSpriteSheet in its normal and its earlier form through a scratch
// file. Every result is checked against a plain walk over the records, and
// every sprite loaded is drawn (both forms of DrawSprite) and rescaled into
// pages and buffers of exactly their size, so that a write past one is an
// address-sanitizer report.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <vector>

#include "memblock.h"
#include "platform.h"
#include "scratch_file.h"
#include "testing.h"
#include "video.h"

namespace {

using prooffuzz::Expect;

constexpr size_t kSheetLength = 48;
// Large enough that no record of a fuzz input runs out of heap; the
// shortage paths are the unit tests' business.
constexpr uint32_t kHeapBudget = 64u << 20;

struct Record {
  uint16_t width, height;
  size_t offset;  // of the pixels in the input
};

// What a load of the bytes must give: the records stored and the result.
struct Expected {
  std::vector<Record> records;
  int16_t result = 0;
  bool tooLarge = false;  // stopped at a record above the largest block
};

// largest: the largest sprite block the form can take. The normal form's
// blocks come from memblock, whose own 4-byte header must fit the heap's
// 65535-byte limit too; the earlier form takes them from the heap itself.
Expected Walk(const uint8_t* data, size_t size, size_t largest) {
  Expected e;
  size_t at = 0;
  while (at < size && e.records.size() < kSheetLength) {
    if (size - at < 4) {
      e.result = 100;
      break;
    }
    const uint16_t w = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
    const uint16_t h = static_cast<uint16_t>(data[at + 2] | data[at + 3] << 8);
    const size_t pixels = size_t{w} * h;
    if (pixels + 4 > largest) {
      e.result = -1;
      e.tooLarge = true;
      break;
    }
    if (size - at - 4 < pixels) {
      e.result = 100;
      break;
    }
    e.records.push_back({w, h, at + 4});
    at += 4 + pixels;
  }
  return e;
}

// A page and sprites3d's scaling buffer, each a heap block of exactly its
// size, kept from input to input.
constexpr uint32_t kBuffer = 40004;
std::vector<uint8_t>& Page() {
  static std::vector<uint8_t> page(64000, 0);
  return page;
}
std::vector<uint8_t>& ScaleBuffer() {
  static std::vector<uint8_t> buffer(kBuffer, 0);
  return buffer;
}

// Draws and rescales one sprite the way the programs use them.
void Exercise(const video::Sprite* sprite) {
  video::ActiveFrame = Page().data();
  const int w = sprite->width;
  const int h = sprite->height;
  const int16_t places[][2] = {{160, 100}, {0, 0}, {319, 199},
                               {static_cast<int16_t>(-w / 2), static_cast<int16_t>(-h / 2)},
                               {static_cast<int16_t>(320 - w), static_cast<int16_t>(200 - h)},
                               {-32768, 32767}};
  for (const auto& p : places) {
    video::DrawSprite(p[0], p[1], sprite, true);
    video::DrawSprite(p[0], p[1], sprite, false);
    video::DrawSprite(p[0], p[1], sprite);
  }
  video::ActiveFrame = platform::ScreenFrame();

  // The sizes sprites3d asks for, one from the sprite's own, and one too
  // large for the buffer.
  auto* scaled = reinterpret_cast<video::Sprite*>(ScaleBuffer().data());
  const uint16_t sizes[][2] = {{4, 2},
                               {197, 195},
                               {static_cast<uint16_t>(1 + (w * 3 + h) % 320),
                                static_cast<uint16_t>(1 + (h * 5 + w) % 320)},
                               {320, 320}};
  for (const auto& s : sizes) {
    video::ScaleSprite(sprite, scaled, s[0], s[1], kBuffer);
    const uint32_t bytes = uint32_t{scaled->width} * scaled->height + 4;
    Expect(bytes <= kBuffer, "a scaled sprite fits its buffer");
    Expect((scaled->width == 0) == (scaled->height == 0),
           "a scaled sprite is empty in both sizes or in neither");
  }
  // A buffer smaller than the header is left alone.
  std::array<uint8_t, 3> tiny{7, 7, 7};
  video::ScaleSprite(sprite, reinterpret_cast<video::Sprite*>(tiny.data()), 4,
                     2, static_cast<uint32_t>(tiny.size()));
  Expect(tiny == (std::array<uint8_t, 3>{7, 7, 7}),
         "nothing is written into a buffer below 4 bytes");
}

void Load(bool earlier, const std::string& path, const uint8_t* data,
          const Expected& expected) {
  video::EarlierForm = earlier;
  std::array<video::Sprite*, kSheetLength> slots{};
  const int32_t freeBefore = platform::MemAvail();
  const int16_t result = video::LoadSpriteSheet(path, video::SpriteSheet(slots));
  if (result != expected.result || video::SpriteCount != expected.records.size())
    std::fprintf(stderr, "%s form: result %d, %u sprites; expected %d, %zu sprites\n",
                 earlier ? "earlier" : "normal", result, video::SpriteCount,
                 expected.result, expected.records.size());
  Expect(result == expected.result, "the load's result");
  Expect(video::SpriteCount == expected.records.size(), "SpriteCount");
  for (size_t i = 0; i < kSheetLength; ++i) {
    video::Sprite* s = slots[i];
    if (i >= expected.records.size()) {
      Expect(s == nullptr, "no sprite stored past the records loaded");
      continue;
    }
    const Record& r = expected.records[i];
    Expect(s != nullptr, "a loaded record is stored");
    Expect(s->width == r.width && s->height == r.height, "a sprite's sizes");
    const size_t pixels = size_t{r.width} * r.height;
    Expect(pixels == 0 || std::memcmp(s->Pixels(), data + r.offset, pixels) == 0,
           "a sprite's pixels");
    // The two forms store the same sprites; drawing them once is enough.
    if (!earlier) Exercise(s);
    if (earlier) {
      platform::HeapFree(s, static_cast<uint32_t>(pixels + 4));
    } else {
      void* block = s;
      memblock::FreeBlock(block);
    }
  }
  Expect(platform::MemAvail() == freeBefore,
         "every block of a load is given back when its sprites are");
  video::EarlierForm = false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    platform::testing::Reset(kHeapBudget);
    video::VideoInit();
    return true;
  }();
  (void)started;

  const std::string path = prooffuzz::WriteScratch("vsp_fuzz", "bin", {data, size});
  Load(false, path, data, Walk(data, size, 65535 - 4));
  // The earlier form stops the program (error 203) at a record too large
  // for one heap block; every other input must load as the walk says.
  const Expected earlier = Walk(data, size, 65535);
  if (!earlier.tooLarge) Load(true, path, data, earlier);
  return 0;
}
