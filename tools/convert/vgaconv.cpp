// vgaconv: converts between the demos' file formats and PNG, so that users
// can paint their own scenes, sprites and palettes in any image editor.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "cleanup.h"
#include "hostio.h"
#include "jpegio.h"
#include "pcxheader.h"
#include "pngio.h"
#include "readers.h"
#include "scenemaker.h"
#include "vgafiles.h"

namespace {

namespace fs = std::filesystem;
using vgafiles::ColourTable;
using vgafiles::FormatError;
using vgafiles::Picture;
using vgafiles::Sprite;

// This text goes out whole in two cases: on standard output for --help, and on standard error
// below the message of a Usage mistake. The option list of the scene command also stands in
// MakeScene's `form`, so a new scene option has to be added in both places.
const char kUsage[] =
    "Usage: vgaconv COMMAND ARGS\n"
    "  pcx2png IN.pcx OUT.png            picture to an indexed PNG\n"
    "  png2pcx IN.png OUT.pcx [--pal P]  indexed PNG to PCX, indices kept; a grey PNG (1 to 16\n"
    "                                    bits) as a grey picture, index = grey; with --pal P the PCX\n"
    "                                    takes palette P and a true-colour PNG is mapped onto it\n"
    "  vsp2png IN.vsp OUT.png [--pal P]  sprite sheet to a PNG contact sheet\n"
    "  vsp2dir IN.vsp OUTDIR [--pal P]   sprite sheet to one PNG per sprite (001.png, ...)\n"
    "  dir2vsp INDIR OUT.vsp [--pal P]   the PNGs of a folder, in name order, to a sprite sheet\n"
    "                                    (true-colour PNGs need --pal; clear pixels become 0)\n"
    "  pal2png IN.pal OUT.png            palette file to a PNG of 16 x 16 swatches\n"
    "  png2pal IN.png OUT.pal            16 x 16 swatches (centre of each cell) to a palette file\n"
    "  describe FILE...                  what a PCX, VSP, palette, PNG or JPEG file holds, and\n"
    "                                    how the demos show a PCX picture\n"
    "  scene HEIGHTS OUTDIR [--colour C.png] [--scene N] [--window=X,Y,W,H | --stretch]\n"
    "        [--fill-nodata] [--lower-only]\n"
    "                                    a terrain scene from a height map (a grey PNG of 1 to\n"
    "                                    16 bits or indexed with an all-grey palette, or an\n"
    "                                    elevation grid: GeoTIFF, .hgt, ASCII grid, any one-band\n"
    "                                    raster GDAL reads) and a colour picture (PNG or JPEG):\n"
    "                                    the height and colour PCX files of scene N (1..6,\n"
    "                                    default 5) written into OUTDIR. It takes the largest\n"
    "                                    window of the scene's shape in the map's middle, or\n"
    "                                    the one named (pixels, or map:X,Y,W,H in the map's own\n"
    "                                    coordinates), or with --stretch the whole map\n"
    "  --help                            show this help and exit\n"
    "  --version                         show the version and exit\n"
    "Palette files hold 6-bit components; sprites use index 0 as transparent.\n";

// --help and --version print to standard output and succeed, unless that
// output cannot be written.
int PrintAndExit(const std::string& text) {
  // fputs may only fill the buffer, so the flush is what makes a full disk or closed pipe show up
  // here, while the exit code can still tell it.
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "vgaconv: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

// Thrown for a wrong command or argument count. main prints the message with kUsage below it and
// exits with 2. As a runtime_error it would also match main's std::exception handler, so its own
// handler has to come before that one.
struct Usage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A usage mistake told in one line, without the command list.
struct ShortUsage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A grey ramp for sheets shown without a palette file.
ColourTable GreyTable() {
  // Index i becomes grey i, so entry 200 is (200, 200, 200). These are full 8-bit values already
  // and must not go through Widen as a palette file's 6-bit ones do.
  ColourTable t{};
  for (int i = 0; i < 256; ++i) {
    const auto g = static_cast<uint8_t>(i);
    t[static_cast<size_t>(i)] = {g, g, g};
  }
  return t;
}

// A file's name as messages show it.
std::string Shown(const std::string& path) { return hostio::Printable(path); }

// A palette file's bytes: one larger than a palette is refused unread.
std::vector<uint8_t> ReadPaletteFile(const std::string& path) {
  return vgafiles::ReadFile(path, vgafiles::kPaletteBytes, vgafiles::kPaletteTooLarge);
}

// Gives an 8-bit table either way: the grey ramp when no --pal was given, else the file's 6-bit
// components widened. Reading stands outside the try, so only decoding errors get the file's name
// put in front here.
ColourTable LoadPalette8(const std::optional<std::string>& path) {
  if (!path) return GreyTable();
  const std::vector<uint8_t> bytes = ReadPaletteFile(*path);
  try {
    return vgafiles::Widen(vgafiles::DecodePalette(bytes));
  } catch (const FormatError& e) {
    throw FormatError(Shown(*path) + ": " + e.what());
  }
}

// The decoders see bytes and not a file name, so their FormatError is thrown again with the name
// in front. The name goes through Shown here, which lets main print a FormatError as it stands. T
// is named at the calls, and the decoder must have exactly this signature.
template <typename T>
T Decoded(const std::string& path, std::span<const uint8_t> bytes, T (*decode)(std::span<const uint8_t>)) {
  try {
    return decode(bytes);
  } catch (const FormatError& e) {
    throw FormatError(Shown(path) + ": " + e.what());
  }
}

// The file is read while the arguments of Decoded are built, outside its try, so a reading error
// passes through without a second file name in front.
template <typename T>
T Parse(const std::string& path, T (*decode)(std::span<const uint8_t>)) {
  return Decoded(path, vgafiles::ReadFile(path), decode);
}

// A plain function of the exact signature Decoded's pointer parameter asks for. The components
// stay 6-bit; callers that want to show colours call Widen on the result.
ColourTable DecodePalette(std::span<const uint8_t> b) { return vgafiles::DecodePalette(b); }

readers::Png ReadPng(const std::string& path) { return readers::ReadPng(path); }
Picture ReadPcx(const std::string& path) { return Parse<Picture>(path, vgafiles::DecodePcx); }
std::vector<Sprite> ReadSheet(const std::string& path) {
  return Parse<std::vector<Sprite>>(path, vgafiles::DecodeSheet);
}

// The PNG is encoded in memory before the write is called, so a failing encode does not touch the
// destination. transparentZero is true for sprites, whose index 0 is clear, and false for pictures
// and palette swatches, where index 0 is a colour like the others.
void WritePng(const fs::path& path, const Picture& p, bool transparentZero) {
  vgafiles::WriteFileAtomic(path, pngio::EncodeIndexed(p.width, p.height, p.pixels, p.palette, transparentZero));
}

// A sprite carries only its size and indices, so the colours come from the caller and must already
// be 8-bit.
Picture SpritePicture(const Sprite& s, const ColourTable& palette8) {
  Picture p;
  p.width = s.width;
  p.height = s.height;
  p.pixels = s.pixels;
  p.palette = palette8;
  return p;
}

Sprite PictureSprite(const Picture& p, const std::string& name) {
  // Both the sides and the area are limited: 65531 x 1 and 255 x 256 (65280 pixels) pass, while
  // 256 x 256 (65536 pixels) is refused. The name serves only the message.
  if (p.width > 65535 || p.height > 65535 || static_cast<long>(p.width) * p.height > 65531) {
    throw FormatError(Shown(name) + ": " + std::to_string(p.width) + " x " + std::to_string(p.height) +
                      " is too big for a sprite (at most 65531 pixels)");
  }
  return {p.width, p.height, p.pixels};
}

// Sprites laid out left to right in rows no wider than 320 pixels, with a
// 2-pixel gap in index 0 (transparent) around each.
Picture ContactSheet(const std::vector<Sprite>& sheet, const ColourTable& palette8) {
  // Two passes: the first gives each sprite its place and finds the sheet's size, the second
  // copies the pixels into a picture of that size. places[n] belongs to sheet[n], so the first
  // pass must not skip a sprite.
  constexpr int kGap = 2, kMaxRow = 320;
  struct Place { int x, y; };
  std::vector<Place> places;
  int x = kGap, y = kGap, rowHeight = 0, width = 0;
  for (const Sprite& s : sheet) {
    // With sprites 100 wide, x goes 2, 104, 206, 308; the fourth would end at 308 + 100 + 2 = 410,
    // so it starts a new row. The test x > kGap keeps a sprite wider than the limit from leaving
    // an empty row before it: it gets a row of its own and widens the sheet.
    if (x > kGap && x + s.width + kGap > kMaxRow) {
      x = kGap;
      y += rowHeight + kGap;
      rowHeight = 0;
    }
    places.push_back({x, y});
    x += s.width + kGap;
    // x already includes the gap after the sprite, so the widest x is the sheet's width with its
    // right margin.
    width = std::max(width, x);
    rowHeight = std::max(rowHeight, s.height);
  }
  Picture p;
  // An empty sheet would leave the width at 0, which is no picture; it becomes 1 x 4 pixels of
  // index 0 instead, the height being the two gaps.
  p.width = std::max(1, width);
  p.height = std::max(1, y + rowHeight + kGap);
  p.pixels.assign(static_cast<size_t>(p.width) * p.height, 0);
  p.palette = palette8;
  for (size_t n = 0; n < sheet.size(); ++n) {
    const Sprite& s = sheet[n];
    // Sprite and sheet differ in width, so the pixels go over row by row: row r of the sprite
    // lands in sheet row places[n].y + r, starting at column places[n].x.
    for (int r = 0; r < s.height; ++r)
      std::copy_n(s.pixels.begin() + static_cast<ptrdiff_t>(r) * s.width, s.width,
                  p.pixels.begin() + static_cast<ptrdiff_t>(places[n].y + r) * p.width + places[n].x);
  }
  return p;
}

std::string Lower(std::string s) {
  // The lambda takes an unsigned char because tolower is undefined for negative values, which
  // bytes above 127 in a file name would be where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The attribute makes the compiler check the arguments against the format: the format is parameter
// 1 and the values start at parameter 2.
std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Text(const char* format, ...) {
  // A longer text is cut at 511 characters, still terminated. File names, which may be long, are
  // therefore joined on by the callers and not passed through here.
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

// A PCX file: what it holds, and when the demos would not show it as drawn,
// what they show instead and how to make it a picture they show.
std::string DescribePcx(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Two bytes are the least needed, as byte 1 is printed as the version further down.
  if (bytes.size() < 2 || bytes[0] != 10) throw FormatError(Shown(path) + ": not a PCX file (first byte is not 10)");
  const int64_t size = static_cast<int64_t>(bytes.size());
  // The marker byte sits at a fixed distance from the file's end. A file too short to have one
  // gives -1, which no byte can equal.
  const int marker = size >= pcxheader::kPaletteTail ? bytes[bytes.size() - pcxheader::kPaletteTail] : -1;
  // The header span is cut to the bytes there are, so a file shorter than a full header does not
  // make it run past the end.
  const pcxheader::Layout l = pcxheader::Read(
      std::span<const uint8_t>(bytes.data(), std::min<size_t>(bytes.size(), pcxheader::kHeaderBytes)), size, marker);
  std::string text;
  // Only a run-length, 8-bit, one-plane picture with its palette marker is decoded, and so gets a
  // count of its colours. For the other kinds the text rests on the header fields alone.
  if (l.version >= 5 && l.encoding == 1 && l.bitsPerPixel == 8 && l.planes == 1 && l.marker) {
    const Picture p = Parse<Picture>(path, vgafiles::DecodePcx);
    // The set removes repeats and keeps its members in order, so its size is the number of colours
    // used, and its first and last members are the lowest and highest index.
    std::set<uint8_t> used(p.pixels.begin(), p.pixels.end());
    text = Text("PCX version %d picture, %d x %d, %zu bytes, %zu colours used (indices %d..%d)\n", bytes[1], p.width,
                p.height, bytes.size(), used.size(), *used.begin(), *used.rbegin());
  } else {
    const char* encoding = l.encoding == 1 ? "run-length" : l.encoding == 0 ? "not compressed" : "unknown encoding";
    text = Text("PCX version %d picture, %d x %d, %d-bit pixels in %d plane%s, %s, %zu bytes%s\n", l.version, l.width,
                l.height, l.bitsPerPixel, l.planes, l.planes == 1 ? "" : "s", encoding, bytes.size(),
                l.marker ? "" : ", no 256-colour palette");
  }
  // An empty string means that the demos show the picture as drawn, and nothing is added.
  const std::string differences = pcxheader::Differences(l);
  if (!differences.empty()) {
    text += "  the demos load it thus: " + differences + "\n";
    text += "  to show it as drawn: make it 320 x 200 with at most 256 colours in any image tool, save it as a PNG "
            "and run vgaconv png2pcx FILE.png OUT.pcx\n";
  }
  return text;
}

std::string DescribePng(const std::string& path) {
  const readers::Png png = ReadPng(path);
  const readers::PngHeader& h = png.header;
  const std::string alpha = h.Alpha() ? " with alpha" : "";
  // Indexed is asked first, then grey, and what is left counts as true colour. An indexed PNG is a
  // height map only when its whole palette is grey, which is why the palette is looked at here.
  if (h.Indexed()) {
    const bool grey = readers::AllGrey(png.image);
    return Text("PNG, %d x %d, indexed, %d-bit, %d palette entries%s\n", h.width, h.height, h.depth,
                png.image.paletteSize, grey ? ", all grey (a height map for vgaconv scene)" : "");
  }
  if (h.Grey()) {
    return Text("PNG, %d x %d, grey, %d-bit%s (a grey picture for vgaconv png2pcx, a height map for vgaconv scene)\n",
                h.width, h.height, h.depth, alpha.c_str());
  }
  return Text("PNG, %d x %d, true colour, %d bits a channel%s (a colour picture for vgaconv scene; png2pcx needs "
              "--pal)\n", h.width, h.height, h.depth, alpha.c_str());
}

std::string DescribeJpeg(const std::string& path) {
  const jpegio::Info info = jpegio::ReadInfo(path);
  // One component is grey and three are colour; other counts are told as CMYK.
  const char* kind = info.components == 1 ? "grey" : info.components == 3 ? "colour" : "CMYK";
  // EXIF orientation 1 means that the picture is stored upright, so the remark about turning
  // appears only for other values.
  return Text("JPEG, %d x %d%s, %s (%s for vgaconv scene)\n", info.width, info.height,
              info.orientation == 1 ? "" : " once turned upright as its EXIF orientation says", kind,
              info.components == 1 ? "a height map or a colour picture" : "a colour picture");
}

// What one file holds, as whole lines; throws for a file that cannot be
// described, with its name in the message.
std::string Describe(const std::string& path) {
  // The extension alone chooses how the file is read, in upper or lower case, and it is needed
  // before reading because a .pal file has its own size limit.
  const std::string ext = Lower(fs::path(path).extension().string());
  // A palette file larger than a palette is refused unread.
  const std::vector<uint8_t> bytes = ext == ".pal" ? ReadPaletteFile(path) : vgafiles::ReadFile(path);
  const std::string name = Shown(path) + ": ";
  if (ext == ".pcx") return name + DescribePcx(path, bytes);
  if (ext == ".vsp") {
    const std::vector<Sprite> sheet = Decoded<std::vector<Sprite>>(path, bytes, vgafiles::DecodeSheet);
    std::string text = name + Text("VSP sprite sheet, %zu sprites, %zu bytes\n", sheet.size(), bytes.size());
    for (size_t n = 0; n < sheet.size(); ++n) {
      const Sprite& s = sheet[n];
      // Index 0 is the transparent one, so an opaque pixel is one that is not 0.
      const long opaque = std::count_if(s.pixels.begin(), s.pixels.end(), [](uint8_t v) { return v != 0; });
      // Entries count from 0 and records from 1. The record number is the one vsp2dir puts in its
      // file names: entry 0 is record 1, in 001.png.
      text += Text("  entry %zu (record %zu): %d x %d, %ld opaque pixels\n", n, n + 1, s.width, s.height, opaque);
    }
    return text;
  }
  if (ext == ".pal") {
    // The table is not widened here, so the numbers printed are the palette file's own 6-bit
    // components.
    const ColourTable six = Decoded<ColourTable>(path, bytes, DecodePalette);
    // The count comes from the file's length, as a short file still decodes to a full table. A
    // file of 50 bytes holds 16 entries and 2 bytes over, which the text calls a stray partial
    // entry.
    const int entries = static_cast<int>(bytes.size() / 3);
    std::string text = name + Text("palette file, %d entries of 6-bit red, green, blue%s\n", entries,
                                   bytes.size() % 3 ? " (and a stray partial entry)" : "");
    for (int i = 0; i < entries; i += 16) {
      text += Text("  %3d:", i);
      // The inner limit ends the last line early when the number of entries is not a multiple of
      // 16.
      for (int k = i; k < std::min(entries, i + 16); ++k) {
        const auto& c = six[static_cast<size_t>(k)];
        text += Text(" %02d,%02d,%02d", c.r, c.g, c.b);
      }
      text += "\n";
    }
    return text;
  }
  if (ext == ".png") return name + DescribePng(path);
  if (ext == ".jpg" || ext == ".jpeg") return name + DescribeJpeg(path);
  throw FormatError(Shown(path) + ": unknown kind of file (expected .pcx, .vsp, .pal, .png, .jpg or .jpeg)");
}

// One PNG per sprite, 001.png and on. A folder that is not there is built
// under a new scratch name and renamed when whole; an empty folder that is
// there gets the files, each written by the output rule, and on a failure
// loses the ones written here again. Anything else is left alone.
void WriteFolder(const fs::path& out, const std::vector<Sprite>& sheet, const ColourTable& pal) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link counts as something that is there but is no
  // folder, and is refused even when it leads to an empty one.
  const bool exists = lstat(out.c_str(), &st) == 0;
  std::error_code ec;
  // The folder passes only when it is a folder, is empty, and could be looked into. The order
  // matters: ec holds a result only after is_empty has run.
  if (exists && !(S_ISDIR(st.st_mode) && fs::is_empty(out, ec) && !ec)) {
    throw FormatError(Shown(out.string()) + " already exists and is not an empty folder");
  }
  fs::path folder = out;
  std::optional<cleanup::TrackedFolder> tracked;
  if (!exists) {
    // A bare name such as "sprites" has an empty parent path, which stands for the current folder
    // and is passed on as ".".
    std::string why = hostio::UseFolder(out.parent_path().empty() ? "." : out.parent_path().string());
    if (!why.empty()) throw FormatError("cannot make " + Shown(out.string()) + ": " + why);
    // A new scratch folder, made by mkdir (not mkdtemp, which makes it
    // 0700): the mode a plain mkdir gives.
    cleanup::Held held;
    int err = EEXIST;
    // Only a name already taken leads to another try, with the next serial. Another error ends the
    // loop at once, and after 100 taken names err is still EEXIST and is told below.
    for (int serial = 0; serial < 100 && err == EEXIST; ++serial) {
      folder = out.string() + ".part-" + hostio::UniqueSuffix(serial);
      err = ::mkdir(folder.c_str(), 0777) == 0 ? 0 : errno;
    }
    if (err != 0) throw FormatError("cannot make " + Shown(out.string()) + ": " + std::strerror(err));
    // The flag tells whether this run made the folder: true for the scratch folder, false for the
    // user's own empty one. The tracker is set while `held` is still in scope, so making the
    // folder and registering it fall under one hold.
    tracked.emplace(folder.string(), true);
  } else {
    tracked.emplace(out.string(), false);
  }
  // A file is added only after its write has returned, so the clean-up below removes just the
  // files this run completed.
  std::vector<fs::path> written;
  try {
    for (size_t n = 0; n < sheet.size(); ++n) {
      const std::string name = cleanup::NumberedName(n + 1);
      WritePng(folder / name, SpritePicture(sheet[n], pal), true);
      written.push_back(folder / name);
      tracked->Written(n + 1);
    }
    if (!exists) {
      cleanup::Held held;
      // One rename makes the folder appear under its final name with all its files in it. Should a
      // folder with something in it have taken that name meanwhile, rename fails and its contents
      // are kept.
      if (::rename(folder.c_str(), out.c_str()) != 0) {
        throw FormatError("cannot make " + Shown(out.string()) + ": " + std::strerror(errno));
      }
      tracked->Done();
    }
  } catch (...) {
    cleanup::Held held;
    // The files go first, because rmdir removes only an empty folder. A folder that was there
    // before the run stays, empty as it was found.
    for (const fs::path& f : written) ::unlink(f.c_str());
    if (!exists) ::rmdir(folder.c_str());
    tracked->Done();
    throw;
  }
}

// The scenes other than `number` that read a file `number` writes, as
// "1, 3 and 6".
std::string OthersReading(int number, bool heights) {
  // Scenes may share a height or a colour file, so writing one scene can change others. The names
  // are turned into std::string below so that == compares their text and not pointers.
  const scene::SceneNames mine = scene::NamesOf(number);
  std::vector<int> others;
  for (int n = 1; n <= 6; ++n) {
    const scene::SceneNames theirs = scene::NamesOf(n);
    if (n != number && std::string(heights ? theirs.heights : theirs.colours) == (heights ? mine.heights : mine.colours)) {
      others.push_back(n);
    }
  }
  std::string list;
  for (size_t i = 0; i < others.size(); ++i) {
    // The last number is joined with " and ", those before it with a comma: 1, 3, 6 become "1, 3
    // and 6", and 1, 3 become "1 and 3".
    if (i) list += i + 1 == others.size() ? " and " : ", ";
    list += std::to_string(others[i]);
  }
  return list;
}

// What vgaconv scene took from the height map, in two lines.
void ReportTaken(const scene::Taken& t) {
  const elevation::PixelWindow& w = t.map.window;
  std::string how;
  if (w.x == 0 && w.y == 0 && w.w == t.map.mapWidth && w.h == t.map.mapHeight) {
    how = "the whole ";
  } else {
    // The last column and row are inclusive: a window at x = 100 that is 50 wide reads "columns
    // 100 to 149".
    how = "columns " + std::to_string(w.x) + " to " + std::to_string(w.x + w.w - 1) + ", rows " + std::to_string(w.y) +
          " to " + std::to_string(w.y + w.h - 1) + " of the ";
  }
  char line[400];
  std::snprintf(line, sizeof line, "took %s%d x %d map", how.c_str(), t.map.mapWidth, t.map.mapHeight);
  std::string out = line;
  // Elements 2 and 4 are the rotation terms of the map's transform. Only when both are 0 is the
  // window an upright rectangle in map coordinates, which can be written as X, Y, W, H in the form
  // --window takes.
  if (t.map.geo && t.map.geo->transform[2] == 0 && t.map.geo->transform[4] == 0) {
    const auto& g = t.map.geo->transform;
    // Elements 0 and 3 are the origin, 1 and 5 the steps per column and row: with origin 500000
    // and step 30, column 10 starts at 500300. The row step is negative in maps with north at the
    // top, so the sizes use its absolute value.
    std::snprintf(line, sizeof line, " (map:%.10g,%.10g,%.10g,%.10g)", g[0] + g[1] * w.x, g[3] + g[5] * w.y,
                  std::abs(g[1]) * w.w, std::abs(g[5]) * w.h);
    out += line;
  }
  // A difference of less than one per cent counts as proportions kept.
  if (std::abs(t.stretchX - 1) < 0.01) {
    out += ", its proportions kept";
  } else {
    // The factor is turned over when below 1, so the number printed is above 1 and the words give
    // the direction: 1.25 reads "1.25 x down", 0.8 reads "1.25 x across".
    std::snprintf(line, sizeof line, ", stretched %.2f x %s", t.stretchX > 1 ? t.stretchX : 1 / t.stretchX,
                  t.stretchX > 1 ? "down (it is wider than the scene)" : "across (it is taller than the scene)");
    out += line;
  }
  std::printf("%s\n", out.c_str());
  // A PNG's heights are bare pixel values, so they are printed without a unit; an elevation grid's
  // are printed with the unit it names.
  if (t.png) {
    std::snprintf(line, sizeof line, "heights %.0f to %.0f of the picture's values, %.1f a level", t.lowest, t.highest, t.perLevel);
  } else {
    // The usual spellings of metre are shortened to "m" and other units are shown as given. The
    // pointer may lead into t.map.unit, which outlives it here.
    const char* unit = t.map.unit == "m" || t.map.unit == "metre" || t.map.unit == "meter" || t.map.unit == "metres" ? "m" : t.map.unit.c_str();
    std::snprintf(line, sizeof line, "heights %.1f %s to %.1f %s, %.2f %s a level", t.lowest, unit, t.highest, unit, t.perLevel, unit);
  }
  out = line;
  if (t.map.noData > 0) {
    std::snprintf(line, sizeof line, "; %lld no-data cells %s", static_cast<long long>(t.map.noData),
                  t.map.filled ? "filled from their neighbours" : "made water (the lowest level; --fill-nodata fills them)");
    out += line;
  }
  std::printf("%s\n", out.c_str());
}

// Fails as reading the picture at path would when it cannot be opened, so
// that a missing file is told before any long work.
void CheckOpens(const fs::path& path) {
  // Only the opening is tested. A file with the wrong contents passes here and fails later, when
  // scene::Make reads it.
  const int fd = hostio::OpenData(path.string());
  if (fd < 0) throw FormatError(Shown(path.string()) + ": cannot open: " + hostio::DataError(errno));
  ::close(fd);
}

// What describe and scene print must have reached standard output.
void CheckStandardOutput() {
  // The printing calls before this do not look at their results. The stream keeps its error mark,
  // so ferror also finds a write that failed earlier, even if this last flush succeeds.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw FormatError(std::string("cannot write to standard output: ") + std::strerror(errno));
  }
}

// vgaconv scene HEIGHTS OUTDIR [--colour C.png] [--scene N] [--window=X,Y,W,H | --stretch] [--fill-nodata] [--lower-only]
int MakeScene(const std::vector<std::string>& args) {
  const char* form = "vgaconv scene HEIGHTS OUTDIR [--colour C.png] [--scene N] [--window=X,Y,W,H | --stretch] [--fill-nodata] [--lower-only]";
  // The work runs in fixed steps: read the options, check what can be checked cheaply, open both
  // outputs, make the scene, write and commit both files, then report. Arguments that are no
  // options gather in `plain`, which must end as the height map and the output folder.
  std::vector<std::string> plain;
  std::optional<fs::path> colour;
  int number = 5;
  scene::Options options;
  bool windowNamed = false, stretch = false;
  for (size_t i = 1; i < args.size(); ++i) {
    // --colour C and --scene N, or --colour=C and --scene=N; --window=X,Y,W,H.
    std::string option = args[i], value;
    bool given = false;
    const size_t equals = option.find('=');
    // Only an argument that starts with "--" is split, so a file name such as a=b.png stays whole.
    // The split is at the first equals sign: --colour=a=b.png gives the value "a=b.png".
    if (option.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = option.substr(equals + 1);
      option.resize(equals);
      given = true;
    }
    // --window is known only with its value after an equals sign, and the three switches below
    // only without one. Another form, such as "--window 0,0,320,200" or "--stretch=1", ends in the
    // unknown option message.
    if (option == "--window" && given) {
      options.window = elevation::ParseWindow(value);
      windowNamed = true;
    } else if (option == "--stretch" && !given) {
      stretch = true;
    } else if (option == "--fill-nodata" && !given) {
      options.fillNoData = true;
    } else if (option == "--lower-only" && !given) {
      options.lowerOnly = true;
    } else if (option == "--colour" || option == "--scene") {
      if (!given) {
        if (i + 1 >= args.size()) throw ShortUsage(Shown(option) + " needs a value: " + form);
        // Moving i on keeps the value from being read again as an argument of its own.
        value = args[++i];
      }
      if (option == "--colour") {
        if (value.empty()) throw ShortUsage("--colour needs a file name: " + std::string(form));
        colour = value;
      } else {
        // The length is tested first, so "12" and an empty value are refused, and the one digit
        // left can be turned into a number by subtraction.
        if (value.size() != 1 || value[0] < '1' || value[0] > '6') throw ShortUsage("--scene takes a number from 1 to 6");
        number = value[0] - '0';
      }
    } else if (args[i].rfind("--", 0) == 0) {
      throw ShortUsage("unknown option " + Shown(args[i]) + ": " + form);
    } else {
      // Only two dashes make an option; an argument with a single dash is taken as a path.
      plain.push_back(args[i]);
    }
  }
  if (plain.size() != 2) {
    throw ShortUsage(std::string(plain.size() < 2 ? "scene needs a height map and an output folder: "
                                                  : "scene takes one height map and one output folder: ") + form);
  }
  if (windowNamed && stretch) throw ShortUsage("--window and --stretch: give one (--stretch takes the whole map)");
  // This replaces the window's kind, so it has to come after the test that --window was not given
  // as well.
  if (stretch) options.window.kind = elevation::WindowRequest::Kind::kWhole;
  // Everything that can be checked is checked before the height map is
  // read, which takes long for a large one: both pictures can be opened,
  // the folder is there, the two outputs are two files and can be made.
  const fs::path out = plain[1];
  CheckOpens(plain[0]);
  if (colour) CheckOpens(*colour);
  std::error_code ec;
  // This form of is_directory returns false on an error instead of throwing, so a path that cannot
  // be looked at gets the same message as one that is not there.
  if (!fs::is_directory(out, ec)) throw FormatError(Shown(out.string()) + ": not a folder (make it first)");
  const scene::SceneNames names = scene::NamesOf(number);
  const fs::path heights = out / names.heights, colours = out / names.colours;
  struct stat h {}, c {};
  // stat follows links, and the same device and inode mean that both names lead to one file. If
  // either file is not there yet, stat fails and the comparison is skipped.
  if (stat(heights.c_str(), &h) == 0 && stat(colours.c_str(), &c) == 0 && h.st_dev == c.st_dev &&
      h.st_ino == c.st_ino) {
    throw FormatError(Shown(colours.string()) + " and " + Shown(heights.string()) +
                      " are one file (a link): scene " + std::to_string(number) + " needs two");
  }
  // Both files are written by the output rule beside their names, and
  // renamed only when both are complete, so a failure leaves neither.
  hostio::Output heightFile, colourFile;
  // The trackers are built on the two outputs and declared after them, so they are destroyed first
  // and do not outlast what they track.
  cleanup::TrackedOutput trackHeights(heightFile), trackColours(colourFile);
  // Open, Write and Commit return the reason for a failure, or an empty string on success; this
  // turns a reason into an exception that names the file.
  auto check = [](const fs::path& path, const std::string& why) {
    if (!why.empty()) throw FormatError("cannot write " + Shown(path.string()) + ": " + why);
  };
  {
    cleanup::Held held;
    // Both outputs are opened before the long work, so a folder that cannot be written to is told
    // at once.
    check(heights, heightFile.Open(heights.string()));
    check(colours, colourFile.Open(colours.string()));
  }
  try {
    // Both pictures are made and encoded in memory before the first byte is written, so a bad
    // input is found while the outputs are still empty.
    const scene::Result made = scene::Make(plain[0], colour, options);
    const std::vector<uint8_t> heightBytes = vgafiles::EncodePcx(made.heights);
    const std::vector<uint8_t> colourBytes = vgafiles::EncodePcx(made.colours);
    check(heights, heightFile.Write(heightBytes.data(), heightBytes.size()));
    check(colours, colourFile.Write(colourBytes.data(), colourBytes.size()));
    {
      cleanup::Held held;
      // Both commits come after both writes and under one hold, so that neither name is renamed
      // while the other file is still incomplete.
      check(heights, heightFile.Commit());
      check(colours, colourFile.Commit());
    }
    const scene::Softening& s = made.softening;
    std::printf("scene %d: %s and %s written in %s\n", number, names.heights, names.colours, Shown(out.string()).c_str());
    for (bool isHeights : {true, false}) {
      const std::string others = OthersReading(number, isHeights);
      if (!others.empty()) {
        // A list with a space in it names more than one scene ("1 and 3"), which decides between
        // "scene" and "scenes".
        std::printf("%s is also the %s of scene%s %s: %s too\n", isHeights ? names.heights : names.colours,
                    isHeights ? "height image" : "colour image", others.find(' ') == std::string::npos ? "" : "s",
                    others.c_str(), isHeights ? "their ground changes" : "their colours change");
      }
    }
    ReportTaken(made.taken);
    // Flat is tested first, so a flat map gets this line even with --lower-only: with a single
    // level there is no relief to report on.
    if (s.flat) {
      std::printf("the height map is flat (its heights differ by less than one level): one level, %d; water (the "
                  "lowest level) on %.1f %% of the picture\n",
                  s.highest, s.waterShare);
    } else if (options.lowerOnly) {
      std::printf("relief softened so that terrain leaves no gaps: %.1f %% of the ground lowered, by %.1f levels on "
                  "average (at most %d), %.1f levels root-mean-square; levels 0 to %d; water (the lowest level) on "
                  "%.1f %% of the picture\n",
                  s.loweredShare, s.meanLowered, s.mostLowered, s.rmsChange, s.highest, s.waterShare);
    } else {
      // The fit both lowers and raises ground, so this line gives both shares and the largest
      // change either way; the --lower-only line above gives the mean and the largest lowering
      // instead.
      std::printf("relief fitted so that terrain leaves no gaps: the ground changed by %.1f levels root-mean-square "
                  "(at most %d), %.1f %% of it lowered and %.1f %% raised; levels 0 to %d; water (the lowest level) on "
                  "%.1f %% of the picture\n",
                  s.rmsChange, s.mostChanged, s.loweredShare, s.raisedShare, s.highest, s.waterShare);
    }
  } catch (...) {
    cleanup::Held held;
    // Both outputs are given up together, whichever of them failed. The exception then goes on
    // unchanged, and main chooses the message and the exit code.
    heightFile.Abandon();
    colourFile.Abandon();
    throw;
  }
  // This stands outside the try, so a failure to print ends with exit code 1 but leaves the two
  // finished files in place.
  CheckStandardOutput();
  return 0;
}

// The arguments are taken by value because --pal and its file are cut out of them below. scene
// goes first, as it reads its own options and must see its arguments uncut.
int Run(std::vector<std::string> args) {
  if (!args.empty() && args[0] == "scene") return MakeScene(args);
  std::optional<std::string> palette;
  for (size_t i = 0; i < args.size(); ++i) {
    // --pal may stand anywhere, even before the command. When it is given more than once, the last
    // one counts.
    if (args[i] == "--pal") {
      if (i + 1 >= args.size()) throw Usage("--pal needs a palette file");
      palette = args[i + 1];
      args.erase(args.begin() + static_cast<ptrdiff_t>(i), args.begin() + static_cast<ptrdiff_t>(i + 2));
      // After the erase the next argument sits at i, so the loop must look at i again. At i = 0
      // the unsigned index wraps round, and the loop's ++i brings it back to 0.
      --i;
    }
  }
  if (args.empty()) throw Usage("no command given");
  const std::string command = args[0];
  if (command == "--help") return PrintAndExit(kUsage);
  if (command == "--version") return PrintAndExit(std::string("vgaconv ") + DEMOS_VERSION + "\n");
  // n counts the arguments after the command, and one too many is refused like one too few. Each
  // command calls this before it uses args[1] or args[2].
  auto need = [&](size_t n) {
    if (args.size() != n + 1) throw Usage(command + " takes " + std::to_string(n) + " arguments");
  };
  if (command == "describe") {
    if (args.size() < 2) throw Usage("describe needs at least one file");
    // Every file is described, each in whole lines; one that cannot be is
    // told on standard error and the others still follow.
    int status = 0;
    for (size_t i = 1; i < args.size(); ++i) {
      std::string text;
      try {
        text = Describe(args[i]);
      } catch (const FormatError& e) {
        // Flushing first keeps the message in its place among the descriptions when both streams
        // go to the same terminal or file.
        std::fflush(stdout);
        std::fprintf(stderr, "vgaconv: %s\n", e.what());
        status = 1;
        continue;
      } catch (const std::bad_alloc&) {
        throw;  // out of memory ends the command, as everywhere
      } catch (const std::exception& e) {
        std::fflush(stdout);
        // These exceptions do not carry the file's name as a FormatError does, so it is added
        // here.
        std::fprintf(stderr, "vgaconv: %s: %s\n", Shown(args[i]).c_str(), e.what());
        status = 1;
        continue;
      }
      // The text is printed only once it is complete, so a file that fails half-way leaves no
      // partial description.
      std::fputs(text.c_str(), stdout);
    }
    CheckStandardOutput();
    return status;
  }
  if (command == "pcx2png") {
    need(2);
    WritePng(args[2], ReadPcx(args[1]), false);
  } else if (command == "png2pcx") {
    need(2);
    const readers::Png png = ReadPng(args[1]);
    const ColourTable pal = LoadPalette8(palette);
    // The palette is passed on only if --pal was given; without it pal is just the grey ramp, and
    // a null pointer tells ToPicture that there is none to map onto.
    Picture p = readers::ToPicture(png, args[1], palette ? &pal : nullptr, false);
    // An indexed PNG keeps its pixel numbers and only the colours behind them are exchanged; no
    // nearest colour is searched for.
    if (png.image.indexed && palette) p.palette = pal;
    vgafiles::WriteFileAtomic(args[2], vgafiles::EncodePcx(p));
  } else if (command == "vsp2png") {
    need(2);
    WritePng(args[2], ContactSheet(ReadSheet(args[1]), LoadPalette8(palette)), true);
  } else if (command == "vsp2dir") {
    need(2);
    // Sheet and palette are both read before WriteFolder runs, so a bad input does not create a
    // folder.
    const std::vector<Sprite> sheet = ReadSheet(args[1]);
    const ColourTable pal = LoadPalette8(palette);
    WriteFolder(args[2], sheet, pal);
  } else if (command == "dir2vsp") {
    need(2);
    if (!fs::is_directory(args[1])) throw FormatError(Shown(args[1]) + " is not a folder");
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(args[1])) {
      // Subfolders and files of other kinds are passed over; the extension may be in upper case.
      if (entry.is_regular_file() && Lower(entry.path().extension().string()) == ".png") files.push_back(entry.path());
    }
    // A directory is listed in no fixed order, so the sort is what settles which sprite gets which
    // record. Names compare as text, so 10.png comes before 2.png, while 002.png comes before
    // 010.png as wanted.
    std::sort(files.begin(), files.end());
    if (files.empty()) throw FormatError(Shown(args[1]) + " holds no .png files");
    const ColourTable pal = LoadPalette8(palette);
    std::vector<Sprite> sheet;
    for (const fs::path& f : files) {
      const Picture picture = readers::ToPicture(ReadPng(f.string()), f.string(), palette ? &pal : nullptr, true);
      // The size limit is checked here for each picture, so one that is too large stops the
      // command before the sheet is written.
      sheet.push_back(PictureSprite(picture, f.string()));
    }
    vgafiles::WriteFileAtomic(args[2], vgafiles::EncodeSheet(sheet));
  } else if (command == "pal2png") {
    need(2);
    const ColourTable pal = vgafiles::Widen(Decoded<ColourTable>(args[1], ReadPaletteFile(args[1]), DecodePalette));
    Picture p;
    p.width = p.height = 256;
    p.pixels.resize(256 * 256);
    // Each 16 x 16 block holds one index, counted row by row: the pixel at x = 100, y = 35 gets 35
    // / 16 * 16 + 100 / 16 = 32 + 6 = 38.
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) p.at(x, y) = static_cast<uint8_t>(y / 16 * 16 + x / 16);
    p.palette = pal;
    WritePng(args[2], p, false);
  } else if (command == "png2pal") {
    need(2);
    const pngio::Image img = ReadPng(args[1]).image;
    // With fewer than 16 pixels a side, neighbouring cells would share a pixel and entries could
    // not be told apart.
    if (img.width < 16 || img.height < 16) {
      throw FormatError(Shown(args[1]) + ": a swatch picture needs at least 16 x 16 pixels (16 cells each way)");
    }
    ColourTable six{};
    for (int i = 0; i < 256; ++i) {
      // The cell's left edge plus half a cell. In a picture 256 wide, entry 17 is read at x = 16 +
      // 8 = 24 and y = 24, inside the block pal2png paints for it. At the least width of 16 the
      // last column is 15, still inside the picture.
      const int x = (i % 16) * img.width / 16 + img.width / 32;
      const int y = (i / 16) * img.height / 16 + img.height / 32;
      const size_t at = static_cast<size_t>(y) * img.width + x;
      vgafiles::Rgb c;
      // An indexed image has one byte a pixel, looked up in its palette; another has four, of
      // which the fourth is not used.
      if (img.indexed) {
        c = img.palette[img.pixels[at]];
      } else {
        c = {img.pixels[at * 4], img.pixels[at * 4 + 1], img.pixels[at * 4 + 2]};
      }
      // Dropping the two lowest bits brings 8-bit values down to 6 bits: 255 becomes 63 and 200
      // becomes 50.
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

// Sets up streams and signals, then runs the command and turns what it throws into a message and
// an exit code: 2 for a usage mistake, 1 for other failures. The handlers go from the particular
// types to std::exception, which would otherwise catch them all.
int main(int argc, char** argv) {
  // A closed standard stream is taken by /dev/null before anything else
  // can take its number.
  hostio::FillClosedStandardStreams();
  // A file-size limit makes a write fail ("File too large") like a full
  // disk, so that the temporary file is cleaned up and the message shown.
  hostio::IgnoreFileSizeSignal();
  // This comes before Run because the commands make temporary files and folders, which the
  // clean-up has to know how to remove from the start.
  cleanup::InstallSignals();
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const Usage& e) {
    std::fprintf(stderr, "vgaconv: %s\n%s", e.what(), kUsage);
    return 2;
  } catch (const ShortUsage& e) {
    std::fprintf(stderr, "vgaconv: %s\n", e.what());
    return 2;
  } catch (const FormatError& e) {
    // Outside text in these is shown by Shown() already.
    std::fprintf(stderr, "vgaconv: %s\n", e.what());
    return 1;
  } catch (const fs::filesystem_error& e) {
    // The message is put together from the path and the error code instead of what(), so that the
    // path goes through Shown; some of these errors carry no path.
    if (e.path1().empty()) {
      std::fprintf(stderr, "vgaconv: %s\n", e.code().message().c_str());
    } else {
      std::fprintf(stderr, "vgaconv: %s: %s\n", Shown(e.path1().string()).c_str(), e.code().message().c_str());
    }
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "vgaconv: out of memory\n");
    return 1;
  } catch (const std::exception& e) {
    // The text of an exception of unknown origin may hold outside text, so it is made printable
    // here, unlike a FormatError's.
    std::fprintf(stderr, "vgaconv: %s\n", hostio::Printable(e.what()).c_str());
    return 1;
  }
}
