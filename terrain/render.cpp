// The terrain renderer. A depth walk steps through the terrain rows from
// far to near while it advances through the image rows of the sampled
// window; for every row a column walk steps across the screen's columns
// while it advances through the image columns. Each (row, column) sample
// paints one vertical strip, copied from the colour image and lifted by the
// height image. Nearer rows paint over farther ones; there is no depth
// buffer.
//
// The pass draws exactly the bytes that one video::CopyRectTo per row of
// every strip would draw (and draws the random bits in the same order), but
// much faster. The column walk is the same for every terrain row, so it is
// walked once per pass, and whether a column's strips fit inside the pages
// is decided there too. A strip that fits (almost every one) is drawn with
// no cutting at all: its (up to four) source runs are loaded once and stored
// row after row with fixed-size stores (FastStretchedPass, FastBlockPass).
// Other strips are cut to the pages once, not once per row. Strips whose
// coordinates would wrap around 16 bits, passes with a page missing and
// passes that record their copies for the benchmarks go through CopyRectTo
// row by row, as the general path.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "math3d.h"
#include "platform.h"
#include "randombits.h"
#include "terrain.h"
#include "video.h"

namespace terrain {

int16_t EyeLift = 0;
std::vector<RowCopy>* RecordRowCopies = nullptr;

namespace {

constexpr uint8_t kColourPage = 3;
constexpr uint8_t kFramePage = 2;
constexpr int kRow = 320;
constexpr int kRows = 200;

// 16-bit wrap-around, as the renderer's arithmetic has always had it.
constexpr int16_t Narrow(int32_t v) { return static_cast<int16_t>(v); }

constexpr int ClampColumn(int x) { return x < 0 ? 0 : x > 319 ? 319 : x; }
constexpr int ClampRow(int y) { return y < 0 ? 0 : y > 199 ? 199 : y; }

// What GetPixel reads from a page that is not set up.
constexpr uint8_t kFlatRow[kRow] = {};

// The column walk of a pass, walked once. A walk longer than the table
// (only from extreme arguments) is walked afresh for every row.
constexpr int kMaxColumns = 1024;
struct Columns {
  int count = 0;  // 0: not kept
  int16_t w[kMaxColumns];
  int16_t x[kMaxColumns];
  int16_t heightColumn[kMaxColumns];  // x forced into 0..319
};

// One terrain row as its strips see it.
struct Row {
  int16_t y;
  int16_t s1, s2;                 // screen rows of this and the next ground
  const uint8_t* heights;         // height image row y, clamped
  const uint8_t* nextHeights;     // row y + 1, clamped
};

// Terrain row r at image row y: its screen rows and its height rows (those
// of a page that is not set up read as flat).
inline Row MakeRow(int16_t r, int16_t y, uint8_t depthStep,
                   const uint8_t* heightFrame) {
  Row row;
  row.y = y;
  ProjectRow(r, depthStep, row.s1, row.s2);
  if (heightFrame != nullptr) {
    row.heights = heightFrame + ClampRow(y) * kRow;
    row.nextHeights = heightFrame + ClampRow(Narrow(y + 1)) * kRow;
  } else {
    row.heights = row.nextHeights = kFlatRow;
  }
  return row;
}

// Every copy of the general path: one CopyRectTo, and its rows appended to
// the record when the benchmarks ask for one.
void CopyRun(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t destX,
             int16_t destY, const uint8_t* colour, uint8_t* frame) {
  if (RecordRowCopies != nullptr && colour != nullptr && frame != nullptr) {
    video::RectCopy copy;
    if (video::ClipRectCopy(x1, y1, x2, y2, destX, destY, copy)) {
      for (int r = 0; r < copy.height; ++r) {
        RecordRowCopies->push_back(
            RowCopy{copy.sourceOffset + r * kRow,
                    copy.destinationOffset + r * kRow,
                    static_cast<int16_t>(copy.width)});
      }
    }
  }
  video::CopyRectTo(x1, y1, x2, y2, destX, destY, colour, frame);
}

// The part shared by both variants, after their eye lift: both walks,
// calling strip(w, x, heightColumn, row) for every sample, then the
// viewfinder.
// Always inlined, so that the strip's state (the random bits above all)
// stays local to the pass and out of reach of its byte stores.
template <class Strip>
[[gnu::always_inline]] inline void RenderPass(int16_t mapX0, int16_t mapY0, int16_t mapX1, int16_t mapY1,
                int16_t colFrom, int16_t rowFrom, int16_t colTo, int16_t rowTo,
                uint8_t stripWidth, uint8_t depthStep, uint8_t heightPage,
                Strip&& strip) {
  // Both widths divide; the controls keep them at 1 or more, and a pass
  // asked to divide by 0 draws no terrain.
  if (stripWidth != 0 && depthStep != 0) {
    const int16_t firstColumn = Narrow(colFrom / stripWidth);
    const int16_t lastColumn = Narrow(colTo / depthStep);
    const uint8_t* heightFrame = video::ReadablePage(heightPage);
    const int32_t columnCount =
        std::abs(int32_t{lastColumn} - int32_t{firstColumn}) + 1;
    Columns columns;
    if (columnCount <= kMaxColumns) {
      Walk(firstColumn, lastColumn, mapX0, mapX1, [&](int16_t w, int16_t x) {
        columns.w[columns.count] = w;
        columns.x[columns.count] = x;
        columns.heightColumn[columns.count] =
            static_cast<int16_t>(ClampColumn(x));
        ++columns.count;
      });
    }
    Walk(rowFrom, rowTo, mapY0, mapY1, [&](int16_t r, int16_t y) {
      const Row row = MakeRow(r, y, depthStep, heightFrame);
      if (columns.count != 0) {
        for (int c = 0; c < columns.count; ++c) {
          strip(columns.w[c], columns.x[c], columns.heightColumn[c], row);
        }
      } else {
        Walk(firstColumn, lastColumn, mapX0, mapX1, [&](int16_t w, int16_t x) {
          strip(w, x, static_cast<int16_t>(ClampColumn(x)), row);
        });
      }
    });
  }
  if (ShowViewfinder) {
    CopyRun(mapX0, mapY0, Narrow(mapX0 + Sampling), Narrow(mapY0 + Sampling),
            250, 5, video::PageTable[kColourPage],
            video::PageTable[kFramePage]);
  }
}

// A third of every height, as the strips divide it.
struct Thirds {
  int16_t of[256];
};
constexpr Thirds MakeThirds() {
  Thirds t{};
  for (int h = 0; h < 256; ++h) t.of[h] = static_cast<int16_t>(h / 3);
  return t;
}
constexpr Thirds kThirds = MakeThirds();

// Heights of a strip's own ground (t1) and the next row's ground (t2), in
// screen rows; a height of 255 lifts the ground 85 rows.
struct StripRows {
  bool drawn;  // false when the strip's top lies at row 190 or below
  int16_t span;  // t2 - t1
  int16_t top;   // t1 + EyeLift
};

inline StripRows MeasureStrip(int16_t heightColumn, const Row& row,
                              int16_t eyeLift) {
  StripRows rows{};
  const int16_t t1 = Narrow(row.s1 - kThirds.of[row.heights[heightColumn]]);
  // Only the top is tested: a strip that starts above row 190 may reach
  // below it.
  rows.top = Narrow(t1 + eyeLift);
  if (rows.top >= 190) return rows;
  rows.drawn = true;
  const int16_t t2 = Narrow(row.s2 - kThirds.of[row.nextHeights[heightColumn]]);
  rows.span = Narrow(t2 - t1);
  return rows;
}

// One run of stripWidth pixels of image row y per screen row, rows top to
// top + span; with jitter, one of the four neighbouring runs, drawn afresh
// per row. Without jitter the strip starts one pixel left of its column.
// The general path: one CopyRectTo per row.
void DrawStretchedStripByRows(int16_t x, int16_t y, int16_t left, int16_t top,
                              int16_t span, uint8_t stripWidth, bool jitter,
                              RandomBits& bits, const uint8_t* colour,
                              uint8_t* frame) {
  const int16_t runEnd = Narrow(x + stripWidth - 1);
  if (jitter) {
    for (int32_t k = 0; k <= span; ++k) {
      const unsigned pair = bits.NextPair();
      const int jx = static_cast<int>(pair & 1u);
      const int jy = static_cast<int>(pair >> 1);
      const int16_t sy = Narrow(y + jy);
      CopyRun(Narrow(x + jx), sy, Narrow(runEnd + jx), sy, left,
              Narrow(top + k), colour, frame);
    }
  } else {
    for (int32_t k = 0; k <= span; ++k) {
      CopyRun(x, y, runEnd, y, Narrow(left - 1), Narrow(top + k), colour,
              frame);
    }
  }
}

// W bytes (1 to 8) of one row held in a register, moved in pieces of 4, 2
// and 1 bytes (never more than W bytes are read or written).
template <int W>
inline uint64_t LoadRun(const uint8_t* from) {
  uint64_t v = 0;
  int at = 0;
  if constexpr ((W & 4) != 0) {
    uint32_t piece;
    std::memcpy(&piece, from, 4);
    v = piece;
    at = 4;
  }
  if constexpr ((W & 2) != 0) {
    uint16_t piece;
    std::memcpy(&piece, from + at, 2);
    v |= uint64_t{piece} << (8 * at);
    at += 2;
  }
  if constexpr ((W & 1) != 0) v |= uint64_t{from[at]} << (8 * at);
  if constexpr (W == 8) std::memcpy(&v, from, 8);
  return v;
}
template <int W>
inline void StoreRun(uint8_t* to, uint64_t v) {
  if constexpr (W == 8) {
    std::memcpy(to, &v, 8);
    return;
  }
  int at = 0;
  if constexpr ((W & 4) != 0) {
    const auto piece = static_cast<uint32_t>(v);
    std::memcpy(to, &piece, 4);
    at = 4;
  }
  if constexpr ((W & 2) != 0) {
    const auto piece = static_cast<uint16_t>(v >> (8 * at));
    std::memcpy(to + at, &piece, 2);
    at += 2;
  }
  if constexpr ((W & 1) != 0) to[at] = static_cast<uint8_t>(v >> (8 * at));
}

// n bytes (n > 8) of a run wider than 8: up to 16 as two 8-byte moves that overlap
// in the middle, wider ones by memcpy.
inline void MoveWideRun(uint8_t* to, const uint8_t* from, size_t n) {
  if (n <= 16) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
    return;
  }
  std::memcpy(to, from, n);
}

// A run of a stretched strip cut to the pages: the bytes to read (nullptr:
// this run copies nothing), where they go in a frame row, how many.
struct CutRun {
  const uint8_t* from;
  int toColumn;
  int length;
};

// Cuts the run starting at image (sx, sy), stripWidth long, for screen
// column destX, as CopyRectTo cuts a one-row rectangle.
inline CutRun Cut(int sx, int sy, int destX, int stripWidth,
                  const uint8_t* colour) {
  CutRun run{nullptr, 0, 0};
  if (sy < 0 || sy >= kRows) return run;
  int start = sx;
  int to = destX;
  const int length = video::ClipSpan(start, to, stripWidth, kRow);
  if (length <= 0) return run;
  return CutRun{colour + sy * kRow + start, to, length};
}

// One stretched strip, cut once. W is the strip width when it is 1 to 8
// (0: any other width); J is the jitter. Returns false, having drawn
// nothing and drawn no bits, when the strip's coordinates would wrap around
// 16 bits: the caller then draws it row by row.
template <int W, bool J>
inline bool DrawStretchedStrip(int16_t x, int16_t y, int16_t left,
                               int16_t top, int16_t span, int stripWidth,
                               RandomBits& bits, const uint8_t* colour,
                               uint8_t* frame) {
  // The rightmost source column, x + stripWidth - 1 (+ 1 with jitter), and
  // the strip's last screen row must not pass 32767.
  if (int32_t{x} + stripWidth - (J ? 0 : 1) > 32767) return false;
  if (span < 0) return true;
  if (int32_t{top} + span > 32767) return false;
  // Rows top + k outside the frame copy nothing, but their bits are drawn.
  const int first = std::max(0, -int{top});
  const int last = std::min(int{span}, kRows - 1 - int{top});
  if (first > last) {
    if (J) bits.SkipPairs(static_cast<uint32_t>(span) + 1u);
    return true;
  }
  uint8_t* rowStart = frame + (top + first) * kRow;
  if (!J) {
    const CutRun run = Cut(x, y, Narrow(left - 1), stripWidth, colour);
    if (run.from == nullptr) return true;
    uint8_t* to = rowStart + run.toColumn;
    if (W != 0 && run.length == W) {
      const uint64_t v = LoadRun<W>(run.from);
      for (int k = first; k <= last; ++k, to += kRow) StoreRun<W>(to, v);
    } else {
      const auto n = static_cast<size_t>(run.length);
      for (int k = first; k <= last; ++k, to += kRow)
        std::memcpy(to, run.from, n);
    }
    return true;
  }
  bits.SkipPairs(static_cast<uint32_t>(first));
  const bool inside = x >= 0 && x + W + 1 <= kRow && y >= 0 &&
                      y + 1 < kRows && left >= 0 && left + W <= kRow;
  if (W != 0 && inside) {
    // The four runs, by jx + 2 * jy.
    const uint8_t* from = colour + y * kRow + x;
    const uint64_t runs[4] = {LoadRun<W>(from), LoadRun<W>(from + 1),
                              LoadRun<W>(from + kRow),
                              LoadRun<W>(from + kRow + 1)};
    uint8_t* to = rowStart + left;
    for (auto rows = static_cast<uint32_t>(last - first + 1); rows != 0;) {
      uint32_t got;
      const uint8_t* pairs = bits.TakePairs(rows, got);
      rows -= got;
      for (uint32_t k = 0; k < got; ++k, to += kRow) StoreRun<W>(to, runs[pairs[k]]);
    }
  } else {
    const CutRun runs[4] = {Cut(x, y, left, stripWidth, colour),
                            Cut(x + 1, y, left, stripWidth, colour),
                            Cut(x, y + 1, left, stripWidth, colour),
                            Cut(x + 1, y + 1, left, stripWidth, colour)};
    if (runs[0].from == nullptr && runs[1].from == nullptr &&
        runs[2].from == nullptr && runs[3].from == nullptr) {
      // Wholly off the frame (wide strips past its right edge): only the
      // bits of its rows.
      bits.SkipPairs(static_cast<uint32_t>(span - first) + 1u);
      return true;
    }
    uint8_t* to = rowStart;
    for (int k = first; k <= last; ++k, to += kRow) {
      const CutRun& run = runs[bits.NextPair()];
      if (run.from != nullptr) {
        std::memcpy(to + run.toColumn, run.from,
                    static_cast<size_t>(run.length));
      }
    }
  }
  bits.SkipPairs(static_cast<uint32_t>(span - last));
  return true;
}

// The rows of a block strip that lie inside both frames (two different
// frames), with fixed-size moves for widths up to 8.
template <int W>
inline void CopyBlockRowsOf(uint8_t* to, const uint8_t* from, int height) {
  for (; height > 0; --height, to += kRow, from += kRow)
    StoreRun<W>(to, LoadRun<W>(from));
}
inline void CopyBlockRows(uint8_t* to, const uint8_t* from, int width,
                          int height) {
  switch (width) {
    case 1: return CopyBlockRowsOf<1>(to, from, height);
    case 2: return CopyBlockRowsOf<2>(to, from, height);
    case 3: return CopyBlockRowsOf<3>(to, from, height);
    case 4: return CopyBlockRowsOf<4>(to, from, height);
    case 5: return CopyBlockRowsOf<5>(to, from, height);
    case 6: return CopyBlockRowsOf<6>(to, from, height);
    case 7: return CopyBlockRowsOf<7>(to, from, height);
    case 8: return CopyBlockRowsOf<8>(to, from, height);
    default:
      for (; height > 0; --height, to += kRow, from += kRow)
        MoveWideRun(to, from, static_cast<size_t>(width));
  }
}

// A strip the fast pass does not draw itself: cut to the pages, or row by
// row.
template <int W, bool J>
[[gnu::noinline]] void DrawCutStrip(int16_t x, int16_t y, int16_t left,
                                    int16_t top, int16_t span,
                                    uint8_t stripWidth, RandomBits& bits,
                                    const uint8_t* colour, uint8_t* frame) {
  if (DrawStretchedStrip<W, J>(x, y, left, top, span, stripWidth, bits,
                               colour, frame)) {
    return;
  }
  DrawStretchedStripByRows(x, y, left, top, span, stripWidth, J, bits,
                           colour, frame);
}

// The stretched pass between two different pages, when the column walk
// fits its table, for strip width W (1 to 8; 0: any width, stripWidth): the
// same strips in the same order, with the same bits, as RenderPass with
// DrawStretchedStrip.
// A strip whose rows all lie inside the frame and whose runs all lie inside
// both pages (almost every strip) is drawn here without any cutting: its
// column's part of that test is made once per pass, its row's once per
// terrain row. Returns false, having done nothing, when the walk is longer
// than the table.
template <int W, bool J>
bool FastStretchedPass(int16_t mapX0, int16_t mapY0, int16_t mapX1,
                       int16_t mapY1, int16_t colFrom, int16_t rowFrom,
                       int16_t colTo, int16_t rowTo, uint8_t stripWidth,
                       uint8_t depthStep, uint8_t heightPage, RandomBits& bits,
                       const uint8_t* colour, uint8_t* frame) {
  const int width = W != 0 ? W : stripWidth;
  const int16_t firstColumn = Narrow(colFrom / width);
  const int16_t lastColumn = Narrow(colTo / depthStep);
  if (std::abs(int32_t{lastColumn} - int32_t{firstColumn}) + 1 > kMaxColumns) {
    return false;
  }
  // With jitter a run may start one column right and one row down; without
  // it the strip is drawn one column left of its place.
  constexpr int kReach = J ? 1 : 0;
  struct Column {
    int16_t x;
    int16_t heightColumn;
    int16_t left;
    int16_t to;     // the first column drawn
    bool inside;    // every run of the column within both pages' columns
    bool beside;    // every run of the column wholly left or right of them
  };
  Column columns[kMaxColumns];
  int count = 0;
  Walk(firstColumn, lastColumn, mapX0, mapX1, [&](int16_t w, int16_t x) {
    Column& c = columns[count++];
    c.x = x;
    c.heightColumn = static_cast<int16_t>(ClampColumn(x));
    c.left = Narrow(width * w);
    c.to = Narrow(J ? c.left : c.left - 1);
    c.inside = x >= 0 && x <= kRow - width - kReach && c.to >= 0 &&
               c.to <= kRow - width;
    // (x kept far from the ends of 16 bits, where its runs would wrap.)
    c.beside = (c.to >= kRow || c.to <= -width) && x > -32000 && x < 32000;
  });
  const uint8_t* heightFrame = video::ReadablePage(heightPage);
  const int16_t eyeLift = EyeLift;
  RandomBits local = bits;
  // The pairs the strips take, from a window onto the source's buffer held
  // here (in registers, where no store into the frame can reach it):
  // windowStart to windowEnd, the next at next. Drop hands the pairs taken
  // back to the source before anything else draws from it.
  const uint8_t* windowStart = nullptr;
  const uint8_t* next = nullptr;
  const uint8_t* windowEnd = nullptr;
  auto settle = [&] {
    local.Drop(static_cast<uint32_t>(next - windowStart));
    windowStart = next = windowEnd = nullptr;
  };
  Walk(rowFrom, rowTo, mapY0, mapY1, [&](int16_t r, int16_t y) {
    const Row row = MakeRow(r, y, depthStep, heightFrame);
    const bool rowInside = y >= 0 && y <= kRows - 1 - kReach;
    const uint8_t* fromRow = rowInside ? colour + y * kRow : colour;
    for (int i = 0; i < count; ++i) {
      const Column& c = columns[i];
      // MeasureStrip's sums, written out here: through MeasureStrip this
      // loop ran about 6 % slower.
      const int16_t t1 =
          Narrow(row.s1 - kThirds.of[row.heights[c.heightColumn]]);
      const int16_t top = Narrow(t1 + eyeLift);
      if (top >= 190) continue;
      const int16_t t2 =
          Narrow(row.s2 - kThirds.of[row.nextHeights[c.heightColumn]]);
      const int16_t span = Narrow(t2 - t1);
      if (span < 0) continue;  // no rows, no bits
      const int rows = int{span} + 1;
      if (c.beside) {
        // Nothing of it is drawn, but its rows' bits are.
        if constexpr (J) {
          if (windowEnd - next >= rows) {
            next += rows;
          } else {
            settle();
            local.SkipPairs(static_cast<uint32_t>(rows));
          }
        }
        continue;
      }
      if (c.inside && rowInside && top >= 0 && int{top} + rows <= kRows) {
        const uint8_t* from = fromRow + c.x;
        uint8_t* to = frame + top * kRow + c.to;
        uint8_t* const end = to + rows * kRow;
        if constexpr (!J) {
          if constexpr (W == 0) {
            const auto n = static_cast<size_t>(width);
            for (; to != end; to += kRow) MoveWideRun(to, from, n);
          } else {
            const uint64_t v = LoadRun<W>(from);
            for (; to != end; to += kRow) StoreRun<W>(to, v);
          }
          continue;
        } else {
          if (windowEnd - next < rows && rows <= RandomBits::kPairs) {
            settle();
            uint32_t count = 0;
            windowStart = next = local.Window(static_cast<uint32_t>(rows), count);
            windowEnd = next + count;
          }
          const uint8_t* pairs = nullptr;
          if (windowEnd - next >= rows) {
            pairs = next;
            next += rows;
          }
          if (pairs == nullptr) {
            // Taller than the bits held at a time: cut.
          } else if constexpr (W == 0) {
            static constexpr int kOffset[4] = {0, 1, kRow, kRow + 1};
            const auto n = static_cast<size_t>(width);
            for (; to != end; to += kRow, ++pairs)
              MoveWideRun(to, from + kOffset[*pairs], n);
            continue;
          } else {
            // The four runs, by jx + 2 * jy: a run and the one a column
            // right from one load of W + 1 bytes.
            uint64_t runs[4];
            if constexpr (W < 8) {
              const uint64_t upper = LoadRun<W + 1>(from);
              const uint64_t lower = LoadRun<W + 1>(from + kRow);
              runs[0] = upper;
              runs[1] = upper >> 8;
              runs[2] = lower;
              runs[3] = lower >> 8;
            } else {
              runs[0] = LoadRun<W>(from);
              runs[1] = LoadRun<W>(from + 1);
              runs[2] = LoadRun<W>(from + kRow);
              runs[3] = LoadRun<W>(from + kRow + 1);
            }
            for (; to != end; to += kRow, ++pairs) StoreRun<W>(to, runs[*pairs]);
            continue;
          }
        }
      }
      if constexpr (J) settle();
      DrawCutStrip<W, J>(c.x, y, c.left, top, span, stripWidth, local,
                         colour, frame);
    }
  });
  if constexpr (J) settle();
  bits = local;
  if (ShowViewfinder) {
    CopyRun(mapX0, mapY0, Narrow(mapX0 + Sampling), Narrow(mapY0 + Sampling),
            250, 5, colour, frame);
  }
  return true;
}

// The stretched pass for one strip width class and jitter setting.
template <int W, bool J>
void StretchedPass(int16_t mapX0, int16_t mapY0, int16_t mapX1, int16_t mapY1,
                   int16_t colFrom, int16_t rowFrom, int16_t colTo,
                   int16_t rowTo, uint8_t stripWidth, uint8_t depthStep,
                   uint8_t heightPage, RandomBits& bits) {
  const uint8_t* colour = video::PageTable[kColourPage];
  uint8_t* frame = video::PageTable[kFramePage];
  const bool byRows = RecordRowCopies != nullptr || colour == nullptr ||
                      frame == nullptr || colour == frame;
  if (!byRows && stripWidth != 0 && depthStep != 0 &&
      FastStretchedPass<W, J>(mapX0, mapY0, mapX1, mapY1, colFrom, rowFrom,
                              colTo, rowTo, stripWidth, depthStep, heightPage,
                              bits, colour, frame)) {
    return;
  }
  const int16_t eyeLift = EyeLift;
  RandomBits local = bits;
  RenderPass(mapX0, mapY0, mapX1, mapY1, colFrom, rowFrom, colTo, rowTo,
             stripWidth, depthStep, heightPage,
             [&](int16_t w, int16_t x, int16_t heightColumn, const Row& row) {
               const StripRows rows = MeasureStrip(heightColumn, row, eyeLift);
               if (!rows.drawn) return;
               const int16_t left = Narrow(stripWidth * w);
               if (!byRows &&
                   DrawStretchedStrip<W, J>(x, row.y, left, rows.top,
                                            rows.span, stripWidth, local,
                                            colour, frame)) {
                 return;
               }
               DrawStretchedStripByRows(x, row.y, left, rows.top, rows.span,
                                        stripWidth, J, local, colour, frame);
             });
  bits = local;
}

// Calls f with the strip width as a compile-time constant for widths 1 to
// 8, and with 0 (any width) for the others.
template <class F>
decltype(auto) WithStripWidth(uint8_t stripWidth, F&& f) {
  switch (stripWidth) {
    case 1: return f(std::integral_constant<int, 1>{});
    case 2: return f(std::integral_constant<int, 2>{});
    case 3: return f(std::integral_constant<int, 3>{});
    case 4: return f(std::integral_constant<int, 4>{});
    case 5: return f(std::integral_constant<int, 5>{});
    case 6: return f(std::integral_constant<int, 6>{});
    case 7: return f(std::integral_constant<int, 7>{});
    case 8: return f(std::integral_constant<int, 8>{});
    default: return f(std::integral_constant<int, 0>{});
  }
}

// The block pass between two different pages, when the column walk fits
// its table, for strip width W (1 to 8; 0: any width, stripWidth): the
// same blocks in the same order, with the same bits, as RenderBlocks'
// general loop. A block wholly inside both pages is copied here without
// cutting; the rest are cut as CopyRectTo cuts them. Returns false, having
// done nothing, when the walk is longer than the table.
template <int W, bool J>
bool FastBlockPass(int16_t mapX0, int16_t mapY0, int16_t mapX1,
                   int16_t mapY1, int16_t colFrom, int16_t rowFrom,
                   int16_t colTo, int16_t rowTo, uint8_t stripWidth,
                   uint8_t depthStep, uint8_t heightPage,
                   const uint8_t* colour, uint8_t* frame) {
  const int width = W != 0 ? W : stripWidth;
  const int16_t firstColumn = Narrow(colFrom / width);
  const int16_t lastColumn = Narrow(colTo / depthStep);
  if (std::abs(int32_t{lastColumn} - int32_t{firstColumn}) + 1 > kMaxColumns) {
    return false;
  }
  constexpr int kReach = J ? 1 : 0;  // a block may start one column right
  struct Column {
    int16_t x;
    int16_t heightColumn;
    int16_t left;
    bool inside;  // every block of the column within both pages' columns
  };
  Column columns[kMaxColumns];
  int count = 0;
  Walk(firstColumn, lastColumn, mapX0, mapX1, [&](int16_t w, int16_t x) {
    Column& c = columns[count++];
    c.x = x;
    c.heightColumn = static_cast<int16_t>(ClampColumn(x));
    c.left = Narrow(width * w);
    c.inside = x >= 0 && x <= kRow - width - kReach && c.left >= 0 &&
               c.left <= kRow - width;
  });
  const uint8_t* heightFrame = video::ReadablePage(heightPage);
  const int16_t eyeLift = EyeLift;
  RandomBits bits(platform::RandomSeed());
  Walk(rowFrom, rowTo, mapY0, mapY1, [&](int16_t r, int16_t y) {
    const Row row = MakeRow(r, y, depthStep, heightFrame);
    for (int i = 0; i < count; ++i) {
      const Column& c = columns[i];
      const StripRows measured = MeasureStrip(c.heightColumn, row, eyeLift);
      if (!measured.drawn) continue;
      const int16_t top = measured.top;
      const int16_t span = measured.span;
      // The block of the colour image that ends at image row y, |span| + 1
      // rows tall whatever the sign of span.
      int jx = 0;
      int jy = 0;
      if constexpr (J) {
        const unsigned pair = bits.NextPair();
        jx = static_cast<int>(pair & 1u);
        jy = static_cast<int>(pair >> 1);
      }
      const int16_t y1 = Narrow(y - span - jy);
      const int16_t y2 = Narrow(y - jy);
      const int sourceTop = std::min(y1, y2);
      const int rows = std::abs(int{y2} - int{y1}) + 1;
      const int sx = c.x + jx;
      if (c.inside && sourceTop >= 0 && sourceTop + rows <= kRows &&
          top >= 0 && int{top} + rows <= kRows) {
        uint8_t* to = frame + top * kRow + c.left;
        const uint8_t* from = colour + sourceTop * kRow + sx;
        if constexpr (W != 0) {
          CopyBlockRowsOf<W>(to, from, rows);
        } else {
          CopyBlockRows(to, from, width, rows);
        }
        continue;
      }
      // Cut as CopyRectTo cuts it; its rows moved W bytes at a time.
      video::RectCopy copy;
      const int16_t x1 = Narrow(sx);
      if (!video::ClipRectCopy(x1, y1, Narrow(x1 + width - 1), y2, c.left,
                               top, copy)) {
        continue;
      }
      CopyBlockRows(frame + copy.destinationOffset, colour + copy.sourceOffset,
                    copy.width, copy.height);
    }
  });
  if constexpr (J) platform::SetRandomSeed(bits.State());
  if (ShowViewfinder) {
    CopyRun(mapX0, mapY0, Narrow(mapX0 + Sampling), Narrow(mapY0 + Sampling),
            250, 5, colour, frame);
  }
  return true;
}

}  // namespace

int16_t ComputeEyeLift(uint8_t a, uint8_t b) {
  return Narrow((a / 2 + b - 200) / 4);
}

void ProjectRow(int16_t r, uint8_t depthStep, int16_t& s1, int16_t& s2) {
  const int16_t z1 = Narrow(depthStep * r - 250);
  const int16_t z2 = Narrow(depthStep * (r + 1) - 250);
  int16_t sx;
  math3d::ProjectPoint(0, 100, z1, sx, s1);
  math3d::ProjectPoint(0, 100, z2, sx, s2);
}

void RenderStretched(int16_t mapX0, int16_t mapY0, int16_t mapX1, int16_t mapY1,
                     int16_t colFrom, int16_t rowFrom, int16_t colTo,
                     int16_t rowTo, uint8_t stripWidth, uint8_t depthStep,
                     uint8_t heightPage) {
  EyeLift = ComputeEyeLift(video::GetPixel(141, 126, heightPage),
                           video::GetPixel(140, 125, heightPage));
  RandomBits bits(platform::RandomSeed());
  // Nothing changes the jitter during a pass.
  const bool jitter = Jitter != 0;
  WithStripWidth(stripWidth, [&](auto width) {
    constexpr int kWidth = decltype(width)::value;
    if (jitter) {
      StretchedPass<kWidth, true>(mapX0, mapY0, mapX1, mapY1, colFrom, rowFrom,
                                  colTo, rowTo, stripWidth, depthStep,
                                  heightPage, bits);
    } else {
      StretchedPass<kWidth, false>(mapX0, mapY0, mapX1, mapY1, colFrom,
                                   rowFrom, colTo, rowTo, stripWidth,
                                   depthStep, heightPage, bits);
    }
  });
  if (jitter) platform::SetRandomSeed(bits.State());
}

void RenderBlocks(int16_t mapX0, int16_t mapY0, int16_t mapX1, int16_t mapY1,
                  int16_t colFrom, int16_t rowFrom, int16_t colTo,
                  int16_t rowTo, uint8_t stripWidth, uint8_t depthStep,
                  uint8_t heightPage) {
  EyeLift = ComputeEyeLift(
      video::GetPixel(Narrow(WinlocX + 25), Narrow(WinlocY + 24), heightPage),
      video::GetPixel(Narrow(WinlocX + 25), Narrow(WinlocY + 25), heightPage));
  const uint8_t* colour = video::PageTable[kColourPage];
  uint8_t* frame = video::PageTable[kFramePage];
  const int16_t eyeLift = EyeLift;
  const bool jitter = Jitter != 0;
  const bool byRows = RecordRowCopies != nullptr || colour == nullptr ||
                      frame == nullptr || colour == frame;
  if (!byRows && stripWidth != 0 && depthStep != 0) {
    const bool done = WithStripWidth(stripWidth, [&](auto width) {
      constexpr int kWidth = decltype(width)::value;
      return jitter ? FastBlockPass<kWidth, true>(
                          mapX0, mapY0, mapX1, mapY1, colFrom, rowFrom, colTo,
                          rowTo, stripWidth, depthStep, heightPage, colour,
                          frame)
                    : FastBlockPass<kWidth, false>(
                          mapX0, mapY0, mapX1, mapY1, colFrom, rowFrom, colTo,
                          rowTo, stripWidth, depthStep, heightPage, colour,
                          frame);
    });
    if (done) return;
  }
  RandomBits bits(platform::RandomSeed());
  RenderPass(
      mapX0, mapY0, mapX1, mapY1, colFrom, rowFrom, colTo, rowTo, stripWidth,
      depthStep, heightPage,
      [&](int16_t w, int16_t x, int16_t heightColumn, const Row& row) {
        const StripRows rows = MeasureStrip(heightColumn, row, eyeLift);
        if (!rows.drawn) return;
        // The block of the colour image that ends at image row y, |span| + 1
        // rows tall whatever the sign of span.
        int jx = 0;
        int jy = 0;
        if (jitter) {
          const unsigned pair = bits.NextPair();
          jx = static_cast<int>(pair & 1u);
          jy = static_cast<int>(pair >> 1);
        }
        const int16_t sx = Narrow(x + jx);
        const int16_t x2 = Narrow(sx + stripWidth - 1);
        const int16_t y1 = Narrow(row.y - rows.span - jy);
        const int16_t y2 = Narrow(row.y - jy);
        const int16_t left = Narrow(stripWidth * w);
        if (byRows) {
          CopyRun(sx, y1, x2, y2, left, rows.top, colour, frame);
          return;
        }
        // Cut as CopyRectTo cuts it; its rows moved W bytes at a time.
        video::RectCopy copy;
        if (!video::ClipRectCopy(sx, y1, x2, y2, left, rows.top, copy)) return;
        CopyBlockRows(frame + copy.destinationOffset,
                      colour + copy.sourceOffset, copy.width, copy.height);
      });
  if (jitter) platform::SetRandomSeed(bits.State());
}

void RenderFrame() {
  video::SetActivePage(kFramePage);
  video::ClearActivePage(0);
  if (DepthStep == 0) return;  // kept from 1 to 250 by the controls
  const int16_t mapX0 = 100;
  const int16_t mapY0 = 100;
  const int16_t mapX1 = Narrow(Sampling + 100);
  const int16_t mapY1 = Narrow(Sampling % 200 + 100);  // sign of Sampling
  const int16_t rowFrom = Narrow(150 / DepthStep);
  const uint8_t heightPage = 4;
  switch (DisplayMode) {
    case 1:
      RenderStretched(mapX0, mapY0, mapX1, mapY1, 60, rowFrom, 320,
                      Narrow(250 / DepthStep), StripWidth, DepthStep,
                      heightPage);
      break;
    case 2:
      RenderStretched(mapX0, mapY0, mapX1, mapY1, 60, rowFrom, 320,
                      Narrow(300 / DepthStep), StripWidth, DepthStep,
                      heightPage);
      break;
    case 3:
      RenderStretched(mapX0, mapY0, mapX1, mapY1, 40, rowFrom, 340,
                      Narrow(250 / DepthStep), StripWidth, DepthStep,
                      heightPage);
      break;
    case 4:
      RenderStretched(mapX0, mapY0, mapX1, mapY1, 40, rowFrom, 340,
                      Narrow(300 / DepthStep), StripWidth, DepthStep,
                      heightPage);
      break;
    case 5:
      RenderBlocks(mapX0, mapY0, mapX1, mapY1, 40, rowFrom, 300,
                   Narrow(250 / DepthStep), StripWidth, DepthStep, heightPage);
      break;
    default:
      break;
  }
}

}  // namespace terrain
