// Pictures told apart by their first bytes, grey PNGs turned into grey
// pictures, and the scene's rows taken from whichever reader the file needs.
#include "readers.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "hostio.h"
#include "jpegio.h"

namespace readers {

namespace {

using vgafiles::FormatError;

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Signature, the IHDR chunk's length and type, and its 13 bytes of data.
constexpr size_t kPngStart = 8 + 8 + 13;

// PNG stores its integers high byte first, so the bytes 00 00 10 00 give 4096. The caller must
// have checked that four bytes exist at `at`.
int Big32(std::span<const uint8_t> b, size_t at) {
  return static_cast<int>(uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3]);
}

std::string Shown(const std::filesystem::path& path) { return hostio::Printable(path.string()); }

// The first bytes of a file, up to count; fewer when the file is shorter.
std::vector<uint8_t> ReadStart(const std::filesystem::path& path, size_t count) {
  const int fd = hostio::OpenData(path.string());
  if (fd < 0) throw FormatError(Shown(path) + ": cannot open: " + hostio::DataError(errno));
  std::vector<uint8_t> start(count);
  size_t got = 0;
  // A single read may return fewer bytes than asked for, so the loop goes on until count is
  // reached or the file ends; a read interrupted by a signal is tried again.
  while (got < count) {
    const ssize_t n = ::read(fd, start.data() + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept before close, which may overwrite errno.
      const int err = errno;
      ::close(fd);
      throw FormatError(Shown(path) + ": cannot read: " + std::strerror(err));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // Cut to the bytes that came, so that size checks such as the one in ReadPngHeader see the real
  // length and not the zeros the vector was filled with.
  start.resize(got);
  return start;
}

const char kNotGrey[] =
    ": a colour picture; the height map must be grey: a grey PNG of 1 to 16 bits, an indexed PNG whose "
    "palette is all grey, or a grey JPEG";

}  // namespace

std::optional<PngHeader> ReadPngHeader(std::span<const uint8_t> bytes) {
  // The length is tested first because both comparisons and the fields below read at fixed
  // offsets: the chunk type at 12, width at 16, height at 20, depth at 24, colour type at 25.
  if (bytes.size() < kPngStart || std::memcmp(bytes.data(), kPngSignature, 8) != 0 ||
      std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
    return std::nullopt;
  }
  return PngHeader{Big32(bytes, 16), Big32(bytes, 20), bytes[24], bytes[25]};
}

Png ReadPng(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = vgafiles::ReadFile(path);
  Png png;
  const std::optional<PngHeader> header = ReadPngHeader(bytes);
  if (!header) throw FormatError(Shown(path) + ": not a PNG file (no PNG signature)");
  png.header = *header;
  try {
    // Decode sees only bytes, so the file's name is put in front of its message here.
    png.image = pngio::Decode(bytes);
  } catch (const FormatError& e) {
    throw FormatError(Shown(path) + ": " + e.what());
  }
  return png;
}

// Only the entries the file declares count, whether or not a pixel uses them: one entry of 90, 91,
// 90 makes the answer false.
bool AllGrey(const pngio::Image& image) {
  if (!image.indexed || image.paletteSize < 1) return false;
  for (int i = 0; i < image.paletteSize && i < 256; ++i) {
    const vgafiles::Rgb& c = image.palette[static_cast<size_t>(i)];
    if (c.r != c.g || c.g != c.b) return false;
  }
  return true;
}

vgafiles::Picture ToPicture(const Png& png, const std::string& name, const vgafiles::ColourTable* palette8,
                            bool keepZeroForAlpha) {
  const pngio::Image& image = png.image;
  // With a palette8, even a grey picture goes on to pngio::ToPicture and is matched to the nearest
  // colour there.
  if (png.header.Grey() && !image.indexed && palette8 == nullptr) {
    vgafiles::Picture p;
    p.width = image.width;
    p.height = image.height;
    for (int i = 0; i < 256; ++i) {
      const auto g = static_cast<uint8_t>(i);
      p.palette[static_cast<size_t>(i)] = {g, g, g};
    }
    p.pixels.resize(static_cast<size_t>(image.width) * image.height);
    for (size_t i = 0; i < p.pixels.size(); ++i) {
      // The decoder gives grey as equal red, green and blue.
      const uint8_t* c = &image.pixels[i * 4];
      uint8_t v = c[0];
      // Index 0 is kept for transparent pixels: alpha 127 gives 0, alpha 128 with grey 0 gives 1,
      // and an opaque 200 stays 200. Without the flag, alpha plays no part in this loop.
      if (keepZeroForAlpha) v = c[3] < 128 ? 0 : (v == 0 ? 1 : v);
      p.pixels[i] = v;
    }
    return p;
  }
  try {
    return pngio::ToPicture(image, palette8, keepZeroForAlpha);
  } catch (const FormatError& e) {
    throw FormatError(hostio::Printable(name) + ": " + e.what());
  }
}

void StreamRows(const std::filesystem::path& path, int channels, pngio::RowSink& sink) {
  // This opening serves only to choose the reader, which then opens the path again from its
  // beginning.
  const std::vector<uint8_t> start = ReadStart(path, kPngStart);
  if (jpegio::IsJpeg(start)) {
    jpegio::StreamRows(path, channels, sink);
    return;
  }
  const std::optional<PngHeader> header = ReadPngHeader(start);
  if (!header) throw FormatError(Shown(path) + ": not a PNG or JPEG file");
  // pngio::StreamRows refuses a palette when channels is 1, so this kind is decoded whole by
  // ReadPng. Decode's limit of 4096 a side therefore holds here, not the 65535 of the streaming
  // reader.
  if (channels == 1 && header->Indexed()) {
    // Image editors save grey pictures this way: each index stands for the
    // grey of its palette entry.
    const Png png = ReadPng(path);
    // Checked before Begin, so the sink hears nothing of a refused picture.
    if (!AllGrey(png.image)) throw FormatError(Shown(path) + kNotGrey);
    const pngio::Image& image = png.image;
    sink.Begin(image.width, image.height);
    std::vector<uint16_t> values(static_cast<size_t>(image.width));
    for (int y = 0; y < image.height; ++y) {
      const uint8_t* row = &image.pixels[static_cast<size_t>(y) * image.width];
      for (int x = 0; x < image.width; ++x) {
        // AllGrey has passed, so red stands for all three. The factor 257 stretches 0..255 over
        // the full 16 bits: 128 becomes 32896 and 255 becomes 65535.
        values[static_cast<size_t>(x)] = static_cast<uint16_t>(image.palette[row[x]].r * 257);
      }
      sink.Row(y, values.data());
    }
    return;
  }
  if (channels == 1 && !header->Grey()) throw FormatError(Shown(path) + kNotGrey);
  pngio::StreamRows(path, channels, sink);
}

}  // namespace readers
