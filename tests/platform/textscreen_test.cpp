// The text screen: the teletype rules of console output (line ends,
// wrapping at column 80, scrolling at row 25), its picture through the font,
// and lines typed in the window at the console's prompt.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "machine.h"
#include "platform.h"
#include "testing.h"
#include "textfont.h"
#include "textscreen.h"

namespace {

namespace ts = platform::textscreen;

std::string Row(const ts::Screen& s, int row) {
  std::string text;
  for (int c = 0; c < ts::kColumns; ++c) text.push_back(static_cast<char>(s.Character(row, c)));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string Lines(int from, int to) {
  std::string text;
  for (int i = from; i < to; ++i) text.append("L").append(std::to_string(i)).append("\n");
  return text;
}

TEST(TextScreen, ConsoleOutputFollowsTheTeletypeRules) {
  struct Case {
    const char* what;
    std::string written;
    std::vector<std::pair<int, std::string>> rows;  // row, its text without trailing blanks
    int row, column;                                // the cursor afterwards
  };
  const std::string x80(80, 'x');
  const Case cases[] = {
      {"a line end goes to the start of the next row", "AB\nC", {{0, "AB"}, {1, "C"}}, 1, 1},
      {"the 80th character moves the cursor to the next row", x80, {{0, x80}, {1, ""}}, 1, 0},
      {"so a full row and a line end leave a blank row", x80 + "\n", {{0, x80}, {1, ""}}, 2, 0},
      {"the 81st character starts the next row", x80 + "yz", {{0, x80}, {1, "yz"}}, 1, 2},
      {"carriage return, backspace, tab and bell", "ab\rc\tx\b\bY\a",
       {{0, "c      Yx"}}, 0, 8},  // the tab writes blanks over the b
      {"backspace stops at the first column", "\b\bq", {{0, "q"}}, 0, 1},
      {"the 26th line scrolls the screen up one row", Lines(0, 25), {{0, "L1"}, {23, "L24"}, {24, ""}}, 24, 0},
      {"many lines keep the last 24 and the cursor's row", Lines(0, 60) + "end",
       {{0, "L36"}, {23, "L59"}, {24, "end"}}, 24, 3},
      {"wrapping on the bottom row scrolls", std::string(24, '\n') + x80 + "w",
       {{23, x80}, {24, "w"}}, 24, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ts::Screen s;
    s.Write(c.written);
    for (const auto& [row, text] : c.rows) EXPECT_EQ(Row(s, row), text) << "row " << row;
    EXPECT_EQ(s.Row(), c.row);
    EXPECT_EQ(s.Column(), c.column);
  }
}

TEST(TextScreen, ClearBlanksEveryCellAndHomesTheCursor) {
  ts::Screen s;
  s.Write(Lines(0, 30));
  s.Clear();
  for (int r = 0; r < ts::kRows; ++r) {
    ASSERT_EQ(Row(s, r), "") << r;
    for (int c = 0; c < ts::kColumns; ++c) ASSERT_EQ(s.AttributeAt(r, c), ts::kAttribute);
  }
  EXPECT_EQ(s.Row(), 0);
  EXPECT_EQ(s.Column(), 0);
}

TEST(TextScreen, EraseBackGoesBackOverARowStartButNotAboveTheTop) {
  ts::Screen s;
  s.Write(std::string(81, 'z'));
  s.EraseBack();
  EXPECT_EQ(Row(s, 1), "");
  EXPECT_EQ(s.Row(), 1);
  EXPECT_EQ(s.Column(), 0);
  s.EraseBack();
  EXPECT_EQ(s.Row(), 0);
  EXPECT_EQ(s.Column(), 79);
  EXPECT_EQ(Row(s, 0), std::string(79, 'z'));
  ts::Screen top;
  top.EraseBack();
  EXPECT_EQ(top.Row(), 0);
  EXPECT_EQ(top.Column(), 0);
}

TEST(TextScreen, PictureIsEachCellsGlyphInItsColoursWithTheCursorUnderline) {
  ts::Screen s;
  s.Write("A\xC9");  // a letter and a box corner
  std::vector<uint8_t> px(ts::kWidth * ts::kHeight, 99);
  s.Render(true, px.data());
  for (int cell = 0; cell < 3; ++cell) {
    const uint8_t code = cell == 0 ? 'A' : cell == 1 ? 0xC9 : ' ';
    for (int line = 0; line < 16; ++line) {
      for (int x = 0; x < 8; ++x) {
        bool on = (platform::textfont::kGlyphs[code][line] & (0x80 >> x)) != 0;
        // The cursor after the two characters: lines 13 and 14 of cell 2.
        if (cell == 2 && line >= ts::kCursorFirstLine && line <= ts::kCursorLastLine) on = true;
        ASSERT_EQ(px[line * ts::kWidth + cell * 8 + x], on ? 7 : 0) << cell << " " << line << " " << x;
      }
    }
  }
  // Without the cursor the blank cell is all background.
  s.Render(false, px.data());
  for (int line = 0; line < 16; ++line) ASSERT_EQ(px[line * ts::kWidth + 16], 0);
}

// Update draws only what changed; whatever was written and wherever the
// cursor went, its picture is the one Render draws from scratch.
TEST(TextScreen, UpdatedPictureEqualsAFreshOne) {
  std::mt19937 random(7);
  ts::Screen s;
  std::vector<uint8_t> kept(ts::kWidth * ts::kHeight), fresh(kept.size());
  EXPECT_TRUE(s.Update(true, kept.data()));
  EXPECT_FALSE(s.Update(true, kept.data())) << "nothing changed";
  const char pieces[] = "ab\n\r\b\tZ\xB3";
  for (int step = 0; step < 400; ++step) {
    std::string text;
    for (unsigned n = random() % 40; n > 0; --n) text.push_back(pieces[random() % 8]);
    if (random() % 7 == 0) {
      s.EraseBack();
    } else {
      s.Write(text);
    }
    const bool cursor = random() % 2 == 0;
    s.Update(cursor, kept.data());
    s.Render(cursor, fresh.data());
    ASSERT_EQ(kept, fresh) << "step " << step;
  }
}

TEST(TextScreen, CursorBlinksEightRetracesOnAndEightOff) {
  EXPECT_TRUE(ts::CursorShown(0));
  EXPECT_TRUE(ts::CursorShown(ts::kBlinkMs - 0.01));
  EXPECT_FALSE(ts::CursorShown(ts::kBlinkMs + 0.01));
  EXPECT_TRUE(ts::CursorShown(2 * ts::kBlinkMs + 0.01));
  EXPECT_NEAR(ts::kBlinkMs, 114.1, 0.1);
}

// Every code of the code page has a glyph of its own from the fonts: at
// least printable ASCII and the box-drawing and block characters, none left
// to the replacement glyph, and each code's character maps back to it.
TEST(TextFont, CoversTheCodePage) {
  for (int code = 1; code < 256; ++code) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(platform::textfont::kMissing[code]);
    EXPECT_EQ(ts::FromUnicode(platform::textfont::kUnicode[code]), code);
    bool blank = true;
    for (int line = 0; line < 16; ++line) blank = blank && platform::textfont::kGlyphs[code][line] == 0;
    EXPECT_EQ(blank, code == ' ' || code == 0xFF) << "blank glyph";
  }
  EXPECT_EQ(ts::FromUnicode(0x20AC), 0) << "the euro sign is not in the code page";
  EXPECT_EQ(ts::FromUnicode(0x2554), 0xC9);
  EXPECT_EQ(ts::FromUnicode(U'é'), 0x82);
}

// ---------------------------------------------------------------- typed lines

class TypedLine : public testing::Test {
 protected:
  void SetUp() override { platform::testing::Reset(); }
  void TearDown() override { platform::testing::Reset(); }
};

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The scene prompt answered in the window: the line as typed (Backspace
// taking back the last character), echoed on the text screen behind the
// prompt, and the cursor on the next row.
TEST_F(TypedLine, IsReadAsADosPromptReadsIt) {
  struct Case {
    const char* what;
    std::u32string typed;
    int16_t number;
    const char* shown;
  };
  const Case cases[] = {
      {"a number and Enter", U"3\r", 3, "Demo->3"},
      {"a correction with Backspace", U"4\b7\r", 7, "Demo->7"},
      {"Backspace on an empty line leaves the prompt", U"\b\b12\r", 12, "Demo->12"},
      {"a character the code page lacks is not taken", U"€5\r", 5, "Demo->5"},
      {"blanks before the number", U"  -9\r", -9, "Demo->  -9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::testing::Reset();
    platform::ConsoleWrite("Demo->");
    platform::testing::TypeInWindow(c.typed);
    EXPECT_EQ(platform::ConsoleReadInt(), c.number);
    EXPECT_EQ(Trim(platform::testing::TextRow(0)), c.shown);
    EXPECT_EQ(platform::testing::CursorRow(), 1);
    EXPECT_EQ(platform::testing::CursorColumn(), 0);
  }
}

// Keys typed while the program is not reading wait in a buffer of 15; the
// 16th and later are lost, as on the PC.
TEST_F(TypedLine, KeysAheadOfTheReadWaitInABufferOfFifteen) {
  platform::testing::TypeInWindow(U"12345678901234567890\r");
  std::string typed;
  EXPECT_FALSE(platform::internal::TakeTyped(typed)) << "the Enter was lost with the buffer full";
  EXPECT_EQ(typed, "123456789012345");
  platform::testing::TypeInWindow(U"\b\r9\r");
  EXPECT_TRUE(platform::internal::TakeTyped(typed));
  EXPECT_EQ(typed, "12345678901234");
  // The keys behind the Enter stay for the next read.
  std::string next;
  EXPECT_TRUE(platform::internal::TakeTyped(next));
  EXPECT_EQ(next, "9");
}

// A line holds 126 characters; further ones are refused (not echoed) until
// Backspace makes room.
TEST_F(TypedLine, HoldsAtMost126Characters) {
  std::string typed;
  for (int i = 0; i < 14; ++i) {
    platform::testing::TypeInWindow(U"abcdefghij");
    EXPECT_FALSE(platform::internal::TakeTyped(typed));
  }
  EXPECT_EQ(typed.size(), 126u);
  EXPECT_EQ(Trim(platform::testing::TextRow(1)).size(), 46u) << "the echo wraps onto the next row";
  platform::testing::TypeInWindow(U"\bZ\r");
  EXPECT_TRUE(platform::internal::TakeTyped(typed));
  EXPECT_EQ(typed.size(), 126u);
  EXPECT_EQ(typed.back(), 'Z');
}

TEST_F(TypedLine, AccentedLettersAreTakenAsTheirCodePageCodes) {
  std::string typed;
  platform::testing::TypeInWindow(U"é╔\r");
  EXPECT_TRUE(platform::internal::TakeTyped(typed));
  EXPECT_EQ(typed, "\x82\xC9");
}

}  // namespace
