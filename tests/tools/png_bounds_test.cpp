// Small PNG files that claim more than they hold: a text chunk of 2^31 - 1
// bytes, an interlaced 65535 x 65535 picture in 177 bytes, an interlaced
// picture above what may be decoded whole. Every vgaconv command that
// reads PNG refuses them in one line, soon, and with little memory; a real
// interlaced picture is still read.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string kConv = VGACONV_PATH;

void Put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// A chunk whose length field says `claimed` while `data` follows (a CRC
// over what is there, then the file goes on or ends).
void Chunk(Bytes& b, const char* type, const Bytes& data, uint32_t claimed, bool crc = true) {
  Put32(b, claimed);
  const size_t start = b.size();
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), data.begin(), data.end());
  if (crc) Put32(b, static_cast<uint32_t>(crc32(0, b.data() + start, static_cast<uInt>(b.size() - start))));
}

void Chunk(Bytes& b, const char* type, const Bytes& data) { Chunk(b, type, data, static_cast<uint32_t>(data.size())); }

Bytes Header(uint32_t width, uint32_t height, int depth, int type, bool interlaced) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  Put32(ihdr, width);
  Put32(ihdr, height);
  ihdr.insert(ihdr.end(), {static_cast<uint8_t>(depth), static_cast<uint8_t>(type), 0, 0,
                           static_cast<uint8_t>(interlaced ? 1 : 0)});
  Chunk(b, "IHDR", ihdr);
  return b;
}

// 51 bytes: a 1 x 1 grey header, then an ancillary chunk claiming
// 2^31 - 1 bytes with ten of them there.
Bytes ClaimingChunk(const char* type) {
  Bytes b = Header(1, 1, 8, PNG_COLOR_TYPE_GRAY, false);
  Chunk(b, type, Bytes(10, 'a'), 0x7FFFFFFF, false);
  return b;
}

// A header and IDAT that deflate the zero rows of the picture's first
// `rows` rows (of the non-interlaced layout), then IEND: as much data as
// a small file holds.
Bytes ShortOfData(uint32_t width, uint32_t height, int depth, int type, bool interlaced, size_t rawBytes) {
  Bytes b = Header(width, height, depth, type, interlaced);
  Bytes raw(rawBytes, 0);
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes z(size);
  compress2(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
  z.resize(size);
  Chunk(b, "IDAT", z);
  Chunk(b, "IEND", {});
  return b;
}

// A header claiming an interlaced picture and `dataBytes` of IDAT after it
// (not valid deflate data: the refusal must come before any is read).
Bytes InterlacedWithData(uint32_t width, uint32_t height, int depth, int type, size_t dataBytes) {
  Bytes b = Header(width, height, depth, type, true);
  Chunk(b, "IDAT", Bytes(dataBytes, 0x55));
  Chunk(b, "IEND", {});
  return b;
}

void Append(png_structp png, png_bytep in, png_size_t count) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), in, in + count);
}

// A real interlaced PNG (grey or RGB, 8 bits) with a slope in it.
Bytes RealInterlaced(int width, int height, int type) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, Append, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, type,
               PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int channels = type == PNG_COLOR_TYPE_RGB ? 3 : 1;
  std::vector<Bytes> rows(static_cast<size_t>(height), Bytes(static_cast<size_t>(width) * channels));
  std::vector<png_bytep> pointers;
  for (int y = 0; y < height; ++y) {
    for (size_t i = 0; i < rows[static_cast<size_t>(y)].size(); ++i) rows[static_cast<size_t>(y)][i] = static_cast<uint8_t>((i + static_cast<size_t>(y)) * 3);
    pointers.push_back(rows[static_cast<size_t>(y)].data());
  }
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct Outcome {
  int status = -1;
  std::string err;
  long peakKb = 0;
  double seconds = 0;
};

class Scratch {
 public:
  Scratch() {
    static int serial = 0;
    dir_ = fs::temp_directory_path() / ("png-bounds-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    fs::create_directories(dir_);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path operator/(const std::string& name) const { return dir_ / name; }
  fs::path Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return dir_ / name;
  }
  // Runs vgaconv with the arguments; its status, standard error, peak
  // resident memory and time.
  Outcome Run(const std::vector<std::string>& args) const {
    const fs::path log = dir_ / "stderr.txt";
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> argv{const_cast<char*>(kConv.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      if (!freopen(log.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(127);
      execv(kConv.c_str(), argv.data());
      _exit(127);
    }
    Outcome o;
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return o;
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.peakKb = usage.ru_maxrss;
    std::ifstream in(log);
    o.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return o;
  }

 private:
  fs::path dir_;
};

// The commands that read a PNG, each with the file in its PNG place.
std::vector<std::vector<std::string>> Commands(const Scratch& s, const fs::path& png, bool grey) {
  std::vector<std::vector<std::string>> all = {
      {"describe", png.string()},
      {"png2pcx", png.string(), (s / "o.pcx").string()},
      {"png2pal", png.string(), (s / "o.pal").string()},
      {"scene", (s / "heights.png").string(), (s / "out").string(), "--colour", png.string()},
  };
  if (grey) all.push_back({"scene", png.string(), (s / "out").string()});
  return all;
}

// Memory a command may take beyond what it takes for a small valid file
// (the program itself, and a sanitizer's shadow where there is one).
constexpr long kMostExtraKb = 64 * 1024;

TEST(PngBounds, FilesClaimingMoreThanTheyHoldAreRefusedSoonAndSmall) {
  Scratch s;
  fs::create_directories(s / "out");
  s.Write("heights.png", RealInterlaced(64, 40, PNG_COLOR_TYPE_GRAY));
  const Outcome base = s.Run({"describe", (s / "heights.png").string()});
  ASSERT_EQ(base.status, 0) << base.err;

  struct Case {
    const char* what;
    Bytes png;
    bool grey;
    const char* message;  // in every command's one line
  };
  std::vector<Case> cases;
  for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL"}) {
    cases.push_back({type, ClaimingChunk(type), true, "bad PNG: "});
  }
  // 177 bytes each: the sides are above the in-memory commands' 4096, and
  // far more than the data can fill for the scene.
  cases.push_back({"interlaced 65535 x 65535 grey 8-bit", ShortOfData(65535, 65535, 8, PNG_COLOR_TYPE_GRAY, true, 131072), true, "bad PNG: "});
  cases.push_back({"interlaced 65535 x 65535 grey 16-bit", ShortOfData(65535, 65535, 16, PNG_COLOR_TYPE_GRAY, true, 131072), true, "bad PNG: "});
  cases.push_back({"interlaced 65535 x 65535 colour", ShortOfData(65535, 65535, 8, PNG_COLOR_TYPE_RGB, true, 196608), false, "bad PNG: "});
  cases.push_back({"plain 65535 x 65535 grey", ShortOfData(65535, 65535, 8, PNG_COLOR_TYPE_GRAY, false, 131072), true, "bad PNG: "});
  // Within the side limits of the in-memory commands, still unfillable.
  cases.push_back({"interlaced 4096 x 4096 colour", ShortOfData(4096, 4096, 8, PNG_COLOR_TYPE_RGB, true, 12289), false, "file ends early"});
  cases.push_back({"plain 4096 x 4096 colour", ShortOfData(4096, 4096, 8, PNG_COLOR_TYPE_RGB, false, 12289), false, "file ends early"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LT(c.png.size(), 400u);
    const fs::path png = s.Write("input.png", c.png);
    for (const auto& command : Commands(s, png, c.grey)) {
      SCOPED_TRACE(command[0] + (command.size() > 3 ? " (colour)" : ""));
      const Outcome o = s.Run(command);
      EXPECT_EQ(o.status, 1) << o.err;
      EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
      EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
      EXPECT_LT(o.peakKb - base.peakKb, kMostExtraKb) << "peak " << o.peakKb << " KB";
      EXPECT_LT(o.seconds, 2.0);
    }
  }
  EXPECT_FALSE(fs::exists(s / "o.pcx"));
  EXPECT_FALSE(fs::exists(s / "o.pal"));
  EXPECT_TRUE(fs::is_empty(s / "out"));
}

TEST(PngBounds, InterlacedScenesAreDecodedWholeUpTo256MegabytesAndRefusedAbove) {
  Scratch s;
  fs::create_directories(s / "out");
  // Enough data after the header to pass for a picture this size: the cap
  // is what refuses them, before a byte of it is decoded.
  const Bytes greyAbove = InterlacedWithData(16385, 16385, 8, PNG_COLOR_TYPE_GRAY, 270000);
  const Bytes colourAbove = InterlacedWithData(9500, 9500, 8, PNG_COLOR_TYPE_RGB, 270000);
  const fs::path grey = s.Write("grey.png", greyAbove);
  const fs::path colour = s.Write("colour.png", colourAbove);
  const fs::path heights = s.Write("heights.png", RealInterlaced(64, 40, PNG_COLOR_TYPE_GRAY));
  for (const auto& command : {std::vector<std::string>{"scene", grey.string(), (s / "out").string()},
                              std::vector<std::string>{"scene", heights.string(), (s / "out").string(), "--colour", colour.string()}}) {
    const Outcome o = s.Run(command);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("interlaced"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("256 MB"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("save it non-interlaced"), std::string::npos) << o.err;
    EXPECT_LT(o.peakKb, 64 * 1024 + s.Run({"describe", heights.string()}).peakKb);
  }
  EXPECT_TRUE(fs::is_empty(s / "out"));

  // Real interlaced pictures, grey and colour, make a scene.
  const fs::path colourReal = s.Write("real.png", RealInterlaced(70, 50, PNG_COLOR_TYPE_RGB));
  const Outcome o = s.Run({"scene", heights.string(), (s / "out").string(), "--colour", colourReal.string()});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(fs::exists(s / "out" / "hfbump1.pcx"));
  EXPECT_TRUE(fs::exists(s / "out" / "hfcolr1.pcx"));
}

}  // namespace
