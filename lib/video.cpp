// The video core: page set-up and the graphics mode, block moves, the
// palette and its fades, pixels, lines and boxes, and sprites and sprite
// sheets.
#include "video.h"

#include <algorithm>
#include <cstring>

#include "exitchain.h"
#include "memblock.h"
#include "platform.h"

namespace video {

namespace {
constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr uint32_t kFrameBytes = 64000;
constexpr uint8_t kMaxPages = 8;
// The one block-move path of this platform is the C library's memcpy and
// memset; it is the 32-bit path of the processor table (an 80486 outside
// real mode), so CpuClass reads 6. Nothing branches on it.
constexpr uint8_t kCpuClassFlat = 6;
}  // namespace

// ------------------------------------------------------------ pages

Frame PageTable[9] = {};
Frame ActiveFrame = nullptr;
uint16_t PageCount = 1;
uint16_t RowOffset[200] = {};
uint8_t CpuClass = kCpuClassFlat;
uint8_t SavedVideoMode = platform::kTextMode;
bool EarlierForm = false;

namespace {

// A page number that names a frame: 1..PageCount, with a frame behind it.
// Every operation that takes a page number passes it through here, so a page
// that is not set up is never touched.
Frame PageFrame(uint8_t page) {
  if (page < 1 || page > kMaxPages || page > (PageCount & 0xFF)) return nullptr;
  return PageTable[page];
}

// Takes one 64000-byte page: from memblock, or in the earlier form straight
// from the run time's heap. Either way a shortage is the heap-overflow stop.
Frame AllocPage() {
  if (EarlierForm) return static_cast<Frame>(platform::HeapAlloc(kFrameBytes));
  void* block = memblock::AllocBlock(kFrameBytes);
  if (block == nullptr) platform::RunError(203);
  return static_cast<Frame>(block);
}

void FreePage(Frame& frame) {
  if (frame == nullptr) return;
  if (EarlierForm) {
    platform::HeapFree(frame, kFrameBytes);
    frame = nullptr;
    return;
  }
  void* block = frame;
  memblock::FreeBlock(block);
  frame = nullptr;
}

// Gives back the heap pages and leaves only the screen. ActiveFrame goes back
// to the screen too, so that it never points at a freed page.
void ReleasePages() {
  for (int k = 2; k <= kMaxPages; ++k) FreePage(PageTable[k]);
  PageTable[1] = platform::ScreenFrame();
  ActiveFrame = PageTable[1];
  PageCount = 1;
}

void FillRowOffset() {
  for (int y = 0; y < kHeight; ++y)
    RowOffset[y] = static_cast<uint16_t>(y * kWidth);
}

// The row table is ready before any module's start-up, so that a block move
// made before VideoInit still addresses rows correctly.
[[maybe_unused]] const bool RowOffsetReady = (FillRowOffset(), true);

}  // namespace

void VideoInit() {
  CpuClass = kCpuClassFlat;
  FillRowOffset();
  for (Frame& frame : PageTable) frame = nullptr;
  // Drawing before InitGraphics lands in the screen memory rather than at nil.
  ActiveFrame = platform::ScreenFrame();
  FadeBuffer.fill(0);
  SpriteCount = 0;
}

void InitGraphics(uint8_t count) {
  // A second call without CloseGraphics gives the earlier pages back first.
  ReleasePages();
  count = std::clamp<uint8_t>(count, 1, kMaxPages);
  for (int k = 2; k <= count; ++k) PageTable[k] = AllocPage();
  PageCount = count;
  SavedVideoMode = platform::CurrentVideoMode();
  platform::SetVideoMode(platform::kGraphicsMode);
  SetDefaultPalette();
  for (int k = 2; k <= count; ++k)
    std::memcpy(PageTable[k], PageTable[1], kFrameBytes);
}

void CloseGraphics() {
  ReleasePages();
  platform::SetVideoMode(SavedVideoMode);
}

void SetActivePage(uint8_t page) {
  Frame frame = PageFrame(page);
  if (frame != nullptr) ActiveFrame = frame;
}

void CopyPage(uint8_t from, uint8_t to) {
  Frame source = PageFrame(from);
  Frame destination = PageFrame(to);
  if (source == nullptr || destination == nullptr) return;
  CopyFrame(source, destination);
}

void CopyFrame(const uint8_t* source, uint8_t* destination) {
  if (source == nullptr || destination == nullptr) return;
  if (source != destination) std::memcpy(destination, source, kFrameBytes);
  if (destination == platform::ScreenFrame()) platform::FrameComplete();
}

void ClearActivePage(uint8_t colour) {
  if (ActiveFrame == nullptr) return;
  std::memset(ActiveFrame, colour, kFrameBytes);
}

namespace {

// Copies the rows of a rectangle that lies inside both frames. The terrain
// renderer's blocks are a few bytes wide: those widths get fixed-size moves,
// chosen once per rectangle rather than once per row.
template <int W>
void CopyRowsOf(uint8_t* to, const uint8_t* from, int height) {
  for (; height > 0; --height, from += kWidth, to += kWidth)
    std::memcpy(to, from, W);
}

void CopyRows(uint8_t* to, const uint8_t* from, int width, int height) {
  switch (width) {
    case 1:
      for (; height > 0; --height, from += kWidth, to += kWidth) *to = *from;
      return;
    case 2: return CopyRowsOf<2>(to, from, height);
    case 3: return CopyRowsOf<3>(to, from, height);
    case 4: return CopyRowsOf<4>(to, from, height);
    case 5: return CopyRowsOf<5>(to, from, height);
    case 6: return CopyRowsOf<6>(to, from, height);
    case 7: return CopyRowsOf<7>(to, from, height);
    case 8: return CopyRowsOf<8>(to, from, height);
    default:
      for (; height > 0; --height, from += kWidth, to += kWidth)
        std::memcpy(to, from, static_cast<size_t>(width));
      return;
  }
}

}  // namespace

// Every rectangle but the short runs that CopyRectTo copies inline.
void CopyRectToGeneral(int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                       int16_t destX, int16_t destY, const uint8_t* source,
                       uint8_t* destination) {
  if (source == nullptr || destination == nullptr) return;
  RectCopy copy;
  if (!ClipRectCopy(x1, y1, x2, y2, destX, destY, copy)) return;
  const uint8_t* from = source + copy.sourceOffset;
  uint8_t* to = destination + copy.destinationOffset;
  const int width = copy.width;
  const int height = copy.height;
  if (source == destination) {
    // Within one frame the rectangle copies as if through a buffer: rows
    // are taken in the order that reads each before it is overwritten.
    const size_t bytes = static_cast<size_t>(width);
    if (to > from) {
      for (int r = height - 1; r >= 0; --r)
        std::memmove(to + r * kWidth, from + r * kWidth, bytes);
    } else {
      for (int r = 0; r < height; ++r)
        std::memmove(to + r * kWidth, from + r * kWidth, bytes);
    }
    return;
  }
  CopyRows(to, from, width, height);
}

void CopyRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2,
              const uint8_t* source, uint8_t* destination) {
  if (source == nullptr || destination == nullptr) return;
  ClampToScreen(x1, y1);
  ClampToScreen(x2, y2);
  if (x2 < x1) SwapInt(x1, x2);
  if (y2 < y1) SwapInt(y1, y2);
  if (source != destination) {
    uint32_t offset = RowOffset[y1] + static_cast<uint32_t>(x1);
    const size_t width = static_cast<size_t>(x2 - x1 + 1);
    for (int y = y1; y <= y2; ++y, offset += kWidth)
      std::memcpy(destination + offset, source + offset, width);
  }
  if (destination == platform::ScreenFrame()) platform::FrameComplete();
}

void StorePointer(void*& destination, const void* address) {
  destination = const_cast<void*>(address);
}

// ------------------------------------------------------------ palette

namespace {

// One component of the default palette's groups 1..15: the intensity of the
// text colours' dark half. Group 1 shows them at 35, group 15 at 39; the
// groups between rise evenly.
constexpr uint8_t GroupHigh(int group) {
  return static_cast<uint8_t>(35 + (4 * (group - 1) + 7) / 14);
}

// The grey that opens groups 1..15.
constexpr uint8_t kGroupGrey[16] = {0,  0,  8,  12, 16, 20, 24, 28,
                                    32, 36, 40, 44, 48, 52, 56, 63};

// The 16 text colours with the dark half at intensity high, the half-bright
// component (brown's green, the light colours' other components) at low, and
// the light half at full intensity.
constexpr void PutTextColours(Palette& p, int first, uint8_t high, uint8_t low,
                              uint8_t full) {
  const uint8_t colours[16][3] = {
      {0, 0, 0},          {0, 0, high},       {0, high, 0},
      {0, high, high},    {high, 0, 0},       {high, 0, high},
      {high, low, 0},     {high, high, high}, {low, low, low},
      {low, low, full},   {low, full, low},   {low, full, full},
      {full, low, low},   {full, low, full},  {full, full, low},
      {full, full, full}};
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c)
      p[static_cast<size_t>((first + i) * 3 + c)] = colours[i][c];
}

constexpr Palette MakeDefaultPalette() {
  Palette p{};
  PutTextColours(p, 0, 42, 21, 63);
  for (int group = 1; group < 16; ++group) {
    const uint8_t high = GroupHigh(group);
    PutTextColours(p, group * 16, high, static_cast<uint8_t>(high - 20), 63);
    for (int c = 0; c < 3; ++c)
      p[static_cast<size_t>(group * 48 + c)] = kGroupGrey[group];
  }
  return p;
}

// Fills work with source scaled by k / steps and shows it at the start of
// the next retrace. The arithmetic is done before the wait.
void FadeStep(Palette& work, const Palette& source, uint32_t k, uint32_t steps) {
  for (size_t i = 0; i < work.size(); ++i)
    work[i] = static_cast<uint8_t>(uint32_t{source[i]} * k / steps);
  platform::WaitRetrace();
  platform::SetDac(work.data());
}

// The fades with work and source in one palette would overwrite the source
// while they read it; such a call fades a copy instead.
void Fade(uint16_t steps, Palette& work, const Palette& palette, bool in) {
  Palette copy;
  const Palette* source = &palette;
  if (&work == &palette) {
    copy = palette;
    source = &copy;
  }
  if (steps == 0) {
    // No steps to divide by: one frame of the fade's end.
    if (in)
      work = *source;
    else
      work.fill(0);
    platform::WaitRetrace();
    platform::SetDac(work.data());
    return;
  }
  for (uint32_t i = 0; i <= steps; ++i)
    FadeStep(work, *source, in ? i : steps - i, steps);
}

}  // namespace

constinit const Palette DefaultPalette = MakeDefaultPalette();
Palette FadeBuffer = {};

void SetPalette(const Palette& palette) { platform::SetDac(palette.data()); }

uint16_t ReadPalette(std::string_view name, Palette& palette, uint16_t n) {
  platform::File file;
  // An unopened file makes the read and the close that follow fail with 103.
  if (file.Open(name) != 0) return 103;
  // At most the 256 entries the palette has.
  const uint32_t wanted = std::min<uint32_t>(n, 256) * 3;
  uint32_t got = 0;
  uint16_t result = file.Read(palette.data(), wanted, &got);
  if (result == 0 && got < wanted) result = 100;
  const uint16_t closed = file.Close();
  return result != 0 ? result : closed;
}

void SetDefaultPalette() { platform::SetDac(DefaultPalette.data()); }

void FadeOut(uint16_t steps, const Palette& palette) {
  Fade(steps, FadeBuffer, palette, false);
}

void FadeIn(uint16_t steps, Palette& work, const Palette& palette) {
  Fade(steps, work, palette, true);
}

void FadeOut(uint16_t steps, Palette& work, const Palette& palette) {
  Fade(steps, work, palette, false);
}

void RotatePalette(Palette& palette, uint8_t first, uint16_t count, bool up) {
  if (first + count > 255) count = static_cast<uint16_t>(256 - first);
  if (count == 0) return;
  uint8_t* run = palette.data() + first * 3;
  const size_t bytes = size_t{count} * 3;
  if (up)
    std::rotate(run, run + bytes - 3, run + bytes);
  else
    std::rotate(run, run + 3, run + bytes);
}

// ------------------------------------------------------------ drawing

ClipRect ClipWindow = {0, 0, 319, 199};


void PutPixel(int16_t x, int16_t y, uint8_t colour) {
  if (x < 0 || x > kWidth - 1 || y < 0 || y > kHeight - 1) return;
  if (ActiveFrame == nullptr) return;
  ActiveFrame[RowOffset[y] + x] = colour;
}

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
  if (ActiveFrame == nullptr) return;
  ClampToScreen(x1, y1);
  ClampToScreen(x2, y2);
  int dx = x2 - x1;
  if (dx == 0) {
    uint8_t* p = ActiveFrame + RowOffset[std::min(y1, y2)] + x1;
    for (int n = std::abs(y2 - y1) + 1; n > 0; --n, p += kWidth) *p = colour;
    return;
  }
  if (dx < 0) {
    SwapInt(x1, x2);
    SwapInt(y1, y2);
    dx = -dx;
  }
  int dy = y2 - y1;
  uint8_t* p = ActiveFrame + RowOffset[y1] + x1;
  if (dy == 0) {
    std::memset(p, colour, static_cast<size_t>(dx + 1));
    return;
  }
  int rowStep = kWidth;
  if (dy < 0) {
    dy = -dy;
    rowStep = -kWidth;
  }
  // The first pixel, then one step and one pixel per unit of the major axis.
  // The test is made on d before it is updated; d = 0 takes the diagonal.
  *p = colour;
  if (dy > dx) {
    // y-major.
    int d = 2 * dx - dy;
    const int straightStep = 2 * dx;
    const int diagonalStep = 2 * dx - 2 * dy;
    for (int n = dy; n > 0; --n) {
      p += rowStep;
      if (d >= 0) {
        d += diagonalStep;
        p += 1;
      } else {
        d += straightStep;
      }
      *p = colour;
    }
  } else {
    // x-major, 45 degrees included.
    int d = 2 * dy - dx;
    const int straightStep = 2 * dy;
    const int diagonalStep = 2 * dy - 2 * dx;
    for (int n = dx; n > 0; --n) {
      p += 1;
      if (d >= 0) {
        d += diagonalStep;
        p += rowStep;
      } else {
        d += straightStep;
      }
      *p = colour;
    }
  }
}

namespace {

// Region code of a point against ClipWindow: 1 below, 2 above, 4 right,
// 8 left.
int RegionCode(int x, int y) {
  int code = 0;
  if (y > ClipWindow.yMax)
    code += 1;
  else if (y < ClipWindow.yMin)
    code += 2;
  if (x > ClipWindow.xMax)
    code += 4;
  else if (x < ClipWindow.xMin)
    code += 8;
  return code;
}

// offset + (a * b) div c, truncating toward zero. The operands are taken
// wide enough that nothing wraps; the result lies between the two end points
// of the line being clipped, so it fits in 16 bits.
int16_t MoveAlong(int offset, int a, int b, int c) {
  return static_cast<int16_t>(offset + int64_t{a} * b / c);
}

}  // namespace

void DrawClippedLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                     uint8_t colour) {
  for (;;) {
    int c1 = RegionCode(x1, y1);
    int c2 = RegionCode(x2, y2);
    if ((c1 & c2) != 0 || (c1 | c2) == 0) break;
    if (c1 == 0) {
      SwapInt(x1, x2);
      SwapInt(y1, y2);
      std::swap(c1, c2);
    }
    if (c1 & 1) {
      x1 = MoveAlong(x1, ClipWindow.yMax - y1, x2 - x1, y2 - y1);
      y1 = ClipWindow.yMax;
    } else if (c1 & 2) {
      x1 = MoveAlong(x1, ClipWindow.yMin - y1, x2 - x1, y2 - y1);
      y1 = ClipWindow.yMin;
    } else if (c1 & 4) {
      y1 = MoveAlong(y1, ClipWindow.xMax - x1, y2 - y1, x2 - x1);
      x1 = ClipWindow.xMax;
    } else {
      y1 = MoveAlong(y1, ClipWindow.xMin - x1, y2 - y1, x2 - x1);
      x1 = ClipWindow.xMin;
    }
  }
  const ClipRect& w = ClipWindow;
  if (exitchain::InRect(x1, y1, w.xMin, w.yMin, w.xMax, w.yMax) &&
      exitchain::InRect(x2, y2, w.xMin, w.yMin, w.xMax, w.yMax))
    DrawLine(x1, y1, x2, y2, colour);
}

// ------------------------------------------------------------ sprites

uint16_t SpriteCount = 0;
uint8_t ScaleTableX[320] = {};
uint8_t ScaleTableY[320] = {};
uint8_t ScaleRowBuffer[320] = {};

uint16_t SpriteSize(uint16_t w, uint16_t h) {
  return static_cast<uint16_t>(uint32_t{w} * h + 4);
}

namespace {

// The largest record a 16-bit SpriteSize can describe.
constexpr uint32_t kLargestRecord = 65535;

// A sprite block: memblock's, or in the earlier form the run time's heap,
// where a shortage (or a record no heap block can hold) is error 203.
// nullptr when memblock cannot supply it.
Sprite* AllocSprite(uint32_t size) {
  if (EarlierForm) {
    if (size > kLargestRecord) platform::RunError(203);
    return static_cast<Sprite*>(platform::HeapAlloc(size));
  }
  if (size > kLargestRecord) return nullptr;
  if (static_cast<int64_t>(size) > platform::MemAvail()) return nullptr;
  return static_cast<Sprite*>(memblock::AllocBlock(static_cast<int32_t>(size)));
}

void FreeSprite(Sprite* sprite, uint32_t size) {
  if (EarlierForm) {
    platform::HeapFree(sprite, size);
    return;
  }
  void* block = sprite;
  memblock::FreeBlock(block);
}

// Draws the part of a width x height sprite at (x, y) that lies on the page;
// pixel value 0 leaves the page as it was.
void Blit(int x, int y, const Sprite* sprite) {
  const int width = sprite->width;
  const int height = sprite->height;
  const int c0 = std::max(0, -x);
  const int c1 = std::min(width, kWidth - x);
  const int r0 = std::max(0, -y);
  const int r1 = std::min(height, kHeight - y);
  if (c0 >= c1 || r0 >= r1) return;
  const uint8_t* row = sprite->Pixels() + r0 * width;
  uint8_t* to = ActiveFrame + RowOffset[y + r0] + x;
  for (int r = r0; r < r1; ++r, row += width, to += kWidth)
    for (int c = c0; c < c1; ++c)
      if (row[c] != 0) to[c] = row[c];
}

}  // namespace

int16_t LoadSpriteSheet(std::string_view name, SpriteSheet sheet) {
  if (!EarlierForm && !exitchain::FileExists(name)) return -1;
  platform::File file;
  file.Open(name);  // an unopened file ends the loop at once; Close says 103
  uint16_t count = 0;
  uint16_t result = 0;
  while (!file.Eof()) {
    // A full sheet ends the load: no record is stored beyond its length.
    if (count >= sheet.size()) break;
    uint8_t header[4];
    uint32_t got = 0;
    result = file.Read(header, 4, &got);
    if (result != 0) break;
    if (got < 4) {
      result = 100;  // the file ends inside a record: dropped, not counted
      break;
    }
    const uint16_t width = static_cast<uint16_t>(header[0] | header[1] << 8);
    const uint16_t height = static_cast<uint16_t>(header[2] | header[3] << 8);
    const uint32_t pixels = uint32_t{width} * height;
    // Counted in 32 bits: a record too large for SpriteSize is refused, as a
    // block the heap cannot supply.
    const uint32_t size = pixels + 4;
    Sprite* sprite = AllocSprite(size);
    if (sprite == nullptr) {
      file.Close();
      SpriteCount = count;
      return -1;
    }
    sprite->width = width;
    sprite->height = height;
    result = file.Read(sprite->Pixels(), pixels, &got);
    if (result == 0 && got < pixels) result = 100;
    if (result != 0) {
      FreeSprite(sprite, size);
      break;
    }
    sheet[count] = sprite;
    ++count;
  }
  const uint16_t closed = file.Close();
  SpriteCount = count;
  return static_cast<int16_t>(result != 0 ? result : closed);
}

void DrawSprite(int16_t x, int16_t y, const Sprite* sprite, bool centred) {
  if (sprite == nullptr || ActiveFrame == nullptr) return;
  const int width = sprite->width;
  const int height = sprite->height;
  if (width == 0 || height == 0) return;
  // Wide arithmetic: a position far off the screen cannot wrap onto it.
  int left = x;
  int top = y;
  if (centred) {
    left -= width / 2;
    top -= height / 2;
  }
  // Whole or not at all: (left, top) inside (0, 0)..(320 - w, 200 - h).
  if (left < 0 || top < 0 || left > kWidth - width || top > kHeight - height)
    return;
  Blit(left, top, sprite);
}

void DrawSprite(int16_t x, int16_t y, const Sprite* sprite) {
  if (sprite == nullptr || ActiveFrame == nullptr) return;
  if (sprite->width == 0 || sprite->height == 0) return;
  Blit(x, y, sprite);
}

namespace {

// The step table for a source size m and a target size n, both 1..320: a
// repeat count per source index whose first m entries add up to n. False
// (table unusable) when a count would not fit in a byte.
bool BuildStepTable(uint8_t table[320], int m, int n) {
  std::memset(table, 0, 320);
  if (m >= n) {
    int d = 2 * n - m;
    int taken = 0;
    for (int j = 0; taken < n && j < 320; ++j) {
      if (d >= 0) {
        table[j] = 1;
        ++taken;
        d += 2 * n - 2 * m;
      } else {
        d += 2 * n;
      }
    }
    return true;
  }
  // Enlarging: counts up to 320 are gathered in 16 bits first.
  uint16_t counts[321] = {};
  counts[0] = 1;
  int d = 2 * m - n;
  int j = 0;
  for (int i = 1; i < n; ++i) {
    if (d >= 0) {
      d += 2 * m - 2 * n;
      ++j;
    } else {
      d += 2 * m;
    }
    ++counts[j];
  }
  // The walk may step one index past the last source pixel.
  if (j >= m) counts[0] = static_cast<uint16_t>(counts[0] + counts[j]);
  for (int i = 0; i < m; ++i) {
    if (counts[i] > 255) return false;
    table[i] = static_cast<uint8_t>(counts[i]);
  }
  return true;
}

}  // namespace

void ScaleSprite(const Sprite* source, Sprite* destination, uint16_t newWidth,
                 uint16_t newHeight, uint32_t destinationSize) {
  if (destination == nullptr || destinationSize < 4) return;
  const auto valid = [](int size) { return size >= 1 && size <= kWidth; };
  const bool fits = source != nullptr && valid(source->width) &&
                    valid(source->height) && valid(newWidth) &&
                    valid(newHeight) &&
                    uint32_t{newWidth} * newHeight + 4 <= destinationSize &&
                    BuildStepTable(ScaleTableX, source->width, newWidth) &&
                    BuildStepTable(ScaleTableY, source->height, newHeight);
  if (!fits) {
    // Outside the limits the result is an empty sprite: drawing it draws
    // nothing, and nothing is written past the header.
    destination->width = 0;
    destination->height = 0;
    return;
  }
  // Read before the header is written: source and destination may be one.
  const int sourceWidth = source->width;
  const int sourceHeight = source->height;
  const uint8_t* row = source->Pixels();
  destination->width = newWidth;
  destination->height = newHeight;
  uint8_t* out = destination->Pixels();
  for (int r = 0; r < sourceHeight; ++r, row += sourceWidth) {
    const int k = ScaleTableY[r];
    if (k == 0) continue;
    std::memcpy(ScaleRowBuffer, row, static_cast<size_t>(sourceWidth));
    uint8_t* first = out;
    for (int j = 0; j < sourceWidth; ++j)
      for (int n = ScaleTableX[j]; n > 0; --n) *out++ = ScaleRowBuffer[j];
    for (int copy = 1; copy < k; ++copy, out += newWidth)
      std::memcpy(out, first, newWidth);
  }
}

}  // namespace video
