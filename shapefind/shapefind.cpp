// shapefind's demo: the banner, the picture faded in, the sprites shown one
// after another, the brute-force search with its block-size keys and the
// mark at the best place.
#include "shapefind.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "keyboard.h"
#include "pcx.h"
#include "platform.h"

namespace shapefind {

int16_t SpriteIndex = 1;
int16_t BlockWidth = 5;
int16_t BlockHeight = 5;
std::array<video::Sprite*, kSheetEntries> Sheet{};
video::Palette ScenePalette{};

namespace {

constexpr uint8_t kScreenPage = 1;
constexpr int16_t kLastColumn = 319;
constexpr int16_t kLastRow = 199;
constexpr uint8_t kNoKeyValue = 1;  // lastKey after an event without a value

// The four block-size keys, tested one after the other at every agreeing
// pixel. Each KeyTable read fetches the byte afresh, so a rule whose Shift
// is not held reads no further.
void AdjustBlock() {
  const auto& keys = keyboard::KeyTable;
  if (keys.leftShift && keys.plusKey && BlockHeight < kMaxBlock) {
    ++BlockHeight;
  }
  if (keys.rightShift && keys.plusKey && BlockWidth < kMaxBlock) {
    ++BlockWidth;
  }
  if (keys.leftShift && keys.minusKey && BlockHeight > kMinBlock) {
    --BlockHeight;
  }
  if (keys.rightShift && keys.minusKey && BlockWidth > kMinBlock) {
    --BlockWidth;
  }
}

// The block-size indicator: a fixed 8 x 8 backing square, then a box one
// pixel larger than the block in each direction. A box larger than the
// square leaves its colour behind when the block shrinks again, until the
// next ShowTemplate refills the strip.
void DrawIndicator() {
  video::FillBox(kIndicatorLeft, 0, kIndicatorLeft + 7, 7,
                 kIndicatorBackColour);
  video::FillBox(kIndicatorLeft, 0,
                 static_cast<int16_t>(kIndicatorLeft + BlockWidth),
                 BlockHeight, kIndicatorColour);
}

// The pixels a search compares, copied once per search. The search reads
// page 1 only in the block's own corner (x 0..9, rows 0..9) and at the
// candidate positions (rows 11 and below); the indicator boxes it draws
// lie at x 14..24, rows 0..10, and nothing else draws while it runs. So
// every pixel it compares is the same from its first key read to its last,
// and comparing copies gives the same agreements at the same points.
//
// The copies are by columns, so that the pixels of one column of a block
// lie side by side: column c holds page column c (319 for c past it), its
// rows 0..199 followed by row 199 again, as GetPixel's clamping reads them.
constexpr int kCopyRows = 224;  // 200 + 9 rows past the edge + 15 of a load
constexpr int kCopyColumns = 320 + kMaxBlock - 1;
struct ComparedPixels {
  alignas(16) uint8_t corner[kMaxBlock][16];  // [i][j]: corner pixel (i, j)
  alignas(16) uint8_t columns[kCopyColumns][kCopyRows];
};

ComparedPixels& Compared() {
  static ComparedPixels pixels;
  return pixels;
}

void CopyComparedPixels(const uint8_t* page, ComparedPixels& pixels) {
  for (int i = 0; i < kMaxBlock; ++i) {
    for (int j = 0; j < 16; ++j) {
      pixels.corner[i][j] =
          j < kMaxBlock ? page[video::RowOffset[j] + i] : uint8_t{0};
    }
  }
  for (int r = 0; r < kCopyRows; ++r) {
    const uint8_t* row = page + video::RowOffset[r < kLastRow ? r : kLastRow];
    for (int c = 0; c < kCopyColumns; ++c) {
      pixels.columns[c][r] = row[c < kLastColumn ? c : kLastColumn];
    }
  }
}

// Bit j set where corner column a and candidate column b agree in row j
// (j 0..15; the caller keeps the rows of the block).
inline unsigned AgreeingRows(const uint8_t* a, const uint8_t* b) {
#if defined(__SSE2__)
  const __m128i corner = _mm_load_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i column = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(corner, column)));
#else
  unsigned rows = 0;
  for (unsigned j = 0; j < 16; ++j) rows |= unsigned{a[j] == b[j]} << j;
  return rows;
#endif
}

// The search pixel by pixel through GetPixel, for block sizes outside
// 1..10 (set from outside the search; its keys keep them inside) and a
// screen that is not set up.
SearchResult SearchByPixels() {
  SearchResult result;
  const auto& keys = keyboard::KeyTable;
  for (int16_t x = 0; x <= kLastColumn; ++x) {
    for (int16_t y = kSearchTop; y <= kLastRow; ++y) {
      uint16_t score = 0;
      const int16_t lastI = static_cast<int16_t>(BlockWidth - 1);
      for (int16_t i = 0; i <= lastI; ++i) {
        const int16_t lastJ = static_cast<int16_t>(BlockHeight - 1);
        for (int16_t j = 0; j <= lastJ; ++j) {
          if (video::GetPixel(i, j, kScreenPage) ==
              video::GetPixel(static_cast<int16_t>(x + i),
                              static_cast<int16_t>(y + j), kScreenPage)) {
            ++score;
            AdjustBlock();
            DrawIndicator();
            if (keys.escKey) {
              result.aborted = true;
              return result;
            }
          }
        }
        if (keys.escKey) {
          result.aborted = true;
          return result;
        }
      }
      if (keys.escKey) {
        result.aborted = true;
        return result;
      }
      if (score > result.bestScore) {
        result.bestScore = score;
        result.bestX = x;
        result.bestY = y;
      }
    }
    if (keys.escKey) {
      result.aborted = true;
      return result;
    }
  }
  return result;
}

bool InBlockRange(int16_t side) { return side >= kMinBlock && side <= kMaxBlock; }

}  // namespace

void ModuleStartUp() {

  video::EarlierForm = true;
  pcx::EarlierForm = true;
  keyboard::EarlierForm = true;
  platform::ConsoleInit();
  video::VideoInit();
  keyboard::KeyboardInit();
}

void ShowBanner() {
  platform::ConsoleClear();
  platform::ConsoleWriteLine(
      "Welcome to the worlds fastest jigsaw puzzle solver.");
  platform::ConsoleWriteLine("Shape recognition program demo");
  platform::ConsoleWriteLine("By Tamberlin");
  platform::ConsoleWriteLine("press space to search for another object");
  platform::ConsoleWriteLine("press esc to leave the program");
  // Escape, Shift and every release leave lastKey at 1; a key with a value
  // (letters, digits, Space, Enter, + and - ...) ends the wait.
  while (keyboard::KeyTable.lastKey == kNoKeyValue) {
  }
  video::LoadSpriteSheet("cany77.vsp", Sheet);
  SpriteIndex = 1;
  BlockWidth = 5;
  BlockHeight = 5;
}

void SetUpPicture() {
  video::InitGraphics(2);
  video::SetActivePage(kScreenPage);
  video::ReadPalette("canyon.pal", ScenePalette, kPaletteEntries);
  // FadeBuffer is still all zero: the screen goes black before the picture
  // is decoded into it.
  video::SetPalette(video::FadeBuffer);
  pcx::LoadPcx("canyon.pcx");
  video::FadeIn(kFadeSteps, video::FadeBuffer, ScenePalette);
}

void ShowTemplate() {
  video::FillBox(0, 0, kLastColumn, kStripBottom, kStripColour);
  if (const video::Sprite* pattern = Sheet[SpriteIndex]) {
    video::DrawSprite(0, 0, pattern);
  }
}

SearchResult SearchBestMatch() {
  SearchResult result;
  // An entry the sheet does not hold has nothing to search with; the cycle
  // goes on to its pause and key tests as after any search.
  if (Sheet[SpriteIndex] == nullptr) {
    return result;
  }
  const auto& keys = keyboard::KeyTable;
  const uint8_t* page = video::ReadablePage(kScreenPage);
  if (page == nullptr || !InBlockRange(BlockWidth) ||
      !InBlockRange(BlockHeight)) {
    result = SearchByPixels();
    if (result.aborted) return result;
  } else {
    ComparedPixels& pixels = Compared();
    CopyComparedPixels(page, pixels);
    for (int16_t x = 0; x <= kLastColumn; ++x) {
      for (int16_t y = kSearchTop; y <= kLastRow; ++y) {
        uint16_t score = 0;
        // Each bound is fixed when its loop starts: a width change shows at
        // the next position, a height change at the next column of the
        // block. The keys keep both sides in 1..10.
        const int16_t lastI = static_cast<int16_t>(BlockWidth - 1);
        for (int16_t i = 0; i <= lastI; ++i) {
          // The block is compared with the screen's own top-left corner:
          // the template where it has pixels, the strip colour elsewhere.
          // GetPixel's clamping (a block past the last column or row meets
          // that column or row again) is in the copies.
          unsigned agreeing =
              AgreeingRows(pixels.corner[i], &pixels.columns[x + i][y]) &
              ((1u << BlockHeight) - 1u);
          // Every agreeing pixel of the column, top to bottom, as the
          // pixel-by-pixel loop meets them.
          for (; agreeing != 0; agreeing &= agreeing - 1u) {
            ++score;
            AdjustBlock();
            DrawIndicator();
            if (keys.escKey) {
              result.aborted = true;
              return result;
            }
          }
          if (keys.escKey) {
            result.aborted = true;
            return result;
          }
        }
        if (keys.escKey) {
          result.aborted = true;
          return result;
        }
        // Strict: among equal scores the first position in scan order
        // stays, the smallest x, then the smallest y.
        if (score > result.bestScore) {
          result.bestScore = score;
          result.bestX = x;
          result.bestY = y;
        }
      }
      if (keys.escKey) {
        result.aborted = true;
        return result;
      }
    }
  }
  if (keys.escKey) {
    result.aborted = true;
    return result;
  }
  // No agreeing pixel anywhere: there is no best position to mark.
  if (result.bestScore > 0 && Sheet[0] != nullptr) {
    // The mark is not clipped by the caller; its pixels beyond the page's
    // right or bottom edge are dropped by DrawSprite.
    video::DrawSprite(result.bestX, result.bestY, Sheet[0]);
  }
  return result;
}

void MainBlock() {
  ShowBanner();
  SetUpPicture();
  const auto& keys = keyboard::KeyTable;
  for (;;) {
    ++SpriteIndex;
    if (SpriteIndex > kSheetEntries - 1) {
      SpriteIndex = 0;
    }
    ShowTemplate();
    SearchBestMatch();
    platform::Delay(kPauseMs);
    // Space ends at once: no fade, no CloseGraphics, the picture stays.
    if (keys.spaceKey) {
      platform::Halt(0);
    }
    if (keys.escKey) {
      break;
    }
  }
  // ScenePalette is the work palette here and ends all zero; FadeBuffer
  // holds the full colours since the fade-in.
  video::FadeOut(kFadeSteps, ScenePalette, video::FadeBuffer);
  video::CloseGraphics();
}

}  // namespace shapefind
