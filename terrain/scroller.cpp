// The viewport scroller: wrap-around window copies row by row, in its plain,
// wave and per-row callback modes, with the offset moved by Move.
#include "scroller.h"

#include <cmath>
#include <cstring>

#include "platform.h"
#include "video.h"

namespace scroller {

namespace {

void IgnoreRow(const uint8_t*, uint8_t*, int32_t) {}

constexpr int32_t kRowBytes = 320;
constexpr int32_t kPageBytes = 64000;

// True when width bytes from offset lie inside one page.
bool RowInsidePage(int32_t offset, uint16_t width) {
  return offset >= 0 && offset + width <= kPageBytes;
}

// Brings a shift into 0..width-1. Callers keep their shifts in range; this
// only guarantees that no byte outside the row is touched when they do not.
uint16_t ShiftInRow(int32_t shift, uint16_t width) {
  int32_t s = shift % width;
  if (s < 0) s += width;
  return static_cast<uint16_t>(s);
}

}  // namespace

RowProcedure RowCallback = IgnoreRow;

void ScrollerInit() { RowCallback = IgnoreRow; }

void RotatedCopy(const uint8_t* source, uint8_t* destination, uint16_t width,
                 uint16_t shift) {
  std::memcpy(destination, source + shift, width - shift);
  std::memcpy(destination + (width - shift), source, shift);
}

// Walks the window's rows from the one at s (its offset from), wrapping to
// the window's first row (windowStart) after its last, while the
// destination row (to) steps down the page: visit(i, from, to) for every
// row that lies inside both pages. Rows outside a page (a window or
// destination reaching past row 199) are left out rather than read or
// written.
template <class Visit>
void Scroller::ForEachRow(uint16_t s, int32_t windowStart, int32_t from,
                          int32_t to, Visit&& visit) {
  for (int32_t i = 0; i < height; ++i) {
    if (RowInsidePage(from, width) && RowInsidePage(to, width)) {
      visit(i, from, to);
    }
    from += kRowBytes;
    to += kRowBytes;
    ++s;
    if (s == height) {
      s = 0;
      from = windowStart;
    }
  }
}

// Mode 1 for a window as wide as the page: the rows between two wraps lie
// one after the other in both pages, so they are rotated together, as one
// copy shifted by the rotation and then the few bytes of each row's
// wrapped end. The same rows, left out the same way, as the row loop.
void Scroller::CopyWholeRowsRotated(const uint8_t* sourceFrame,
                                    uint8_t* destinationFrame, uint16_t s,
                                    int32_t windowStart, int32_t from,
                                    int32_t to, uint16_t shift) {
  int32_t runFrom = 0;
  int32_t runTo = 0;
  int32_t runRows = 0;
  auto flush = [&] {
    if (runRows == 0) return;
    const uint8_t* src = sourceFrame + runFrom;
    uint8_t* dst = destinationFrame + runTo;
    const size_t bytes = static_cast<size_t>(runRows) * kRowBytes;
    std::memcpy(dst, src + shift, bytes - shift);
    if (shift != 0) {
      for (int32_t r = 0; r < runRows; ++r) {
        std::memcpy(dst + r * kRowBytes + (kRowBytes - shift),
                    src + r * kRowBytes, shift);
      }
    }
    runRows = 0;
  };
  // A row left out breaks the run: the next row is not where it would go.
  ForEachRow(s, windowStart, from, to,
             [&](int32_t, int32_t rowFrom, int32_t rowTo) {
    if (runRows != 0 && rowFrom == runFrom + runRows * kRowBytes &&
        rowTo == runTo + runRows * kRowBytes) {
      ++runRows;
      return;
    }
    flush();
    runFrom = rowFrom;
    runTo = rowTo;
    runRows = 1;
  });
  flush();
}

void Scroller::Init(int16_t count, uint16_t amplitude) {
  phase = 0;
  srcX = 0;
  srcY = 0;
  dstX = 0;
  dstY = 0;
  width = 320;
  height = 200;
  scrollY = 0;
  scrollX = 0;
  SetWave(count, amplitude);
}

void Scroller::Done() {}

void Dispose(std::unique_ptr<Scroller> object) {
  if (object) object->Done();
}

void Scroller::SetWave(int16_t count, uint16_t amplitude) {
  waveCount = count > kMaxWave ? static_cast<int16_t>(kMaxWave) : count;
  waveAmplitude = amplitude;
  const double turn = 2.0 * 3.14159265358979323846;
  for (int i = 0; i < waveCount; ++i) {
    const double value =
        amplitude * platform::Cos(turn * i / static_cast<double>(waveCount));
    // Rounded half away from zero; only the low 16 bits are kept.
    wave[i] = static_cast<int16_t>(static_cast<uint16_t>(std::lround(value)));
  }
}

void Scroller::Advance() {
  // A wave count below 1 leaves the object without a usable table; the
  // phase then stays where it is instead of dividing by zero.
  const uint16_t count = static_cast<uint16_t>(waveCount);
  if (count != 0) phase = static_cast<uint16_t>((phase + 1u) % count);
}

void Scroller::Move() {}

void Scroller::CopyWindow(uint8_t sourcePage, uint8_t destinationPage,
                          uint8_t mode) {
  uint8_t* const sourceFrame = video::PageTable[sourcePage];
  uint8_t* const destinationFrame = video::PageTable[destinationPage];
  uint16_t s = height != 0 ? static_cast<uint16_t>(scrollY % height) : 0;
  const int32_t windowStart = video::PixelOffset(srcX, srcY);
  int32_t from = video::PixelOffset(srcX, static_cast<int16_t>(srcY + s));
  int32_t to = video::PixelOffset(dstX, dstY);
  Advance();
  // The plain rotation is the same for every row: its shift is brought into
  // the row once (the copies into the pages cannot change it).
  const uint16_t rowShift =
      mode == 1 && width != 0 ? ShiftInRow(scrollX, width) : 0;
  if (mode == 1 && width == kRowBytes && sourceFrame != destinationFrame &&
      sourceFrame != nullptr && destinationFrame != nullptr) {
    CopyWholeRowsRotated(sourceFrame, destinationFrame, s, windowStart, from,
                         to, rowShift);
    Move();
    return;
  }
  ForEachRow(s, windowStart, from, to,
             [&](int32_t i, int32_t rowFrom, int32_t rowTo) {
    const uint8_t* src = sourceFrame + rowFrom;
    uint8_t* dst = destinationFrame + rowTo;
    switch (mode) {
      case 0:
        std::memcpy(dst, src, width);
        break;
      case 1:
        if (width != 0) RotatedCopy(src, dst, width, rowShift);
        break;
      case 2:
        if (width != 0) {
          const uint16_t count = static_cast<uint16_t>(waveCount);
          int32_t v = scrollX;
          if (waveCount >= 1) v += wave[(i + phase) % count];
          if (v < 0) {
            v += width;
          } else if (v > width - 1) {
            v -= width;
          }
          RotatedCopy(src, dst, width, ShiftInRow(v, width));
        }
        break;
      case 3:
        RowCallback(src, dst, i);
        break;
      default:
        break;
    }
  });
  Move();
}

}  // namespace scroller
