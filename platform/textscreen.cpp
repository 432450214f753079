// The text screen: cells, the cursor and the teletype rules of console
// output, and drawing the screen through the font.
#include "textscreen.h"

#include <cmath>
#include <cstring>

#include "textfont.h"

namespace platform::textscreen {

// Components run 0 to 63. Entry 6 is 42, 21, 0: its halved green gives brown rather than dark
// yellow.
const uint8_t kPalette[16 * 3] = {
    0,  0,  0,  0,  0,  42, 0,  42, 0,  0,  42, 42, 42, 0,  0,  42, 0,  42, 42, 21, 0,  42, 42, 42,
    21, 21, 21, 21, 21, 63, 21, 63, 21, 21, 63, 63, 63, 21, 21, 63, 21, 63, 63, 63, 21, 63, 63, 63,
};

bool CursorShown(double ms) {
  // Written as a negation so that NaN, which fails every comparison, is caught along with negative
  // times before the cast to an integer.
  if (!(ms >= 0)) return true;
  // A half-period is about 114 ms: 100 ms gives 0, shown; 150 ms gives 1, hidden.
  return static_cast<int64_t>(std::floor(ms / kBlinkMs)) % 2 == 0;
}

uint8_t FromUnicode(uint32_t codePoint) {
  if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<uint8_t>(codePoint);
  if (codePoint == 0) return 0;
  // The search starts at 1 because 0 is the answer for "not found"; if two codes share a
  // character, the lower one wins.
  for (int code = 1; code < 256; ++code) {
    if (textfont::kUnicode[code] == codePoint) return static_cast<uint8_t>(code);
  }
  return 0;
}

void Screen::Clear() {
  std::memset(chars_, ' ', sizeof chars_);
  std::memset(attrs_, kAttribute, sizeof attrs_);
  row_ = column_ = 0;
  // One bit for each row: 25 rows give 0x1FFFFFF, so the next Update redraws them all.
  dirty_ = (uint32_t(1) << kRows) - 1;
}

void Screen::NewLine() {
  column_ = 0;
  if (row_ + 1 < kRows) {
    ++row_;
    return;
  }
  // Source and destination overlap by 23 rows, which memmove allows and memcpy does not.
  std::memmove(chars_[0], chars_[1], sizeof chars_[0] * (kRows - 1));
  std::memmove(attrs_[0], attrs_[1], sizeof attrs_[0] * (kRows - 1));
  std::memset(chars_[kRows - 1], ' ', kColumns);
  std::memset(attrs_[kRows - 1], kAttribute, kColumns);
  dirty_ = (uint32_t(1) << kRows) - 1;
}

void Screen::Put(uint8_t code) {
  chars_[row_][column_] = code;
  attrs_[row_][column_] = kAttribute;
  Touch(row_);
  // The wrap happens at once, not at the next character, so column_ stays within 0 to 79 between
  // calls. A '\n' right after a full row therefore leaves an empty row.
  if (++column_ == kColumns) NewLine();
}

void Screen::Write(std::string_view bytes) {
  for (char ch : bytes) {
    auto code = static_cast<uint8_t>(ch);
    switch (code) {
      case '\n': NewLine(); break;
      case '\r': column_ = 0; break;
      case '\b':
        if (column_ > 0) --column_;
        break;
      case '\t':
        // At least one blank is written: column 8 goes on to 16. From 72 to 79 the last Put wraps
        // to column 0, which also ends the loop.
        do {
          Put(' ');
        } while (column_ % 8 != 0);
        break;
      case '\a': break;
      default: Put(code); break;
    }
  }
}

void Screen::EraseBack() {
  if (column_ > 0) {
    --column_;
  } else if (row_ > 0) {
    --row_;
    column_ = kColumns - 1;
  } else {
    return;
  }
  chars_[row_][column_] = ' ';
  attrs_[row_][column_] = kAttribute;
  Touch(row_);
}

void Screen::DrawRow(int row, uint8_t* pixels) const {
  for (int line = 0; line < kCellHeight; ++line) {
    uint8_t* out = pixels + (row * kCellHeight + line) * kWidth;
    for (int column = 0; column < kColumns; ++column, out += kCellWidth) {
      const uint8_t bits = textfont::kGlyphs[chars_[row][column]][line];
      const uint8_t attribute = attrs_[row][column];
      // Bit 7 of the attribute is masked off, so the background is one of the first eight colours.
      const uint8_t fg = attribute & 15, bg = (attribute >> 4) & 7;
      for (int x = 0; x < kCellWidth; ++x) out[x] = (bits & (0x80 >> x)) != 0 ? fg : bg;
    }
  }
}

void Screen::DrawCursor(int row, int column, uint8_t* pixels) const {
  const uint8_t fg = attrs_[row][column] & 15;
  for (int line = kCursorFirstLine; line <= kCursorLastLine; ++line) {
    std::memset(pixels + (row * kCellHeight + line) * kWidth + column * kCellWidth, fg, kCellWidth);
  }
}

void Screen::Render(bool cursor, uint8_t* pixels) const {
  for (int row = 0; row < kRows; ++row) DrawRow(row, pixels);
  if (cursor) DrawCursor(row_, column_, pixels);
}

bool Screen::Update(bool cursor, uint8_t* pixels) {
  const bool moved = drawnCursor_ != cursor || drawnRow_ != row_ || drawnColumn_ != column_;
  if (dirty_ == 0 && !moved) return false;
  // The row where the cursor was drawn is drawn anew without it.
  if (drawnCursor_ && moved) dirty_ |= uint32_t(1) << drawnRow_;
  for (int row = 0; row < kRows; ++row) {
    if ((dirty_ & (uint32_t(1) << row)) != 0) DrawRow(row, pixels);
  }
  // Drawn after the rows, since DrawRow paints over the whole cell, and even when the cursor
  // stayed put, because its row may just have been redrawn.
  if (cursor) DrawCursor(row_, column_, pixels);
  dirty_ = 0;
  drawnRow_ = row_;
  drawnColumn_ = column_;
  drawnCursor_ = cursor;
  return true;
}

}  // namespace platform::textscreen
