// The text screen of mode 3, the one the machine starts in: 80 x 25 cells,
// each a code-page-437 character and an attribute (foreground colour in the
// low four bits, background in the next three), the cursor where the next
// character goes, and the screen's picture: 640 x 400 pixels, 8 x 16 to a
// cell, through the 16-colour text palette. No window or SDL here: the
// display shows the picture this draws.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::textscreen {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr int kWidth = kColumns * kCellWidth;    // 640
constexpr int kHeight = kRows * kCellHeight;     // 400
// Light grey on black, as the machine starts.
constexpr uint8_t kAttribute = 0x07;
// The cursor: an underline on these two scan lines of its cell, in the
// cell's foreground colour.
constexpr int kCursorFirstLine = 13;
constexpr int kCursorLastLine = 14;
// The cursor is shown for 8 retraces of the 70 Hz text mode and hidden for
// the next 8: about 4.4 blinks a second.
constexpr double kBlinkMs = 8 * 1000.0 / 70.086;

// The 16 colours as 6-bit DAC components, red, green, blue.
extern const uint8_t kPalette[16 * 3];

// Whether the blinking cursor is shown at clock reading ms.
bool CursorShown(double ms);

// The code-page-437 code of a Unicode character; 0 when the code page has
// none (code 0 itself stands for no character).
uint8_t FromUnicode(uint32_t codePoint);

class Screen {
 public:
  Screen() { Clear(); }

  // Every cell a blank in the light grey on black, the cursor home.
  void Clear();
  // Console output, as the machine's teletype output showed it: '\n' ends
  // the line (to the start of the next), '\r' goes to the start of the
  // line, '\b' one column back (not past the first), '\t' blanks to the
  // next multiple of 8, '\a' nothing; every other byte is a character.
  // After column 80 the cursor goes on at the start of the next row; below
  // row 25 the screen scrolls up one row, a blank row coming in at the
  // bottom.
  void Write(std::string_view bytes);
  // The echo of Backspace in a line being typed: the character before the
  // cursor is removed and the cursor goes there, to the end of the row
  // above when it is at the start of a row (not above the top row).
  void EraseBack();

  uint8_t Character(int row, int column) const { return chars_[row][column]; }
  uint8_t AttributeAt(int row, int column) const { return attrs_[row][column]; }
  int Row() const { return row_; }
  int Column() const { return column_; }

  // Draws the whole screen into kWidth x kHeight palette indices (0 to 15),
  // with or without the cursor.
  void Render(bool cursor, uint8_t* pixels) const;
  // Brings pixels, last drawn by Render or Update of this screen, up to
  // date: only the rows that changed and the cells the cursor left or
  // reached. False when nothing changed.
  bool Update(bool cursor, uint8_t* pixels);

 private:
  void Put(uint8_t code);
  void NewLine();
  void DrawRow(int row, uint8_t* pixels) const;
  void DrawCursor(int row, int column, uint8_t* pixels) const;
  void Touch(int row) { dirty_ |= uint32_t(1) << row; }

  uint8_t chars_[kRows][kColumns];
  uint8_t attrs_[kRows][kColumns];
  int row_ = 0;
  int column_ = 0;
  uint32_t dirty_ = (uint32_t(1) << kRows) - 1;  // rows not yet drawn by Update
  // Where Update last drew the cursor, and whether it was shown.
  int drawnRow_ = 0;
  int drawnColumn_ = 0;
  bool drawnCursor_ = false;
};

}  // namespace platform::textscreen
