// shapefind's demo: the banner, the picture faded in, the sprites shown one
// after another, the brute-force search with its block-size keys and the
// mark at the best place.
#include "shapefind.h"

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
  for (int16_t x = 0; x <= kLastColumn; ++x) {
    for (int16_t y = kSearchTop; y <= kLastRow; ++y) {
      uint16_t score = 0;
      // Each bound is fixed when its loop starts: a width change shows at
      // the next position, a height change at the next column of the block.
      const int16_t lastI = static_cast<int16_t>(BlockWidth - 1);
      for (int16_t i = 0; i <= lastI; ++i) {
        const int16_t lastJ = static_cast<int16_t>(BlockHeight - 1);
        for (int16_t j = 0; j <= lastJ; ++j) {
          // The block is compared with the screen's own top-left corner:
          // the template where it has pixels, the strip colour elsewhere.
          // GetPixel clamps, so a block past the last column or row meets
          // that column or row again.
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
      // Strict: among equal scores the first position in scan order stays,
      // the smallest x, then the smallest y.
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
