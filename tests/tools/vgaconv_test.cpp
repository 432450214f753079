// The converter and the format library under it: lossless round trips for
// the demos' own files, the encoder's run-length rules on small fixtures,
// and bad input refused with a message, a non-zero exit and no output file.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vgafiles.h"

namespace {

namespace fs = std::filesystem;

const fs::path kData = DEMOS_DATA_DIR;
const std::string kConv = VGACONV_PATH;

class Scratch {
 public:
  Scratch() {
    static int serial = 0;
    dir_ = fs::temp_directory_path() / ("vgaconv-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    fs::create_directories(dir_);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path operator/(const std::string& name) const { return dir_ / name; }
  fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return dir_ / name;
  }
  // Runs the converter; returns its exit status, stderr goes to err.
  int Run(const std::string& args, std::string* err = nullptr) const {
    const fs::path log = dir_ / "stderr.txt";
    const int status = std::system((kConv + " " + args + " 2>" + log.string() + " >/dev/null").c_str());
    if (err) {
      std::ifstream in(log);
      err->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  fs::path dir_;
};

std::vector<uint8_t> Read(const fs::path& p) { return vgafiles::ReadFile(p); }
std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

// --- Round trips of the generated files --------------------------------------

TEST(ConvertRoundTrip, PicturesThroughPngComeBackByteForByte) {
  Scratch s;
  for (const char* name : {"hflandc3.pcx", "hfbase.pcx", "stars.pcx", "test.pcx", "canyon.pcx"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(s.Run("pcx2png " + Q(kData / name) + " " + Q(s / "p.png")), 0);
    ASSERT_EQ(s.Run("png2pcx " + Q(s / "p.png") + " " + Q(s / "p.pcx")), 0);
    EXPECT_EQ(Read(s / "p.pcx"), Read(kData / name));
    fs::remove(s / "p.png");
  }
}

TEST(ConvertRoundTrip, SheetsThroughAFolderOfPngsComeBackByteForByte) {
  Scratch s;
  for (const char* name : {"btnsbls.vsp", "ship.vsp", "cany77.vsp"}) {
    SCOPED_TRACE(name);
    const fs::path dir = s / (std::string(name) + ".d");
    ASSERT_EQ(s.Run("vsp2dir " + Q(kData / name) + " " + Q(dir)), 0);
    ASSERT_EQ(s.Run("dir2vsp " + Q(dir) + " " + Q(s / "out.vsp")), 0);
    EXPECT_EQ(Read(s / "out.vsp"), Read(kData / name));
  }
}

TEST(ConvertRoundTrip, PalettesThroughSwatchesComeBackByteForByte) {
  Scratch s;
  for (const char* name : {"buttons.pal", "ship.pal", "canyon.pal"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(s.Run("pal2png " + Q(kData / name) + " " + Q(s / "sw.png")), 0);
    ASSERT_EQ(s.Run("png2pal " + Q(s / "sw.png") + " " + Q(s / "out.pal")), 0);
    EXPECT_EQ(Read(s / "out.pal"), Read(kData / name));
  }
}

TEST(ConvertViews, ContactSheetAndDescriptionWork) {
  Scratch s;
  EXPECT_EQ(s.Run("vsp2png " + Q(kData / "btnsbls.vsp") + " " + Q(s / "sheet.png") + " --pal " +
                  Q(kData / "buttons.pal")),
            0);
  EXPECT_GT(fs::file_size(s / "sheet.png"), 100u);
  EXPECT_EQ(s.Run("describe " + Q(kData / "canyon.pcx") + " " + Q(kData / "ship.vsp") + " " +
                  Q(kData / "ship.pal")),
            0);
}

// --- The encoder's rules, on small pictures ----------------------------------

TEST(PcxEncoder, RunsStopAtLineEndsAnd63AndHighBytesAlwaysGoAsRuns) {
  vgafiles::Picture p;
  p.width = 70;
  p.height = 2;
  p.pixels.assign(140, 7);  // 70 sevens a line: runs of 63 and 7
  p.pixels[69] = 0xC5;      // last pixel of line 0: a single high byte
  const std::vector<uint8_t> b = vgafiles::EncodePcx(p);
  const std::vector<uint8_t> data(b.begin() + 128, b.end() - 769);
  const std::vector<uint8_t> expected = {0xC0 | 63, 7, 0xC0 | 6, 7, 0xC1, 0xC5,
                                         0xC0 | 63, 7, 0xC0 | 7, 7};
  EXPECT_EQ(data, expected);
  EXPECT_EQ(vgafiles::DecodePcx(b).pixels, p.pixels);
}

TEST(PcxEncoder, OddWidthsArePaddedToEvenLines) {
  vgafiles::Picture p;
  p.width = 3;
  p.height = 1;
  p.pixels = {1, 2, 3};
  const std::vector<uint8_t> b = vgafiles::EncodePcx(p);
  EXPECT_EQ(b[66] | b[67] << 8, 4);
  EXPECT_EQ(vgafiles::DecodePcx(b).pixels, p.pixels);
}

TEST(PaletteWiden, GivesTheSixBitValueBackAndFullWhite) {
  for (int v = 0; v < 64; ++v) EXPECT_EQ(vgafiles::Widen(static_cast<uint8_t>(v)) >> 2, v);
  EXPECT_EQ(vgafiles::Widen(63), 255);
  EXPECT_EQ(vgafiles::Widen(0), 0);
}

// --- Colour pictures -----------------------------------------------------------

// A 2 x 1 RGBA PNG: pure red, then a transparent pixel.
void WriteRgbPng(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 1;
  image.format = PNG_FORMAT_RGBA;
  const uint8_t pixels[8] = {255, 0, 0, 255, 0, 255, 0, 0};
  ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, pixels, 0, nullptr), 0);
}

TEST(ConvertColour, TrueColourIsRefusedWithoutAPaletteAndMappedWithOne) {
  Scratch s;
  WriteRgbPng(s / "rgb.png");
  std::string err;
  EXPECT_NE(s.Run("png2pcx " + Q(s / "rgb.png") + " " + Q(s / "a.pcx"), &err), 0);
  EXPECT_NE(err.find("--pal"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(s / "a.pcx"));
  vgafiles::ColourTable six{};
  six[3] = {63, 0, 0};
  six[9] = {60, 4, 4};
  s.Write("p.pal", vgafiles::EncodePalette(six));
  ASSERT_EQ(s.Run("png2pcx " + Q(s / "rgb.png") + " " + Q(s / "a.pcx") + " --pal " + Q(s / "p.pal")), 0);
  const vgafiles::Picture p = vgafiles::DecodePcx(Read(s / "a.pcx"));
  EXPECT_EQ(p.pixels, (std::vector<uint8_t>{3, 0}));
}

// --- Bad input ----------------------------------------------------------------

TEST(ConvertBadInput, IsRefusedWithAMessageAndNoOutput) {
  Scratch s;
  const std::vector<uint8_t> pcx = Read(kData / "stars.pcx");
  std::vector<uint8_t> oldPcx = pcx;
  oldPcx[1] = 4;
  std::vector<uint8_t> noMarker = pcx;
  noMarker[noMarker.size() - 769] = 0;
  const std::vector<uint8_t> vsp = Read(kData / "ship.vsp");
  std::vector<uint8_t> badPal(768, 10);
  badPal[100] = 64;
  std::vector<uint8_t> png;
  ASSERT_EQ(s.Run("pcx2png " + Q(kData / "stars.pcx") + " " + Q(s / "ok.png")), 0);
  png = Read(s / "ok.png");
  struct Case {
    const char* what;
    const char* command;
    std::vector<uint8_t> input;
    const char* output;
  };
  const Case cases[] = {
      {"PCX cut in half", "pcx2png", std::vector<uint8_t>(pcx.begin(), pcx.begin() + 2000), "o.png"},
      {"PCX of version 4", "pcx2png", oldPcx, "o.png"},
      {"PCX without a palette marker", "pcx2png", noMarker, "o.png"},
      {"PCX of 10 bytes", "pcx2png", std::vector<uint8_t>(10, 0x0A), "o.png"},
      {"sheet ending inside a record", "vsp2png", std::vector<uint8_t>(vsp.begin(), vsp.end() - 3), "o.png"},
      {"sheet ending inside a size field", "vsp2dir", {2, 0, 2}, "o.d"},
      {"sheet with a zero width", "vsp2png", {0, 0, 5, 0}, "o.png"},
      {"palette with a value above 63", "pal2png", badPal, "o.png"},
      {"palette of 1000 bytes", "pal2png", std::vector<uint8_t>(1000, 1), "o.png"},
      {"empty palette", "pal2png", {}, "o.png"},
      {"not a PNG", "png2pcx", {1, 2, 3, 4, 5, 6, 7, 8, 9}, "o.pcx"},
      {"PNG cut short", "png2pcx", std::vector<uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size() / 2)), "o.pcx"},
      {"PNG cut short, as swatches", "png2pal", std::vector<uint8_t>(png.begin(), png.begin() + 60), "o.pal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path in = s.Write("input.bin", c.input);
    std::string err;
    EXPECT_EQ(s.Run(std::string(c.command) + " " + Q(in) + " " + Q(s / c.output), &err), 1);
    EXPECT_NE(err.find("vgaconv: "), std::string::npos);
    EXPECT_FALSE(fs::exists(s / c.output));
    for (const auto& entry : fs::directory_iterator(s / "")) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name.find(".tmp") == std::string::npos && name.find(".part") == std::string::npos)
          << "left behind " << entry.path();
    }
  }
}

TEST(ConvertBadInput, WrongUseShowsTheUsage) {
  Scratch s;
  std::string err;
  for (const char* args : {"", "frobnicate a b", "pcx2png onlyone", "png2pcx a b --pal"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(s.Run(args, &err), 2);
    EXPECT_NE(err.find("Usage:"), std::string::npos);
  }
  EXPECT_EQ(s.Run("pcx2png " + Q(s / "missing.pcx") + " " + Q(s / "o.png"), &err), 1);
  EXPECT_NE(err.find("cannot open"), std::string::npos);
}

// --help and --version answer on standard output with status 0 (help2man
// and the man page test read them there); an output that cannot be written
// is status 1.
TEST(ConvertHelp, HelpAndVersionGoToStandardOutput) {
  struct Case {
    const char* args;
    const char* starts;
  } cases[] = {{"--help", "Usage: vgaconv COMMAND ARGS\n"}, {"--version", "vgaconv " DEMOS_VERSION "\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    FILE* out = popen((kConv + " " + c.args + " 2>/dev/null").c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
    const int status = pclose(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(text.substr(0, std::strlen(c.starts)), c.starts);
    const int full = std::system((kConv + " " + c.args + " >/dev/full 2>/dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(full) && WEXITSTATUS(full) == 1) << full;
  }
}

}  // namespace
