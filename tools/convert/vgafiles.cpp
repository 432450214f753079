// The demos' file formats encoded and decoded: PCX pictures, VSP sprite
// sheets and palette files, with 6- and 8-bit colour tables, and files read
// whole and written by rename.
#include "vgafiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "cleanup.h"
#include "hostio.h"

namespace vgafiles {

namespace {

// Low byte first, put together by hand so the host's byte order does not matter: 0x40 0x01 gives
// 320. Nothing here checks the range, so callers first make sure that at + 1 lies inside the span.
uint16_t Read16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// Overwrites two bytes that must already exist; it never grows the vector.
void Put16(std::vector<uint8_t>& out, size_t at, unsigned value) {
  out[at] = static_cast<uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<uint8_t>(value >> 8 & 0xFF);
}

constexpr size_t kPcxHeader = 128;
constexpr size_t kPcxPaletteTail = 769;  // marker byte and 768 palette bytes

}  // namespace

// Components must be 6-bit: 32 becomes 128 | 2 = 130, but 64 would lose its top bit and come out
// as 4.
ColourTable Widen(const ColourTable& six) {
  ColourTable out{};
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = {Widen(six[i].r), Widen(six[i].g), Widen(six[i].b)};
  }
  return out;
}

// Undoes Widen exactly (130 >> 2 = 32), but not the other way round: 128 to 131 all narrow to 32.
ColourTable Narrow(const ColourTable& eight) {
  ColourTable out{};
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = {static_cast<uint8_t>(eight[i].r >> 2), static_cast<uint8_t>(eight[i].g >> 2),
              static_cast<uint8_t>(eight[i].b >> 2)};
  }
  return out;
}

std::vector<uint8_t> EncodePcx(const Picture& picture) {
  if (picture.width < 1 || picture.height < 1 || picture.width > 65535 ||
      picture.height > 65535) {
    throw FormatError("a PCX picture needs a size from 1 x 1 to 65535 x 65535");
  }
  // The row copies below rely on this count and check nothing themselves. The cast comes before
  // the multiplication because the largest sizes overflow an int.
  if (picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height) {
    throw FormatError("picture pixel count does not match its size");
  }
  // Lines are padded to an even byte count, as PCX readers expect.
  const int bytesPerLine = picture.width + (picture.width & 1);
  // The zero fill also sets the window's left and top, at offsets 4 and 6. The right and bottom
  // written below are inclusive, so a 320 x 200 picture stores 319 and 199.
  std::vector<uint8_t> out(kPcxHeader, 0);
  out[0] = 10;  // manufacturer: ZSoft
  out[1] = 5;   // version: 256-colour palette at the end
  out[2] = 1;   // encoding: run-length
  out[3] = 8;   // bits per pixel
  Put16(out, 8, static_cast<unsigned>(picture.width - 1));
  Put16(out, 10, static_cast<unsigned>(picture.height - 1));
  Put16(out, 12, 72);  // resolution in dots per inch
  Put16(out, 14, 72);
  out[65] = 1;  // planes
  Put16(out, 66, static_cast<unsigned>(bytesPerLine));
  Put16(out, 68, 1);  // palette information: colour
  // Reused for every row. The copy fills only `width` bytes, so the pad byte of an odd width keeps
  // its 0.
  std::vector<uint8_t> line(static_cast<size_t>(bytesPerLine), 0);
  for (int y = 0; y < picture.height; ++y) {
    std::copy_n(picture.pixels.begin() + static_cast<ptrdiff_t>(y) * picture.width,
                picture.width, line.begin());
    // Runs stop at the line end and at 63; a byte of 0xC0 or above always
    // goes out as a run, even of one, so it is never read as a count.
    for (size_t x = 0; x < line.size();) {
      // A run of 100 bytes of 5 goes out as FF 05 (63 of them) and E5 05 (the other 37). A lone 5
      // is written as itself, a lone C8 as C1 C8.
      size_t run = 1;
      while (x + run < line.size() && run < 63 && line[x + run] == line[x]) ++run;
      if (run > 1 || line[x] >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
      out.push_back(line[x]);
      x += run;
    }
  }
  // DecodePcx finds this marker by counting 769 bytes back from the end, so nothing may follow the
  // palette.
  out.push_back(0x0C);
  for (const Rgb& c : picture.palette) {
    out.push_back(c.r);
    out.push_back(c.g);
    out.push_back(c.b);
  }
  return out;
}

Picture DecodePcx(std::span<const uint8_t> bytes) {
  // With at least 897 bytes, the fixed header offsets and the palette tail can be read below
  // without further checks.
  if (bytes.size() < kPcxHeader + kPcxPaletteTail) {
    throw FormatError("too short for a PCX picture with a 256-colour palette (" +
                      std::to_string(bytes.size()) + " bytes)");
  }
  if (bytes[0] != 10) throw FormatError("not a PCX file (first byte is not 10)");
  if (bytes[1] < 5) {
    throw FormatError("PCX version " + std::to_string(bytes[1]) +
                      " has no 256-colour palette (version 5 needed)");
  }
  if (bytes[2] != 1) throw FormatError("PCX encoding " + std::to_string(bytes[2]) + " is not run-length");
  if (bytes[3] != 8 || bytes[65] != 1) {
    throw FormatError("only 8-bit, one-plane PCX pictures are supported (this one has " +
                      std::to_string(bytes[3]) + " bits and " + std::to_string(bytes[65]) +
                      " planes)");
  }
  const int xMin = Read16(bytes, 4), yMin = Read16(bytes, 6);
  const int xMax = Read16(bytes, 8), yMax = Read16(bytes, 10);
  const int bytesPerLine = Read16(bytes, 66);
  // The window is inclusive, so equal edges mean one pixel and only a reversed pair is refused.
  // The values are ints, so the + 1 below cannot wrap at 65535.
  if (xMax < xMin || yMax < yMin) throw FormatError("PCX window is empty");
  Picture picture;
  picture.width = xMax - xMin + 1;
  picture.height = yMax - yMin + 1;
  // Every row copy at the end takes `width` bytes from a line of bytesPerLine, so a shorter line
  // would run into the next one.
  if (bytesPerLine < picture.width) {
    throw FormatError("PCX line of " + std::to_string(bytesPerLine) +
                      " bytes is shorter than the width " + std::to_string(picture.width));
  }
  // Index of the marker byte, and also the end of the image data: the run decoder must not read
  // from here on.
  const size_t tail = bytes.size() - kPcxPaletteTail;
  if (bytes[tail] != 0x0C) throw FormatError("PCX palette marker 12 missing before the last 768 bytes");

  // The decoder follows the stream like the demos' loader (runs may cross
  // line ends) and keeps the first `width` bytes of every line.
  const size_t total = static_cast<size_t>(bytesPerLine) * picture.height;
  // A code pair gives at most 63 pixels: a header that promises more than
  // the data can hold is refused before anything is allocated for it.
  if (total > (tail - kPcxHeader) * 63) {
    throw FormatError("PCX image data is too short for " + std::to_string(picture.width) + " x " +
                      std::to_string(picture.height) + " pixels (truncated file?)");
  }
  std::vector<uint8_t> stream;
  stream.reserve(total);
  size_t at = kPcxHeader;
  while (stream.size() < total) {
    if (at >= tail) throw FormatError("PCX image data ends early (truncated file?)");
    uint8_t code = bytes[at++];
    size_t count = 1;
    if (code >= 0xC0) {
      // The low six bits are the count. A count of 0 adds no pixels but still uses up two bytes,
      // so the loop always moves towards the tail.
      count = code & 0x3F;
      if (at >= tail) throw FormatError("PCX image data ends inside a run (truncated file?)");
      code = bytes[at++];
    }
    // The last run may reach past the picture. Clipping it keeps the stream at exactly `total`
    // bytes, and data left over before the palette is ignored.
    count = std::min(count, total - stream.size());
    stream.insert(stream.end(), count, code);
  }
  picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    // The two strides differ when lines are padded: for a width of 319 the source advances 320
    // bytes a row and the target 319.
    std::copy_n(stream.begin() + static_cast<ptrdiff_t>(y) * bytesPerLine, picture.width,
                picture.pixels.begin() + static_cast<ptrdiff_t>(y) * picture.width);
  }
  for (size_t i = 0; i < 256; ++i) {
    // The + 1 steps over the marker; the last blue, at tail + 768, is the file's last byte.
    picture.palette[i] = {bytes[tail + 1 + 3 * i], bytes[tail + 2 + 3 * i], bytes[tail + 3 + 3 * i]};
  }
  return picture;
}

// No sprite count is stored, so an empty list gives an empty file, which DecodeSheet turns back
// into an empty list.
std::vector<uint8_t> EncodeSheet(const std::vector<Sprite>& sprites) {
  std::vector<uint8_t> out;
  for (size_t n = 0; n < sprites.size(); ++n) {
    const Sprite& s = sprites[n];
    if (s.width < 1 || s.height < 1 || s.width * s.height > 65531 ||
        s.pixels.size() != static_cast<size_t>(s.width) * s.height) {
      throw FormatError("sprite " + std::to_string(n + 1) + " has a bad size " +
                        std::to_string(s.width) + " x " + std::to_string(s.height));
    }
    const size_t at = out.size();
    // Room for the size fields has to be made first, as Put16 only overwrites. A 2 x 1 sprite
    // takes six bytes: 02 00 01 00 and two pixels.
    out.resize(at + 4);
    Put16(out, at, static_cast<unsigned>(s.width));
    Put16(out, at + 2, static_cast<unsigned>(s.height));
    out.insert(out.end(), s.pixels.begin(), s.pixels.end());
  }
  return out;
}

// Records are read until the bytes run out exactly at the end of one. One bad record refuses the
// whole sheet, because the next record's place depends on this one's size.
std::vector<Sprite> DecodeSheet(std::span<const uint8_t> bytes) {
  std::vector<Sprite> sprites;
  size_t at = 0;
  while (at < bytes.size()) {
    const std::string which = "sprite " + std::to_string(sprites.size() + 1);
    if (bytes.size() - at < 4) throw FormatError(which + ": file ends inside its size fields");
    Sprite s;
    s.width = Read16(bytes, at);
    s.height = Read16(bytes, at + 2);
    at += 4;
    // Multiplied as size_t, since two 16-bit sizes can overflow an int.
    const size_t count = static_cast<size_t>(s.width) * s.height;
    if (s.width == 0 || s.height == 0 || count > 65531) {
      throw FormatError(which + " has an impossible size " + std::to_string(s.width) + " x " +
                        std::to_string(s.height) + " (not a VSP sheet?)");
    }
    // Compared by what is left, which cannot wrap because `at` never passes the end. A 16 x 16
    // sprite with 200 bytes left is reported as 56 bytes early.
    if (bytes.size() - at < count) {
      throw FormatError(which + " (" + std::to_string(s.width) + " x " + std::to_string(s.height) +
                        ") is cut short: the file ends " + std::to_string(count - (bytes.size() - at)) +
                        " bytes early");
    }
    s.pixels.assign(bytes.begin() + static_cast<ptrdiff_t>(at),
                    bytes.begin() + static_cast<ptrdiff_t>(at + count));
    at += count;
    sprites.push_back(std::move(s));
  }
  return sprites;
}

std::vector<uint8_t> EncodePalette(const ColourTable& six, int entries) {
  if (entries < 1 || entries > 256) throw FormatError("a palette holds 1 to 256 entries");
  std::vector<uint8_t> out;
  for (int i = 0; i < entries; ++i) {
    const Rgb& c = six[static_cast<size_t>(i)];
    // Stops an 8-bit table from being written by mistake, if a written entry goes above 63.
    // Entries past `entries` are not looked at.
    if (c.r > 63 || c.g > 63 || c.b > 63) {
      throw FormatError("palette entry " + std::to_string(i) + " is not a 6-bit colour");
    }
    out.push_back(c.r);
    out.push_back(c.g);
    out.push_back(c.b);
  }
  return out;
}

ColourTable DecodePalette(std::span<const uint8_t> bytes, int* entries) {
  if (bytes.size() < 3) throw FormatError("a palette file holds at least one 3-byte entry");
  if (bytes.size() > 768) {
    throw FormatError("a palette file holds at most 768 bytes (this one has " +
                      std::to_string(bytes.size()) + ")");
  }
  ColourTable six{};
  // One or two bytes after the last whole triple are ignored: 50 bytes give 16 entries.
  const size_t count = bytes.size() / 3;
  for (size_t i = 0; i < count; ++i) {
    for (size_t k = 0; k < 3; ++k) {
      if (bytes[3 * i + k] > 63) {
        throw FormatError("palette entry " + std::to_string(i) + " has a component of " +
                          std::to_string(bytes[3 * i + k]) + " (6-bit values 0..63 expected)");
      }
    }
    six[i] = {bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
  }
  // Set only on success; when decoding throws, the caller's value is left as it was.
  if (entries) *entries = static_cast<int>(count);
  return six;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path, size_t most, const char* tooLarge) {
  const std::string name = path.string();
  const int fd = hostio::OpenData(name);
  if (fd < 0) throw FormatError("cannot open " + hostio::Printable(name) + ": " + hostio::DataError(errno));
  // A file larger than its kind can be is refused by its size, unread.
  struct stat st {};
  // Closes the descriptor before throwing, as no destructor does it. It never returns, so the code
  // after each call can count on the limit being kept.
  auto refuse = [&](uint64_t size) {
    ::close(fd);
    throw FormatError(hostio::Printable(name) + ": " + tooLarge + " (this one has " + std::to_string(size) + ")");
  };
  // A failed fstat is not an error here, because the loop below enforces the same limit on the
  // bytes it really reads.
  if (fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > most) refuse(static_cast<uint64_t>(st.st_size));
  std::vector<uint8_t> bytes;
  uint8_t block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may change errno.
      const int err = errno;
      ::close(fd);
      throw FormatError("cannot read " + hostio::Printable(name) + ": " + hostio::DataError(err));
    }
    if (n == 0) break;
    // Catches a file that grew after fstat. The subtraction cannot wrap, since `bytes` never holds
    // more than `most`. The size reported here is what was read so far, not the whole file.
    if (static_cast<size_t>(n) > most - bytes.size()) refuse(bytes.size() + static_cast<size_t>(n));
    bytes.insert(bytes.end(), block, block + n);
  }
  ::close(fd);
  return bytes;
}

void WriteFileAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  // As hostio::WriteFile, with the temporary file removed by a signal that
  // ends the run (and the rename never cut short by one).
  hostio::Output out;
  // Declared after `out`, so it is destroyed before the output it refers to.
  cleanup::TrackedOutput tracked(out);
  std::string why;
  {
    // Held only around Open, and again around Commit and Abandon; the write itself, which may take
    // long, runs outside.
    cleanup::Held held;
    why = out.Open(path.string());
  }
  // An empty `why` means success so far. The first failure skips the remaining steps and its text
  // ends up in the exception.
  if (why.empty()) why = out.Write(bytes.data(), bytes.size());
  if (why.empty()) {
    cleanup::Held held;
    why = out.Commit();
  }
  if (!why.empty()) {
    cleanup::Held held;
    out.Abandon();
    throw FormatError("cannot write " + hostio::Printable(path.string()) + ": " + why);
  }
}

}  // namespace vgafiles
