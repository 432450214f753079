// The shapefind program run headless on the generated data, driven by key
// scripts and watched through its frame captures. The fade-in takes frames
// 1 to 51; search k ends with the 10 ms pause, which is frame 51 + k, so
// the capture of that frame shows search k finished.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "canyon_pieces.h"
#include "shapefind_support.h"

namespace {

namespace fs = std::filesystem;
using shapefindrun::Capture;
using shapefindrun::ReadPng;
using shapefindrun::Result;
using shapefindrun::SpriteRecord;
using shapefindrun::TempFolder;

constexpr int kFadeFrames = 51;
constexpr int kStripColour = 10;
constexpr int kBoxColour = 90;
constexpr int kBackColour = 100;
// Keeps the script running to the end of the run, so that the platform
// never decides that no more input can come.
constexpr const char* kKeepAlive = "wait 1000000 frames\n";

int SearchFrame(int search) { return kFadeFrames + search; }

const std::vector<SpriteRecord>& Sheet() {
  static const std::vector<SpriteRecord> sheet =
      shapefindrun::ReadVsp(fs::path(SHAPEFIND_DATA_DIR) / "cany77.vsp");
  return sheet;
}

const datagen::CanyonPiece& Piece(int entry) {
  for (const datagen::CanyonPiece& p : datagen::kCanyonPieces) {
    if (p.entry == entry) return p;
  }
  throw std::out_of_range("no piece for entry " + std::to_string(entry));
}

// A run of the program in a folder of its own, with the data files copied
// in (all but those left out) and then changed by prepare.
class ProgramRun {
 public:
  ProgramRun(const std::string& tag, const std::string& script,
      const std::vector<std::string>& options,
      const std::vector<std::string>& leaveOut = {},
      const std::function<void(const fs::path&)>& prepare = {})
      : folder_(tag) {
    for (const char* name : {"cany77.vsp", "canyon.pal", "canyon.pcx"}) {
      if (std::find(leaveOut.begin(), leaveOut.end(), name) != leaveOut.end()) continue;
      fs::copy_file(fs::path(SHAPEFIND_DATA_DIR) / name, folder_.path() / name);
    }
    if (prepare) prepare(folder_.path());
    std::ofstream(folder_.path() / "script.txt") << script;
    std::vector<std::string> args = {"--headless", "--script=script.txt",
                                     "--capture-dir=captures",
                                     "--capture-exit=exit.png"};
    args.insert(args.end(), options.begin(), options.end());
    result_ = shapefindrun::Run(SHAPEFIND_PROGRAM, args, folder_.path());
  }
  const Result& result() const { return result_; }
  const fs::path& folder() const { return folder_.path(); }
  // The capture of a frame; fails the test when it is missing.
  Capture Frame(int frame) const {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", frame);
    auto c = ReadPng(folder_.path() / "captures" / name);
    if (!c) ADD_FAILURE() << "no capture of frame " << frame;
    return c.value_or(Capture{std::vector<uint8_t>(64000), {}});
  }
  bool HasFrame(int frame) const {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", frame);
    return fs::exists(folder_.path() / "captures" / name);
  }
  Capture Exit() const {
    auto c = ReadPng(folder_.path() / "exit.png");
    if (!c) ADD_FAILURE() << "no exit picture";
    return c.value_or(Capture{std::vector<uint8_t>(64000), {}});
  }

 private:
  TempFolder folder_;
  Result result_;
};

// Whether the status strip left of the indicator (x 0..13, rows 0..10)
// shows sheet entry `entry` drawn over the strip colour.
bool ShowsTemplate(const Capture& c, int entry) {
  const SpriteRecord& s = Sheet()[entry];
  for (int r = 0; r <= 10; ++r) {
    for (int x = 0; x < 14; ++x) {
      const int p = x < s.width && r < s.height ? s.At(x, r) : 0;
      if (c.At(x, r) != (p != 0 ? p : kStripColour)) return false;
    }
  }
  return true;
}

// The one sheet entry the strip shows, or -1.
int TemplateShown(const Capture& c) {
  int found = -1;
  for (int e = 0; e < static_cast<int>(Sheet().size()) && e < 10; ++e) {
    if (ShowsTemplate(c, e)) {
      if (found >= 0) return -1;
      found = e;
    }
  }
  return found;
}

// Whether every drawn pixel of the mark (entry 0) is at (x, y) + its place.
bool MarkAt(const Capture& c, int x, int y) {
  const SpriteRecord& m = Sheet()[0];
  for (int r = 0; r < m.height; ++r) {
    for (int col = 0; col < m.width; ++col) {
      if (m.At(col, r) == 0 || x + col > 319 || y + r > 199) continue;
      if (c.At(x + col, y + r) != m.At(col, r)) return false;
    }
  }
  return true;
}

// The size indicator as drawn: the last column and row of the colour-90 box
// that starts at (14, 0).
struct Box {
  int right;
  int bottom;
};
Box IndicatorBox(const Capture& c) {
  Box b{13, -1};
  while (b.right < 319 && c.At(b.right + 1, 0) == kBoxColour) ++b.right;
  while (b.bottom < 199 && c.At(14, b.bottom + 1) == kBoxColour) ++b.bottom;
  return b;
}

TEST(ShapefindRun, DataIsThere) {
  ASSERT_GE(Sheet().size(), 10u);
}

// One run of eleven searches serves the order and the found places.
class ElevenSearches : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_ = new ProgramRun("eleven", std::string("tap A\n") + kKeepAlive,
                   {"--frames=" + std::to_string(SearchFrame(11)),
                    "--capture=" + std::to_string(SearchFrame(0)) + "-" +
                        std::to_string(SearchFrame(11))});
  }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
  }
  static ProgramRun* run_;
};
ProgramRun* ElevenSearches::run_ = nullptr;

TEST_F(ElevenSearches, TemplatesGoTwoToNineThenZeroAndOne) {
  ASSERT_EQ(run_->result().status, 0) << run_->result().err;
  const int order[] = {2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2};
  for (int k = 1; k <= 11; ++k) {
    EXPECT_EQ(TemplateShown(run_->Frame(SearchFrame(k))), order[k - 1])
        << "search " << k;
  }
}

TEST_F(ElevenSearches, EachSearchMarksWhereItsPieceWasCut) {
  // Searches 1..10 use entries 2..9, 0, 1; the pieces 1..9 were cut from
  // the picture, the mark (entry 0) was not.
  for (int k = 1; k <= 10; ++k) {
    const int entry = (k + 1) % 10;
    if (entry == 0) continue;
    const datagen::CanyonPiece& p = Piece(entry);
    EXPECT_FALSE(MarkAt(run_->Frame(SearchFrame(k - 1)), p.x, p.y))
        << "entry " << entry << " marked before its search";
    EXPECT_TRUE(MarkAt(run_->Frame(SearchFrame(k)), p.x, p.y))
        << "entry " << entry << " not marked at (" << p.x << ", " << p.y << ")";
  }
}

TEST(ShapefindRun, BannerThenPictureInFullColours) {
  ProgramRun run("banner", std::string("tap A\n") + kKeepAlive,
          {"--frames=" + std::to_string(SearchFrame(1)),
           "--capture=" + std::to_string(SearchFrame(1))});
  ASSERT_EQ(run.result().status, 0) << run.result().err;
  EXPECT_NE(run.result().out.find(
                "Welcome to the worlds fastest jigsaw puzzle solver.\n"
                "Shape recognition program demo\n"
                "By Tamberlin\n"
                "press space to search for another object\n"
                "press esc to leave the program\n"),
            std::string::npos)
      << run.result().out;
  EXPECT_FALSE(run.Frame(SearchFrame(1)).PaletteBlack());
}

// After the fade-in the screen shows the 255 colours of "canyon.pal"; entry
// 255 is not read and stays black, even when the file has a colour there.
TEST(ShapefindRun, FadeInReachesThePaletteFileWithoutItsLastEntry) {
  std::vector<uint8_t> pal;
  ProgramRun run("palette", std::string("tap A\n") + kKeepAlive,
                 {"--frames=" + std::to_string(SearchFrame(1)),
                  "--capture=" + std::to_string(SearchFrame(1))},
                 {}, [&pal](const fs::path& folder) {
                   std::ifstream in(folder / "canyon.pal", std::ios::binary);
                   pal.assign(std::istreambuf_iterator<char>(in), {});
                   pal.resize(768);
                   pal[765] = pal[766] = pal[767] = 63;
                   std::ofstream(folder / "canyon.pal", std::ios::binary)
                       .write(reinterpret_cast<const char*>(pal.data()), 768);
                 });
  ASSERT_EQ(run.result().status, 0) << run.result().err;
  const Capture c = run.Frame(SearchFrame(1));
  for (int i = 0; i < 765; ++i) {
    ASSERT_EQ(c.palette[i], (pal[i] * 255 + 31) / 63) << "component " << i;
  }
  EXPECT_EQ(c.palette[765], 0);
  EXPECT_EQ(c.palette[766], 0);
  EXPECT_EQ(c.palette[767], 0);
}

// Pacing stretches the searches in time and changes nothing they find.
TEST(ShapefindRun, SearchesDoNotDependOnThePace) {
  auto searches = [](const std::string& tag, const std::string& pace) {
    ProgramRun run(tag, std::string("tap A\n") + kKeepAlive,
                   {pace, "--frames=" + std::to_string(SearchFrame(3)),
                    "--capture=" + std::to_string(SearchFrame(1)) + "-" +
                        std::to_string(SearchFrame(3))});
    EXPECT_EQ(run.result().status, 0) << pace << ": " << run.result().err;
    std::vector<std::vector<uint8_t>> pictures;
    for (int k = 1; k <= 3; ++k) pictures.push_back(run.Frame(SearchFrame(k)).pixels);
    return pictures;
  };
  const auto unpaced = searches("unpaced", "--poll-limit=off");
  for (const char* pace : {"--poll-limit=300", "--poll-limit=6000"}) {
    EXPECT_TRUE(searches("paced", pace) == unpaced) << pace;
  }
}

// Keys that leave lastKey at 1 do not end the banner's wait; the program
// then never reaches graphics and the platform stops it for want of input.
TEST(ShapefindRun, BannerWaitsForAKeyWithAValue) {
  struct Case {
    const char* script;
    bool waits;
  };
  for (const Case& c : {Case{"tap Esc\ntap LShift\ntap RShift\n", true},
                        Case{"tap Esc\ntap Space\n", false},
                        Case{"tap Equals\n", false}}) {
    SCOPED_TRACE(c.script);
    ProgramRun run("wait", c.script, {"--frames=" + std::to_string(SearchFrame(1))});
    if (c.waits) {
      EXPECT_EQ(run.result().status, 3) << run.result().err;
      EXPECT_FALSE(run.HasFrame(1));
    } else {
      EXPECT_EQ(run.result().status, 0) << run.result().err;
    }
  }
}

// Keys held from the start (before the first search), and the size box of
// each search as it is captured: BlockWidth + 1 columns right of x 14,
// BlockHeight + 1 rows.
TEST(ShapefindRun, BlockSizeKeysShowInTheIndicator) {
  struct Case {
    const char* name;
    std::string keys;
    std::vector<Box> boxes;  // searches 1, 2, 3
  };
  const std::string afterFirst =
      "wait " + std::to_string(SearchFrame(1) - 1) + " frames\n";
  const Case cases[] = {
      {"no keys", "", {{19, 5}, {19, 5}, {19, 5}}},
      {"right Shift and + held", "press RShift\npress Equals\n",
       {{24, 5}, {24, 5}, {24, 5}}},
      {"right Shift and - held", "press RShift\npress Minus\n",
       {{15, 5}, {15, 5}, {15, 5}}},
      {"left Shift, + and - held", "press LShift\npress Equals\npress Minus\n",
       {{19, 5}, {19, 5}, {19, 5}}},
      // Up to 10 in the first search; with - held as well, 10 drops to 9
      // and stays there.
      {"left Shift and + held, then -",
       "press LShift\npress Equals\n" + afterFirst + "press Minus\n",
       {{19, 10}, {19, 9}, {19, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run("keys", "tap A\n" + c.keys + kKeepAlive,
            {"--frames=" + std::to_string(SearchFrame(3)),
             "--capture=" + std::to_string(SearchFrame(1)) + "-" +
                 std::to_string(SearchFrame(3))});
    ASSERT_EQ(run.result().status, 0) << run.result().err;
    for (int k = 1; k <= 3; ++k) {
      const Capture f = run.Frame(SearchFrame(k));
      const Box b = IndicatorBox(f);
      EXPECT_EQ(b.right, c.boxes[k - 1].right) << "search " << k;
      EXPECT_EQ(b.bottom, c.boxes[k - 1].bottom) << "search " << k;
      // The 8 x 8 backing square shows wherever the box does not cover it.
      if (b.right < 21) {
        EXPECT_EQ(f.At(21, 0), kBackColour) << "search " << k;
      }
      if (b.bottom < 7) {
        EXPECT_EQ(f.At(14, 7), kBackColour) << "search " << k;
      }
    }
  }
}

TEST(ShapefindRun, EscapeTappedDuringASearchAbortsOnlyThatSearch) {
  // Escape goes down early in search 2 and comes up at its pause.
  const std::string script = "tap A\nwait " + std::to_string(SearchFrame(1) - 1) +
                             " frames\nwait 20000 polls\nhold Esc 1\n" + kKeepAlive;
  ProgramRun run("tapesc", script,
          {"--frames=" + std::to_string(SearchFrame(3)),
           "--capture=" + std::to_string(SearchFrame(1)) + "-" +
               std::to_string(SearchFrame(3))});
  ASSERT_EQ(run.result().status, 0) << run.result().err;
  const Capture first = run.Frame(SearchFrame(1));
  const Capture aborted = run.Frame(SearchFrame(2));
  const Capture third = run.Frame(SearchFrame(3));
  ASSERT_EQ(TemplateShown(aborted), 3);
  // Search 2 drew its template and the indicator, and no mark: below the
  // template the picture is as search 1 left it.
  const SpriteRecord& t = Sheet()[3];
  for (int y = 11; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (x < t.width && y < t.height) continue;
      ASSERT_EQ(aborted.At(x, y), first.At(x, y)) << "(" << x << ", " << y << ")";
    }
  }
  EXPECT_EQ(IndicatorBox(aborted).right, 19);
  // The program went on: search 3 is whole and finds piece 4.
  EXPECT_EQ(TemplateShown(third), 4);
  EXPECT_TRUE(MarkAt(third, Piece(4).x, Piece(4).y));
  EXPECT_FALSE(third.PaletteBlack());
}

TEST(ShapefindRun, SpaceHeldEndsAtOnceWithoutFading) {
  // Space goes down during search 2, which still runs to its end.
  const std::string script = "tap A\nwait " + std::to_string(SearchFrame(1) - 1) +
                             " frames\nwait 20000 polls\npress Space\n" + kKeepAlive;
  ProgramRun run("space", script, {"--capture=all"});
  ASSERT_EQ(run.result().status, 0) << run.result().err;
  EXPECT_TRUE(run.HasFrame(SearchFrame(2)));
  EXPECT_FALSE(run.HasFrame(SearchFrame(2) + 1));
  const Capture last = run.Frame(SearchFrame(2));
  const Capture exit = run.Exit();
  EXPECT_TRUE(MarkAt(exit, Piece(3).x, Piece(3).y));
  EXPECT_EQ(exit.pixels, last.pixels);
  EXPECT_EQ(exit.palette, last.palette);
  EXPECT_FALSE(exit.PaletteBlack());
}

TEST(ShapefindRun, EscapeHeldFadesOutAndEnds) {
  const std::string script = "tap A\nwait " + std::to_string(SearchFrame(1) - 1) +
                             " frames\nwait 20000 polls\npress Esc\n" + kKeepAlive;
  ProgramRun run("escape", script, {"--capture=all"});
  ASSERT_EQ(run.result().status, 0) << run.result().err;
  const int fadeFirst = SearchFrame(2) + 1;
  const int fadeLast = SearchFrame(2) + 51;
  EXPECT_FALSE(MarkAt(run.Frame(SearchFrame(2)), Piece(3).x, Piece(3).y));
  const Capture full = run.Frame(fadeFirst);
  EXPECT_EQ(full.palette, run.Frame(SearchFrame(2)).palette);
  EXPECT_FALSE(full.PaletteBlack());
  EXPECT_TRUE(run.Frame(fadeLast).PaletteBlack());
  EXPECT_FALSE(run.HasFrame(fadeLast + 1));
  EXPECT_TRUE(run.Exit().PaletteBlack());
}

TEST(ShapefindRun, MissingPaletteRunsBlackToTheEnd) {
  // Escape goes down in the pause after search 2.
  const std::string script = "tap A\nwait " + std::to_string(SearchFrame(2) - 1) +
                             " frames\npress Esc\n" + kKeepAlive;
  ProgramRun run("nopal", script, {"--capture=all"}, {"canyon.pal"});
  ASSERT_EQ(run.result().status, 0) << run.result().err;
  int frames = 0;
  for (int f = 1; run.HasFrame(f); ++f) {
    ++frames;
    EXPECT_TRUE(run.Frame(f).PaletteBlack()) << "frame " << f;
  }
  // Fade-in, two searches, fade-out.
  EXPECT_EQ(frames, kFadeFrames + 2 + 51);
  // The picture and the searches are there all the same, unseen.
  EXPECT_TRUE(MarkAt(run.Frame(SearchFrame(2)), Piece(3).x, Piece(3).y));
}

TEST(ShapefindRun, ShortSheetSkipsItsEmptyEntries) {
  // A sheet of three sprites: entries 3..9 are empty. Their turns refill
  // the strip and pause, with no template, no search and no mark.
  ProgramRun run("short", std::string("tap A\n") + kKeepAlive,
          {"--frames=" + std::to_string(SearchFrame(10)),
           "--capture=" + std::to_string(SearchFrame(1)) + "-" +
               std::to_string(SearchFrame(10))},
          {"cany77.vsp"}, [](const fs::path& folder) {
            shapefindrun::WriteVsp(folder / "cany77.vsp",
                                   {Sheet()[0], Sheet()[1], Sheet()[2]});
          });
  ASSERT_EQ(run.result().status, 0) << run.result().err;
  EXPECT_TRUE(MarkAt(run.Frame(SearchFrame(1)), Piece(2).x, Piece(2).y));
  for (int k = 2; k <= 8; ++k) {
    const Capture before = run.Frame(SearchFrame(k - 1));
    const Capture f = run.Frame(SearchFrame(k));
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const int expected = y <= 10 ? kStripColour : before.At(x, y);
        ASSERT_EQ(f.At(x, y), expected) << "search " << k << " (" << x << ", " << y << ")";
      }
    }
  }
  EXPECT_EQ(TemplateShown(run.Frame(SearchFrame(9))), 0);
  EXPECT_EQ(TemplateShown(run.Frame(SearchFrame(10))), 1);
  EXPECT_TRUE(MarkAt(run.Frame(SearchFrame(10)), Piece(1).x, Piece(1).y));
}

}  // namespace

namespace {

// The longest search there can be: a 10 x 10 block on a picture of one
// colour, so that every pair of pixels agrees, every agreeing pixel tests
// the block-size keys and redraws the indicator, and no frame event comes
// for the whole search (some 55 million key-table reads). The script
// meanwhile waits for the pause after the search: legal work, which the
// no-input stop must leave alone.
TEST(ShapefindRun, TheLongestSearchRunsToItsEndWhileTheScriptWaitsForAFrame) {
  SpriteRecord plain{10, 10, std::vector<uint8_t>(100, kStripColour)};
  ProgramRun run(
      "longest",
      // Both Shifts with "+" down for the whole search: 5 x 5 grows to
      // 10 x 10 within its first position, and every agreeing pixel reads
      // all eight block-size flags (the most reads a search can make). The
      // script waits for the frame after the search.
      "tap A\nwait 50\npress LShift\npress RShift\npress Equals\nwait 1\n"
      "release Equals\nrelease RShift\nrelease LShift\n",
      {"--frames=" + std::to_string(SearchFrame(1)),
       "--capture=" + std::to_string(SearchFrame(1))},
      {"cany77.vsp", "canyon.pcx"}, [&](const fs::path& folder) {
        std::vector<SpriteRecord> sheet(10, plain);
        sheet[0] = Sheet()[0];
        shapefindrun::WriteVsp(folder / "cany77.vsp", sheet);
        std::array<uint8_t, 768> palette{};
        for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i / 3);
        runsupport::WritePcx(folder / "canyon.pcx",
                             runsupport::Picture320x200([](int, int) { return kStripColour; }),
                             palette);
      });
  ASSERT_EQ(run.result().status, 0) << run.result().err;
  const Capture f = run.Frame(SearchFrame(1));
  const Box box = IndicatorBox(f);
  EXPECT_EQ(box.right, 24);
  EXPECT_EQ(box.bottom, 10);
  // The first position, where the block grew, scores less; every later one
  // scores 100, and the first of them in scan order keeps the mark.
  EXPECT_TRUE(MarkAt(f, 0, 12));
}

}  // namespace
