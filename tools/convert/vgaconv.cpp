// vgaconv: converts between the demos' file formats and PNG, so that users
// can paint their own scenes, sprites and palettes in any image editor.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "hostio.h"
#include "pngio.h"
#include "scenemaker.h"
#include "vgafiles.h"

namespace {

namespace fs = std::filesystem;
using vgafiles::ColourTable;
using vgafiles::FormatError;
using vgafiles::Picture;
using vgafiles::Sprite;

const char kUsage[] =
    "usage: vgaconv COMMAND ARGS\n"
    "  pcx2png IN.pcx OUT.png            picture to an indexed PNG\n"
    "  png2pcx IN.png OUT.pcx [--pal P]  indexed PNG to PCX, indices kept; with --pal P the\n"
    "                                    PCX takes palette P and a true-colour PNG is mapped onto it\n"
    "  vsp2png IN.vsp OUT.png [--pal P]  sprite sheet to a PNG contact sheet\n"
    "  vsp2dir IN.vsp OUTDIR [--pal P]   sprite sheet to one PNG per sprite (001.png, ...)\n"
    "  dir2vsp INDIR OUT.vsp [--pal P]   the PNGs of a folder, in name order, to a sprite sheet\n"
    "                                    (true-colour PNGs need --pal; clear pixels become 0)\n"
    "  pal2png IN.pal OUT.png            palette file to a PNG of 16 x 16 swatches\n"
    "  png2pal IN.png OUT.pal            16 x 16 swatches (centre of each cell) to a palette file\n"
    "  describe FILE...                  what a PCX, VSP, palette or PNG file holds\n"
    "  scene HEIGHT.png OUTDIR [--colour C.png] [--scene N]\n"
    "                                    a terrain scene from a grey height map (8 or 16 bits)\n"
    "                                    and a colour picture: the height and colour PCX files\n"
    "                                    of scene N (1..6, default 5) written into OUTDIR\n"
    "Palette files hold 6-bit components; sprites use index 0 as transparent.\n";

struct Usage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A usage mistake told in one line, without the command list.
struct ShortUsage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A grey ramp for sheets shown without a palette file.
ColourTable GreyTable() {
  ColourTable t{};
  for (int i = 0; i < 256; ++i) {
    const auto g = static_cast<uint8_t>(i);
    t[static_cast<size_t>(i)] = {g, g, g};
  }
  return t;
}

// A file's name as messages show it.
std::string Shown(const std::string& path) { return hostio::Printable(path); }

ColourTable LoadPalette8(const std::optional<std::string>& path) {
  if (!path) return GreyTable();
  const std::vector<uint8_t> bytes = vgafiles::ReadFile(*path);
  try {
    return vgafiles::Widen(vgafiles::DecodePalette(bytes));
  } catch (const FormatError& e) {
    throw FormatError(Shown(*path) + ": " + e.what());
  }
}

template <typename T>
T Parse(const std::string& path, T (*decode)(std::span<const uint8_t>)) {
  const std::vector<uint8_t> bytes = vgafiles::ReadFile(path);
  try {
    return decode(bytes);
  } catch (const FormatError& e) {
    throw FormatError(Shown(path) + ": " + e.what());
  }
}

pngio::Image ReadPng(const std::string& path) { return Parse<pngio::Image>(path, pngio::Decode); }
Picture ReadPcx(const std::string& path) { return Parse<Picture>(path, vgafiles::DecodePcx); }
std::vector<Sprite> ReadSheet(const std::string& path) {
  return Parse<std::vector<Sprite>>(path, vgafiles::DecodeSheet);
}

void WritePng(const fs::path& path, const Picture& p, bool transparentZero) {
  vgafiles::WriteFileAtomic(path, pngio::EncodeIndexed(p.width, p.height, p.pixels, p.palette, transparentZero));
}

Picture SpritePicture(const Sprite& s, const ColourTable& palette8) {
  Picture p;
  p.width = s.width;
  p.height = s.height;
  p.pixels = s.pixels;
  p.palette = palette8;
  return p;
}

Sprite PictureSprite(const Picture& p, const std::string& name) {
  if (p.width > 65535 || p.height > 65535 || static_cast<long>(p.width) * p.height > 65531) {
    throw FormatError(Shown(name) + ": " + std::to_string(p.width) + " x " + std::to_string(p.height) +
                      " is too big for a sprite (at most 65531 pixels)");
  }
  return {p.width, p.height, p.pixels};
}

// Sprites laid out left to right in rows no wider than 320 pixels, with a
// 2-pixel gap in index 0 (transparent) around each.
Picture ContactSheet(const std::vector<Sprite>& sheet, const ColourTable& palette8) {
  constexpr int kGap = 2, kMaxRow = 320;
  struct Place { int x, y; };
  std::vector<Place> places;
  int x = kGap, y = kGap, rowHeight = 0, width = 0;
  for (const Sprite& s : sheet) {
    if (x > kGap && x + s.width + kGap > kMaxRow) {
      x = kGap;
      y += rowHeight + kGap;
      rowHeight = 0;
    }
    places.push_back({x, y});
    x += s.width + kGap;
    width = std::max(width, x);
    rowHeight = std::max(rowHeight, s.height);
  }
  Picture p;
  p.width = std::max(1, width);
  p.height = std::max(1, y + rowHeight + kGap);
  p.pixels.assign(static_cast<size_t>(p.width) * p.height, 0);
  p.palette = palette8;
  for (size_t n = 0; n < sheet.size(); ++n) {
    const Sprite& s = sheet[n];
    for (int r = 0; r < s.height; ++r)
      std::copy_n(s.pixels.begin() + static_cast<ptrdiff_t>(r) * s.width, s.width,
                  p.pixels.begin() + static_cast<ptrdiff_t>(places[n].y + r) * p.width + places[n].x);
  }
  return p;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

void Describe(const std::string& path) {
  const std::vector<uint8_t> bytes = vgafiles::ReadFile(path);
  const std::string ext = Lower(fs::path(path).extension().string());
  std::printf("%s: ", Shown(path).c_str());
  if (ext == ".pcx") {
    const Picture p = Parse<Picture>(path, vgafiles::DecodePcx);
    std::set<uint8_t> used(p.pixels.begin(), p.pixels.end());
    std::printf("PCX version %d picture, %d x %d, %zu bytes, %zu colours used (indices %d..%d)\n", bytes[1],
                p.width, p.height, bytes.size(), used.size(), *used.begin(), *used.rbegin());
    if (p.width != 320 || p.height != 200) {
      std::printf("  note: the demos show only 320 x 200 pictures as drawn\n");
    }
  } else if (ext == ".vsp") {
    const std::vector<Sprite> sheet = Parse<std::vector<Sprite>>(path, vgafiles::DecodeSheet);
    std::printf("VSP sprite sheet, %zu sprites, %zu bytes\n", sheet.size(), bytes.size());
    for (size_t n = 0; n < sheet.size(); ++n) {
      const Sprite& s = sheet[n];
      const long opaque = std::count_if(s.pixels.begin(), s.pixels.end(), [](uint8_t v) { return v != 0; });
      std::printf("  entry %zu (record %zu): %d x %d, %ld opaque pixels\n", n, n + 1, s.width, s.height, opaque);
    }
  } else if (ext == ".pal") {
    const ColourTable six = Parse<ColourTable>(path, [](std::span<const uint8_t> b) {
      return vgafiles::DecodePalette(b);
    });
    const int entries = static_cast<int>(bytes.size() / 3);
    std::printf("palette file, %d entries of 6-bit red, green, blue%s\n", entries,
                bytes.size() % 3 ? " (and a stray partial entry)" : "");
    for (int i = 0; i < entries; i += 16) {
      std::printf("  %3d:", i);
      for (int k = i; k < std::min(entries, i + 16); ++k) {
        const auto& c = six[static_cast<size_t>(k)];
        std::printf(" %02d,%02d,%02d", c.r, c.g, c.b);
      }
      std::printf("\n");
    }
  } else if (ext == ".png") {
    const pngio::Image img = ReadPng(path);
    if (img.indexed) {
      std::printf("PNG, %d x %d, indexed with %d palette entries\n", img.width, img.height, img.paletteSize);
    } else {
      std::printf("PNG, %d x %d, true colour\n", img.width, img.height);
    }
  } else {
    throw FormatError(Shown(path) + ": unknown kind of file (expected .pcx, .vsp, .pal or .png)");
  }
}

// One PNG per sprite, 001.png and on. A folder that is not there is built
// under a new scratch name and renamed when whole; an empty folder that is
// there gets the files, each written by the output rule, and on a failure
// loses the ones written here again. Anything else is left alone.
void WriteFolder(const fs::path& out, const std::vector<Sprite>& sheet, const ColourTable& pal) {
  struct stat st {};
  const bool exists = lstat(out.c_str(), &st) == 0;
  if (exists && !(S_ISDIR(st.st_mode) && fs::is_empty(out))) {
    throw FormatError(Shown(out.string()) + " already exists and is not an empty folder");
  }
  fs::path folder = out;
  if (!exists) {
    std::string why = hostio::UseFolder(out.parent_path().empty() ? "." : out.parent_path().string());
    if (!why.empty()) throw FormatError("cannot make " + Shown(out.string()) + ": " + why);
    std::string pattern = out.string() + ".partXXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw FormatError("cannot make " + Shown(out.string()) + ": " + std::strerror(errno));
    }
    folder = pattern;
  }
  std::vector<fs::path> written;
  try {
    for (size_t n = 0; n < sheet.size(); ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "%03zu.png", n + 1);
      WritePng(folder / name, SpritePicture(sheet[n], pal), true);
      written.push_back(folder / name);
    }
    if (!exists && ::rename(folder.c_str(), out.c_str()) != 0) {
      throw FormatError("cannot make " + Shown(out.string()) + ": " + std::strerror(errno));
    }
  } catch (...) {
    for (const fs::path& f : written) ::unlink(f.c_str());
    if (!exists) ::rmdir(folder.c_str());
    throw;
  }
}

// vgaconv scene HEIGHT.png OUTDIR [--colour C.png] [--scene N]
int MakeScene(const std::vector<std::string>& args) {
  const char* form = "vgaconv scene HEIGHT.png OUTDIR [--colour C.png] [--scene N]";
  std::vector<std::string> plain;
  std::optional<fs::path> colour;
  int number = 5;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--colour" || args[i] == "--scene") {
      if (i + 1 >= args.size()) throw ShortUsage(Shown(args[i]) + " needs a value: " + form);
      const std::string value = args[++i];
      if (args[i - 1] == "--colour") {
        colour = value;
      } else {
        if (value.size() != 1 || value[0] < '1' || value[0] > '6') throw ShortUsage("--scene takes a number from 1 to 6");
        number = value[0] - '0';
      }
    } else if (args[i].rfind("--", 0) == 0) {
      throw ShortUsage("unknown option " + Shown(args[i]) + ": " + form);
    } else {
      plain.push_back(args[i]);
    }
  }
  if (plain.size() != 2) {
    throw ShortUsage(std::string(plain.size() < 2 ? "scene needs a height map and an output folder: "
                                                  : "scene takes one height map and one output folder: ") + form);
  }
  const fs::path out = plain[1];
  if (!fs::is_directory(out)) throw FormatError(Shown(out.string()) + ": not a folder (make it first)");
  const scene::Result made = scene::Make(plain[0], colour);
  // Both files are written by the output rule beside their names, and
  // renamed only when both are complete, so a failure leaves neither.
  const scene::SceneNames names = scene::NamesOf(number);
  const fs::path heights = out / names.heights, colours = out / names.colours;
  const std::vector<uint8_t> heightBytes = vgafiles::EncodePcx(made.heights);
  const std::vector<uint8_t> colourBytes = vgafiles::EncodePcx(made.colours);
  hostio::Output heightFile, colourFile;
  auto check = [](const fs::path& path, const std::string& why) {
    if (!why.empty()) throw FormatError("cannot write " + Shown(path.string()) + ": " + why);
  };
  check(heights, heightFile.Open(heights.string()));
  check(colours, colourFile.Open(colours.string()));
  check(heights, heightFile.Write(heightBytes.data(), heightBytes.size()));
  check(colours, colourFile.Write(colourBytes.data(), colourBytes.size()));
  check(heights, heightFile.Commit());
  check(colours, colourFile.Commit());
  const scene::Softening& s = made.softening;
  std::printf("scene %d: %s and %s written in %s\n", number, names.heights, names.colours, out.string().c_str());
  std::printf("relief softened so that terrain leaves no gaps: %.1f %% of the ground lowered, by %.1f levels on "
              "average (at most %d); levels 0 to %d; water (the lowest level) on %.1f %% of the picture\n",
              s.loweredShare, s.meanLowered, s.mostLowered, s.highest, s.waterShare);
  return 0;
}

int Run(std::vector<std::string> args) {
  if (!args.empty() && args[0] == "scene") return MakeScene(args);
  std::optional<std::string> palette;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--pal") {
      if (i + 1 >= args.size()) throw Usage("--pal needs a palette file");
      palette = args[i + 1];
      args.erase(args.begin() + static_cast<ptrdiff_t>(i), args.begin() + static_cast<ptrdiff_t>(i + 2));
      --i;
    }
  }
  if (args.empty()) throw Usage("no command given");
  const std::string command = args[0];
  auto need = [&](size_t n) {
    if (args.size() != n + 1) throw Usage(command + " takes " + std::to_string(n) + " arguments");
  };
  if (command == "describe") {
    if (args.size() < 2) throw Usage("describe needs at least one file");
    for (size_t i = 1; i < args.size(); ++i) Describe(args[i]);
    // What describe printed must have reached standard output.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      throw FormatError(std::string("cannot write to standard output: ") + std::strerror(errno));
    }
    return 0;
  }
  if (command == "pcx2png") {
    need(2);
    WritePng(args[2], ReadPcx(args[1]), false);
  } else if (command == "png2pcx") {
    need(2);
    const pngio::Image img = ReadPng(args[1]);
    const ColourTable pal = LoadPalette8(palette);
    Picture p = pngio::ToPicture(img, palette ? &pal : nullptr, false);
    if (img.indexed && palette) p.palette = pal;
    vgafiles::WriteFileAtomic(args[2], vgafiles::EncodePcx(p));
  } else if (command == "vsp2png") {
    need(2);
    WritePng(args[2], ContactSheet(ReadSheet(args[1]), LoadPalette8(palette)), true);
  } else if (command == "vsp2dir") {
    need(2);
    const std::vector<Sprite> sheet = ReadSheet(args[1]);
    const ColourTable pal = LoadPalette8(palette);
    WriteFolder(args[2], sheet, pal);
  } else if (command == "dir2vsp") {
    need(2);
    if (!fs::is_directory(args[1])) throw FormatError(Shown(args[1]) + " is not a folder");
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(args[1])) {
      if (entry.is_regular_file() && Lower(entry.path().extension().string()) == ".png") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) throw FormatError(Shown(args[1]) + " holds no .png files");
    const ColourTable pal = LoadPalette8(palette);
    std::vector<Sprite> sheet;
    for (const fs::path& f : files) {
      const pngio::Image img = ReadPng(f.string());
      Picture picture;
      try {
        picture = pngio::ToPicture(img, palette ? &pal : nullptr, true);
      } catch (const FormatError& e) {
        throw FormatError(Shown(f.string()) + ": " + e.what());
      }
      sheet.push_back(PictureSprite(picture, f.string()));
    }
    vgafiles::WriteFileAtomic(args[2], vgafiles::EncodeSheet(sheet));
  } else if (command == "pal2png") {
    need(2);
    const ColourTable pal = vgafiles::Widen(Parse<ColourTable>(args[1], [](std::span<const uint8_t> b) {
      return vgafiles::DecodePalette(b);
    }));
    Picture p;
    p.width = p.height = 256;
    p.pixels.resize(256 * 256);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) p.at(x, y) = static_cast<uint8_t>(y / 16 * 16 + x / 16);
    p.palette = pal;
    WritePng(args[2], p, false);
  } else if (command == "png2pal") {
    need(2);
    const pngio::Image img = ReadPng(args[1]);
    if (img.width < 16 || img.height < 16) {
      throw FormatError(Shown(args[1]) + ": a swatch picture needs at least 16 x 16 pixels (16 cells each way)");
    }
    ColourTable six{};
    for (int i = 0; i < 256; ++i) {
      const int x = (i % 16) * img.width / 16 + img.width / 32;
      const int y = (i / 16) * img.height / 16 + img.height / 32;
      const size_t at = static_cast<size_t>(y) * img.width + x;
      vgafiles::Rgb c;
      if (img.indexed) {
        c = img.palette[img.pixels[at]];
      } else {
        c = {img.pixels[at * 4], img.pixels[at * 4 + 1], img.pixels[at * 4 + 2]};
      }
      six[static_cast<size_t>(i)] = {static_cast<uint8_t>(c.r >> 2), static_cast<uint8_t>(c.g >> 2),
                                     static_cast<uint8_t>(c.b >> 2)};
    }
    vgafiles::WriteFileAtomic(args[2], vgafiles::EncodePalette(six));
  } else {
    throw Usage("unknown command " + Shown(command));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit makes a write fail ("File too large") like a full
  // disk, so that the temporary file is cleaned up and the message shown.
  hostio::IgnoreFileSizeSignal();
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const Usage& e) {
    std::fprintf(stderr, "vgaconv: %s\n%s", e.what(), kUsage);
    return 2;
  } catch (const ShortUsage& e) {
    std::fprintf(stderr, "vgaconv: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vgaconv: %s\n", e.what());
    return 1;
  }
}
