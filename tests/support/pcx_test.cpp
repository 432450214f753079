// The PCX loader: small files written by the test for the decoder's edge
// cases and result codes, and real files written by ImageMagick.
#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pcx.h"
#include "platform.h"
#include "testing.h"
#include "video.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr int kPage = 64000;
constexpr uint8_t kBefore = 0xEE;  // what the page holds before a load
constexpr int kGuard = 64;         // bytes watched on each side of the page

// A palette whose entries are all different and have their low two bits
// set, so that the shift right by 2 shows.
Bytes TestPalette() {
  Bytes p(768);
  for (int i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>((i * 37 + 11) | 3);
  return p;
}

// A PCX file as the loader reads it: 128-byte header (manufacturer 10,
// the given version), the image data, the marker and the palette.
Bytes PcxFile(const Bytes& data, uint8_t version = 5, uint8_t marker = 12,
              const Bytes& palette = TestPalette()) {
  // Sized once and filled in place: gcc 12 at -O3 misjudges inserts into a
  // vector that has just been given its size.
  Bytes f(128 + data.size() + 1 + palette.size(), 0);
  f[0] = 10;
  f[1] = version;
  f[2] = 1;
  f[3] = 8;
  std::copy(data.begin(), data.end(), f.begin() + 128);
  f[128 + data.size()] = marker;
  std::copy(palette.begin(), palette.end(), f.begin() + 129 + static_cast<std::ptrdiff_t>(data.size()));
  return f;
}

Bytes Repeat(uint8_t value, size_t n) { return Bytes(n, value); }
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A folder of its own for the test's files.
class Folder {
 public:
  Folder() {
    static int serial = 0;
    path_ = fs::temp_directory_path() /
            ("pcx_test_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
    fs::create_directories(path_);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string Write(const std::string& name, const Bytes& bytes) const {
    const fs::path p = path_ / name;
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  fs::path Path(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// The page the loader writes to is a buffer of the test's own with guard
// bytes on both sides, so that a write outside the page shows.
class PcxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::Reset();
    video::VideoInit();
    pcx::EarlierForm = false;
    memory_.assign(kPage + 2 * kGuard, kBefore);
    video::ActiveFrame = memory_.data() + kGuard;
    pcx::PcxPalette.fill(0x2A);
  }
  void TearDown() override {
    video::ActiveFrame = platform::ScreenFrame();
    pcx::EarlierForm = false;
  }
  uint8_t* Page() { return memory_.data() + kGuard; }
  // Loads the bytes as a file; checks that the read buffer went back to
  // the heap and nothing was written outside the page.
  uint16_t Load(const Bytes& file) {
    const std::string path = folder_.Write("picture.pcx", file);
    const int32_t before = platform::MemAvail();
    const uint16_t result = pcx::LoadPcx(path);
    EXPECT_EQ(platform::MemAvail(), before) << "the read buffer was not given back";
    for (int i = 0; i < kGuard; ++i) {
      EXPECT_EQ(memory_[i], kBefore) << "written before the page at " << i - kGuard;
      EXPECT_EQ(memory_[kGuard + kPage + i], kBefore) << "written past the page at " << kPage + i;
    }
    return result;
  }
  // The number of page bytes that still hold what they held before.
  int Untouched(int from = 0, int to = kPage) {
    int n = 0;
    for (int i = from; i < to; ++i) n += Page()[i] == kBefore;
    return n;
  }
  bool PaletteUntouched() {
    for (uint8_t c : pcx::PcxPalette)
      if (c != 0x2A) return false;
    return true;
  }

  Folder folder_;
  std::vector<uint8_t> memory_;
};

struct DecodeCase {
  const char* what;
  Bytes data;
  Bytes expected;  // the page's first bytes; the rest keeps what it held
};

// The image data and the page's first bytes after it.
TEST_F(PcxTest, Decoding) {
  const DecodeCase cases[] = {
      {"literal pixels", {1, 2, 0xBF}, {1, 2, 0xBF}},
      {"a run", {0xC3, 7, 8}, {7, 7, 7, 8}},
      {"a run of 63", {0xFF, 9}, Repeat(9, 63)},
      {"a count of 0 writes nothing; its next byte is a fresh code", {0xC0, 0x05}, {5}},
      {"a count of 0 before a count", {0xC0, 0xC2, 0x06}, {6, 6}},
      {"a run of a count-valued byte", {0xC1, 0xC5, 0xC2, 0xFF}, {0xC5, 0xFF, 0xFF}},
      {"a count as the last data byte takes nothing from the marker", {4, 0xC5}, {4}},
      {"a 200-byte line stream: the second line starts at column 200 of row 0",
       Join({{0xFF, 1, 0xFF, 1, 0xFF, 1, 0xCB, 1}, {0xFF, 2, 0xFF, 2, 0xFF, 2, 0xCB, 2}}),
       Join({Repeat(1, 200), Repeat(2, 200)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    ASSERT_EQ(Load(PcxFile(c.data)), 0);
    EXPECT_EQ(Bytes(Page(), Page() + c.expected.size()), c.expected);
    EXPECT_EQ(Untouched(static_cast<int>(c.expected.size())), kPage - static_cast<int>(c.expected.size()));
  }
}

TEST_F(PcxTest, PaletteIsShiftedToSixBits) {
  Bytes palette(768, 0);
  palette[0] = 0xFF;
  palette[1] = 0x80;
  palette[2] = 0x03;
  palette[765] = 0xFC;
  palette[766] = 0x7F;
  palette[767] = 0x04;
  ASSERT_EQ(Load(PcxFile({1}, 5, 12, palette)), 0);
  EXPECT_EQ(pcx::PcxPalette[0], 63);
  EXPECT_EQ(pcx::PcxPalette[1], 32);
  EXPECT_EQ(pcx::PcxPalette[2], 0);
  EXPECT_EQ(pcx::PcxPalette[765], 63);
  EXPECT_EQ(pcx::PcxPalette[766], 31);
  EXPECT_EQ(pcx::PcxPalette[767], 1);
  EXPECT_EQ(pcx::PcxPalette[3], 0);
}

// The read buffer holds 32767 bytes: the first block ends with file byte
// 128 + 32766. A count there and its data byte first in the next block
// still make one run.
TEST_F(PcxTest, RunAcrossTheBlockBoundary) {
  const int firstBlock = 32767;
  for (int countAt : {firstBlock - 1, firstBlock - 2, firstBlock}) {
    SCOPED_TRACE(countAt);
    SetUp();
    const Bytes data = Join({Repeat(3, countAt), {0xC5, 0x44}, Repeat(6, 10)});
    ASSERT_EQ(Load(PcxFile(data)), 0);
    EXPECT_EQ(Page()[countAt - 1], 3);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Page()[countAt + i], 0x44) << i;
    EXPECT_EQ(Page()[countAt + 5], 6);
    EXPECT_EQ(Page()[countAt + 14], 6);
    EXPECT_EQ(Untouched(), kPage - (countAt + 15));
  }
}

// More data than a page holds: the page fills to its last byte and not one
// byte further, whether the end falls in literal bytes or in a run; the
// palette still loads.
TEST_F(PcxTest, DecodingStopsAtThePageEnd) {
  const Bytes cases[] = {
      Repeat(5, 70000),
      Join({Repeat(5, 63998), {0xC8, 9}}),
      Repeat(0xC8, 20000),  // 10000 runs of eight bytes 0xC8
      Join({Repeat(5, 64000), {0xFF, 1, 0xFF, 1}}),
  };
  for (const auto& data : cases) {
    SCOPED_TRACE(data.size());
    SetUp();
    ASSERT_EQ(Load(PcxFile(data)), 0);
    EXPECT_EQ(Untouched(), 0);
    EXPECT_FALSE(PaletteUntouched());
  }
  EXPECT_EQ(Page()[kPage - 1], 5);
}

TEST_F(PcxTest, ShortPictureLeavesTheRestOfThePage) {
  ASSERT_EQ(Load(PcxFile(Repeat(1, 1000))), 0);
  EXPECT_EQ(Untouched(), kPage - 1000);
  EXPECT_EQ(Untouched(1000), kPage - 1000);
}

struct CodeCase {
  const char* what;
  Bytes file;
  uint16_t code, earlierCode;
  int decoded;          // page bytes written
  bool paletteLoaded;
};

TEST_F(PcxTest, ResultCodes) {
  Bytes noData = PcxFile({});
  Bytes tooShortForHeader(800, 0);  // palette position 31, inside the header
  tooShortForHeader[1] = 5;
  tooShortForHeader[800 - 769] = 12;
  Bytes shortNoMarker = tooShortForHeader;
  shortNoMarker[800 - 769] = 11;
  Bytes oldVersion = PcxFile({1, 2, 3}, 4);
  oldVersion[0] = 0;
  Bytes otherMaker = PcxFile({1, 2, 3});
  otherMaker[0] = 0x55;
  const CodeCase cases[] = {
      {"a good file", PcxFile({1, 2, 3}), 0, 0, 3, true},
      {"manufacturer byte other than 10", otherMaker, 0, 0, 3, true},
      {"exactly 128 + 769 bytes", noData, 0, 0, 0, true},
      {"shorter than header and palette, with a marker", tooShortForHeader, 0, 0, 0, true},
      {"shorter than header and palette, no marker", shortNoMarker, 2, 255, 0, false},
      {"version 4", oldVersion, 2, 1, 0, false},
      {"version 0 in a two-byte file", {10, 0}, 2, 1, 0, false},
      {"version 255 counts as 5 or more", PcxFile({7}, 255), 0, 0, 1, true},
      {"marker other than 12", PcxFile({1, 2, 3}, 5, 13), 2, 255, 3, false},
  };
  for (bool earlier : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (earlier ? " (earlier form)" : ""));
      SetUp();
      pcx::EarlierForm = earlier;
      EXPECT_EQ(Load(c.file), earlier ? c.earlierCode : c.code);
      EXPECT_EQ(Untouched(), kPage - c.decoded);
      EXPECT_EQ(!PaletteUntouched(), c.paletteLoaded);
    }
  }
}

TEST_F(PcxTest, OpenFailures) {
  const std::string missing = folder_.Path("none.pcx").string();
  const std::string noFolder = folder_.Path("no/such/folder.pcx").string();
  const int32_t before = platform::MemAvail();
  EXPECT_EQ(pcx::LoadPcx(missing), 3);
  EXPECT_EQ(pcx::LoadPcx(noFolder), 3);
  EXPECT_EQ(pcx::LoadPcx(""), 3);
  pcx::EarlierForm = true;
  EXPECT_EQ(pcx::LoadPcx(missing), 2);   // file not found
  EXPECT_EQ(pcx::LoadPcx(noFolder), 3);  // path not found
  EXPECT_EQ(platform::MemAvail(), before);
  EXPECT_EQ(Untouched(), kPage);
  EXPECT_TRUE(PaletteUntouched());
}

// Input/output failures after the open stop the program with the run
// time's error, after the exit procedures have run.
void SayExitProcRan() { std::fputs("exit procedure ran\n", stderr); }

TEST_F(PcxTest, ReadFailuresStopTheProgram) {
  struct Case {
    const char* what;
    Bytes file;
  };
  const Case cases[] = {
      {"empty file", {}},
      {"one byte", {10}},
      {"too short to hold a palette", {10, 5, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"768 bytes", [] {
         Bytes b(768, 0);
         b[1] = 5;
         return b;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder_.Write("broken.pcx", c.file);
    EXPECT_EXIT(
        {
          platform::ExitProc = SayExitProcRan;
          pcx::LoadPcx(path);
          std::exit(0);
        },
        ::testing::ExitedWithCode(100), "exit procedure ran\n(.|\n)*Runtime error 100");
  }
}

TEST_F(PcxTest, NoRoomForTheReadBuffer) {
  const std::string path = folder_.Write("picture.pcx", PcxFile({1}));
  EXPECT_EXIT(
      {
        platform::testing::Reset(1000);
        pcx::LoadPcx(path);
        std::exit(0);
      },
      ::testing::ExitedWithCode(203), "Runtime error 203");
}

// The decoder on its own splits its input into blocks as a load does.
TEST_F(PcxTest, DecodeImageMatchesTheLoader) {
  const Bytes data = Join({Repeat(3, 32766), {0xC5, 0x44}, Repeat(0xC2, 40), {0xC0, 7}});
  ASSERT_EQ(Load(PcxFile(data)), 0);
  const Bytes loaded(Page(), Page() + kPage);
  std::vector<uint8_t> frame(kPage, kBefore);
  pcx::DecodeImage(data.data(), static_cast<uint32_t>(data.size()), frame.data());
  EXPECT_EQ(frame, loaded);
}

// ---------------------------------------------------------------- headers

// A PCX file with the header fields given, the image data run-length
// encoded from stream (each byte of 0xC0 and above as a run of one, or
// stored raw when raw is set), then the marker and the palette.
struct Header {
  uint8_t version = 5, encoding = 1, bits = 8, planes = 1;
  int width = 320, height = 200, bytesPerLine = 320;
};
Bytes HeaderFile(const Header& h, const Bytes& stream, bool raw, uint8_t marker = 12) {
  Bytes f(128, 0);
  f[0] = 10;
  f[1] = h.version;
  f[2] = h.encoding;
  f[3] = h.bits;
  f[8] = static_cast<uint8_t>((h.width - 1) & 0xFF);
  f[9] = static_cast<uint8_t>((h.width - 1) >> 8);
  f[10] = static_cast<uint8_t>((h.height - 1) & 0xFF);
  f[11] = static_cast<uint8_t>((h.height - 1) >> 8);
  f[65] = h.planes;
  f[66] = static_cast<uint8_t>(h.bytesPerLine & 0xFF);
  f[67] = static_cast<uint8_t>(h.bytesPerLine >> 8);
  for (uint8_t b : stream) {
    if (!raw && b >= 0xC0) f.push_back(0xC1);
    f.push_back(b);
  }
  f.push_back(marker);
  const Bytes palette = TestPalette();
  f.insert(f.end(), palette.begin(), palette.end());
  return f;
}

// The page as the loader's rule makes it, written out plainly: the bytes
// from 128 up to the marker's place decoded as runs from the page's first
// byte, at most 64000 of them; the rest keeps what it held.
Bytes RulePage(const Bytes& file, const Bytes& before) {
  Bytes page = before;
  const long end = static_cast<long>(file.size()) - 769;
  size_t at = 0;
  int count = 0;
  for (long i = 128; i < end && at < page.size(); ++i) {
    const uint8_t b = file[static_cast<size_t>(i)];
    if (count > 0) {
      for (int k = 0; k < count && at < page.size(); ++k) page[at++] = b;
      count = 0;
    } else if (b < 0xC0) {
      page[at++] = b;
    } else {
      count = b ^ 0xC0;
    }
  }
  return page;
}

Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 320 * 3);
  return b;
}

// Pictures that other tools write and the loader does not show as drawn:
// each still loads exactly as the rule says (page and palette) and the
// program says so in one line naming the file; a second load says nothing.
TEST_F(PcxTest, HeadersThatDifferLoadByTheRuleAndAreToldOnce) {
  struct Case {
    const char* name;
    Header header;
    size_t streamBytes;
    bool raw;
    uint8_t marker;
    uint16_t code;
    std::vector<std::string> told;  // pieces of the line, in order
  };
  const Case cases[] = {
      {"encoding0.pcx", {5, 0}, 64000, true, 12, 0, {"not compressed (encoding 0)", "192 and above"}},
      {"planes3.pcx", {5, 1, 8, 3}, 192000, false, 12, 0,
       {"24-bit colour (three planes of 8 bits)", "only its first 64000 bytes", "each of its lines takes 3 page lines"}},
      {"bits1.pcx", {5, 1, 1, 1, 320, 200, 40}, 8000, false, 12, 0,
       {"1-bit pixels in one plane", "packs 8 of its pixels", "its lines run on, 8 of them side by side",
        "fill only the first 25 page lines"}},
      {"bits1planes4.pcx", {5, 1, 1, 4, 320, 200, 40}, 32000, false, 12, 0,
       {"1-bit pixels in four planes", "its lines run on, 2 of them"}},
      {"bits4.pcx", {5, 1, 4, 1, 320, 200, 160}, 32000, false, 12, 0, {"4-bit pixels in one plane", "packs 2"}},
      {"640x480.pcx", {5, 1, 8, 1, 640, 480, 640}, 307200, false, 12, 0,
       {"640 x 480; only its first 64000 bytes of pixels are shown, folded"}},
      {"100x50.pcx", {5, 1, 8, 1, 100, 50, 100}, 5000, false, 12, 0,
       {"100 x 50", "sheared", "its 5000 bytes of pixels fill only the first 16 page lines"}},
      {"321wide.pcx", {5, 1, 8, 1, 321, 200, 322}, 64400, false, 12, 0,
       {"321 x 200", "only its first 64000 bytes", "sheared: its lines of 322 bytes"}},
      {"nomarker.pcx", {}, 64000, false, 0, 2,
       {"no 256-colour palette at its end", "last 769 bytes are left out", "colours stay as they were"}},
      {"version4.pcx", {4}, 64000, false, 12, 2, {"PCX version 4", "not loaded"}},
      {"shortlines.pcx", {5, 1, 8, 1, 320, 200, 322}, 64400, false, 12, 0, {"322 bytes a line", "sheared"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const Bytes file = HeaderFile(c.header, Pattern(c.streamBytes), c.raw, c.marker);
    const std::string path = folder_.Write(c.name, file);
    const Bytes before(Page(), Page() + kPage);
    ::testing::internal::CaptureStderr();
    const uint16_t code = pcx::LoadPcx(path);
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.code);
    const Bytes expected = c.header.version < 5 ? before : RulePage(file, before);
    EXPECT_TRUE(Bytes(Page(), Page() + kPage) == expected) << "the page is not what the rule gives";
    EXPECT_EQ(!PaletteUntouched(), c.code == 0);
    // One line: "PROGRAM: FILE: ...", the test machine being "test".
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    EXPECT_EQ(told.rfind("test: " + path + ": ", 0), 0u) << told;
    size_t from = 0;
    for (const std::string& piece : c.told) {
      const size_t at = told.find(piece, from);
      EXPECT_NE(at, std::string::npos) << "\"" << piece << "\" not in " << told;
      if (at != std::string::npos) from = at + piece.size();
    }
    ::testing::internal::CaptureStderr();
    pcx::LoadPcx(path);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "told twice";
  }
  // A picture the loader shows as drawn is not told about.
  const std::string good = folder_.Write("good.pcx", HeaderFile({}, Pattern(64000), false));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(pcx::LoadPcx(good), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// ---------------------------------------------------------------- real files

// ImageMagick's convert, installed with apt-get when missing and possible.
std::string Convert() {
  static std::string found = [] {
    const std::string convert = IMAGEMAGICK_CONVERT;
    if (access(convert.c_str(), X_OK) == 0) return convert;
    if (geteuid() == 0) {
      std::fprintf(stderr, "installing imagemagick for the PCX tests\n");
      (void)std::system(
          "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "
          "imagemagick </dev/null >/dev/null 2>&1 || "
          "(apt-get update -q </dev/null >/dev/null 2>&1 && "
          "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "
          "imagemagick </dev/null >/dev/null 2>&1)");
      if (access(convert.c_str(), X_OK) == 0) return convert;
    }
    return std::string();
  }();
  return found;
}

struct Rgb {
  uint8_t r, g, b;
};

// 250 colours whose 6-bit values all differ, with low bits set that the
// loader must shift away; indices from 0xC0 up need the encoder's escape.
std::vector<Rgb> SourceColours() {
  std::vector<Rgb> c;
  for (int i = 0; i < 250; ++i)
    c.push_back({static_cast<uint8_t>((i % 64) << 2 | 3), static_cast<uint8_t>((i / 64) << 6 | (i * 7 % 16) << 2 | 2),
                 static_cast<uint8_t>((i * 13 % 64) << 2 | 1)});
  return c;
}

struct Picture {
  const char* name;
  int width, height;
  // The colour number (into SourceColours) of pixel i of the stream.
  int (*colour)(int x, int y, int width);
};

// Long runs that cross line ends, with stretches of noise.
int RunsAndNoise(int x, int y, int width) {
  const int i = y * width + x;
  if ((y / 7) % 2 == 0) return (i / 97) % 250;
  return static_cast<int>((static_cast<uint32_t>(i) * 2654435761u) >> 24) % 250;
}
// Noise everywhere: the encoded data spans more than one read buffer.
int Noise(int x, int y, int width) {
  return static_cast<int>((static_cast<uint32_t>(y * width + x + 1) * 2246822519u) >> 23) % 250;
}
// Bands of every colour, each 63 pixels long and more, to get the longest
// runs the format has.
int Bands(int x, int y, int) { return (x / 70 + y * 5) % 250; }

TEST(PcxRealFiles, DecodeAsTheirSource) {
  const std::string convert = Convert();
  if (convert.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed and cannot be installed here";
  const Picture pictures[] = {
      {"320x200 runs and noise", 320, 200, RunsAndNoise},
      {"320x200 noise", 320, 200, Noise},
      {"320x200 bands", 320, 200, Bands},
      {"200x150", 200, 150, RunsAndNoise},
      {"64x40", 64, 40, Noise},
      {"201x120 (odd width: padded lines)", 201, 120, RunsAndNoise},
      {"320x240 (more than a page)", 320, 240, Noise},
  };
  const std::vector<Rgb> colours = SourceColours();
  Folder folder;
  for (const auto& pic : pictures) {
    SCOPED_TRACE(pic.name);
    std::string ppm = "P6\n" + std::to_string(pic.width) + " " + std::to_string(pic.height) + "\n255\n";
    std::vector<int> source(static_cast<size_t>(pic.width * pic.height));
    for (int y = 0; y < pic.height; ++y)
      for (int x = 0; x < pic.width; ++x) {
        const int c = pic.colour(x, y, pic.width);
        source[static_cast<size_t>(y * pic.width + x)] = c;
        ppm += static_cast<char>(colours[c].r);
        ppm += static_cast<char>(colours[c].g);
        ppm += static_cast<char>(colours[c].b);
      }
    const std::string in = folder.Write("source.ppm", Bytes(ppm.begin(), ppm.end()));
    const std::string out = folder.Path("encoded.pcx").string();
    const std::string command = convert + " '" + in + "' -type Palette '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream f(out, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GT(file.size(), 897u);
    ASSERT_EQ(file[3], 8) << "not 8 bits per pixel";
    ASSERT_EQ(file[65], 1) << "not one plane";
    const int bytesPerLine = file[66] | file[67] << 8;
    ASSERT_GE(bytesPerLine, pic.width);

    platform::testing::Reset();
    video::VideoInit();
    std::vector<uint8_t> page(kPage, kBefore);
    video::ActiveFrame = page.data();
    const uint16_t result = pcx::LoadPcx(out);
    video::ActiveFrame = platform::ScreenFrame();
    ASSERT_EQ(result, 0);

    // Every pixel of the stream that falls in the page shows its source
    // colour through the loaded palette; the padding of a line is there
    // but has no colour to check.
    const int stream = bytesPerLine * pic.height;
    int wrong = 0;
    for (int y = 0; y < pic.height; ++y)
      for (int x = 0; x < pic.width; ++x) {
        const int at = y * bytesPerLine + x;
        if (at >= kPage) continue;
        const Rgb want = colours[source[static_cast<size_t>(y * pic.width + x)]];
        const uint8_t* got = &pcx::PcxPalette[page[at] * 3];
        if (got[0] != want.r >> 2 || got[1] != want.g >> 2 || got[2] != want.b >> 2) {
          if (++wrong <= 5)
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") at page byte " << at;
        }
      }
    EXPECT_EQ(wrong, 0);
    for (int i = stream; i < kPage; ++i) ASSERT_EQ(page[i], kBefore) << "page byte " << i;
  }
}


// The same for what ImageMagick writes when asked for other kinds of PCX.
TEST(PcxRealFiles, OtherKindsLoadByTheRuleAndAreTold) {
  const std::string convert = Convert();
  if (convert.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed and cannot be installed here";
  struct Case {
    const char* name;
    const char* options;
    const char* told;
  };
  const Case cases[] = {
      {"uncompressed.pcx", "-type Palette -compress none", "not compressed (encoding 0)"},
      {"truecolour.pcx", "-type TrueColor", "24-bit colour (three planes of 8 bits)"},
      {"big.pcx", "-resize 640x480! -type Palette", "640 x 480; only its first 64000 bytes of pixels are shown, folded"},
      {"small.pcx", "-resize 100x50! -type Palette", "100 x 50"},
  };
  Folder folder;
  std::string ppm = "P6\n320 200\n255\n";
  for (int i = 0; i < 64000; ++i) {
    ppm += static_cast<char>(i % 320);
    ppm += static_cast<char>(i / 320);
    ppm += static_cast<char>((i * 13) & 0xFF);
  }
  const std::string in = folder.Write("source.ppm", Bytes(ppm.begin(), ppm.end()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = folder.Path(c.name).string();
    const std::string command = convert + " '" + in + "' " + c.options + " '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream f(out, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    platform::testing::Reset();
    video::VideoInit();
    Bytes page(kPage, kBefore);
    video::ActiveFrame = page.data();
    ::testing::internal::CaptureStderr();
    pcx::LoadPcx(out);
    const std::string told = ::testing::internal::GetCapturedStderr();
    video::ActiveFrame = platform::ScreenFrame();
    EXPECT_TRUE(page == RulePage(file, Bytes(kPage, kBefore))) << "the page is not what the rule gives";
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    EXPECT_EQ(told.rfind("test: " + out + ": ", 0), 0u) << told;
    EXPECT_NE(told.find(c.told), std::string::npos) << told;
  }
}

}  // namespace
