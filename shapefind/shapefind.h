// shapefind: shows one sprite of a sheet at a time in the top-left corner of
// the screen and searches the whole picture by brute force for the place
// whose pixels best agree with a small block of the screen's top-left
// pixels, marks that place with sprite 0, and goes on to the next sprite.
// The block size changes with the Shift and + / - keys while a search runs.
//
// Everything is drawn straight into page 1 (the screen); page 2 is set up
// but never used.
#pragma once

#include <array>
#include <cstdint>

#include "video.h"

namespace shapefind {

constexpr int16_t kSheetEntries = 10;  // entries 0..9 are templates
constexpr int16_t kMaxBlock = 10;      // largest block side
constexpr int16_t kMinBlock = 1;       // smallest block side
constexpr int16_t kStripBottom = 10;   // rows 0..10 are the status strip
constexpr int16_t kSearchTop = 11;     // first row of a candidate position
constexpr uint8_t kStripColour = 10;
constexpr uint8_t kIndicatorBackColour = 100;  // the fixed 8 x 8 square
constexpr uint8_t kIndicatorColour = 90;       // the block-size box
constexpr int16_t kIndicatorLeft = 14;
constexpr uint16_t kFadeSteps = 50;
constexpr uint16_t kPauseMs = 10;  // after every search
constexpr uint16_t kPaletteEntries = 255;  // read from "canyon.pal"

// Sheet entry used as the template, 0..9. Starts at 1 so that the first
// search uses entry 2.
extern int16_t SpriteIndex;
// Columns and rows of the compared block, 1..10 each.
extern int16_t BlockWidth;
extern int16_t BlockHeight;
// The sprite sheet from "cany77.vsp"; entry i holds record i + 1 of the
// file, nullptr where the file has no such record.
extern std::array<video::Sprite*, kSheetEntries> Sheet;
// The colours of "canyon.pal"; entry 255 stays black.
extern video::Palette ScenePalette;

// What one search found. bestScore 0 means no position agreed anywhere
// (bestX and bestY are then meaningless and no mark was drawn).
struct SearchResult {
  uint16_t bestScore = 0;  // agreeing pixels at the best position
  int16_t bestX = 0;
  int16_t bestY = 0;
  bool aborted = false;  // Escape ended the search early: no mark
};

// The module initialisations in the program's order: the text console,
// video, keyboard, each in the earlier form this program was built with.
void ModuleStartUp();
// Banner, wait for a key, sprite sheet, start values of the search state.
void ShowBanner();
// Graphics on, picture loaded into page 1 while the palette is black, then
// faded in.
void SetUpPicture();
// Refills the status strip and draws the current template at (0, 0).
void ShowTemplate();
// The brute-force search over every position of rows 11..199, with the key
// tests and the size indicator; draws the match mark unless aborted.
SearchResult SearchBestMatch();
// The main block: banner, picture, search cycle, fade-out, text mode.
void MainBlock();

}  // namespace shapefind
