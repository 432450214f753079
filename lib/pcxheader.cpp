// The header's fields read from their offsets, and the differences from
// what the loader decodes told as facts first, then what shows.
#include "pcxheader.h"

#include <string>
#include <vector>

namespace pcxheader {

namespace {

constexpr int kPageWidth = 320;
constexpr int kPageHeight = 200;
constexpr int64_t kPageBytes = int64_t{kPageWidth} * kPageHeight;
constexpr uint8_t kMarker = 12;

// An offset past the span gives 0, so a short header needs no length check in Read; an empty one
// yields version 0, which Differences reports first.
int Byte(std::span<const uint8_t> h, size_t at) { return at < h.size() ? h[at] : 0; }
// Low byte first: the bytes 64 and 1 give 64 + 256 = 320.
int Word(std::span<const uint8_t> h, size_t at) { return Byte(h, at) | Byte(h, at + 1) << 8; }

std::string Join(const std::vector<std::string>& parts, const char* between) {
  std::string all;
  for (const std::string& p : parts) {
    if (!all.empty()) all += between;
    all += p;
  }
  return all;
}

std::string N(int64_t n) { return std::to_string(n); }

// The table covers 0 to 4 and larger counts are written as digits; a negative count would index
// before the table, and callers pass an unsigned byte.
std::string Planes(int planes) {
  static const char* const kWords[] = {"no planes", "one plane", "two planes", "three planes", "four planes"};
  return planes < 5 ? kWords[planes] : N(planes) + " planes";
}

// How the stream of lines of lineBytes each lands in the page's lines of
// 320 bytes; empty when they line up.
std::string Alignment(int64_t lineBytes) {
  // Expects lineBytes above 0: a zero would pass the multiple-of-320 test below and read as folded
  // into 0 page lines. Examples: 640 folds into 2 page lines, and 160 puts 2 lines side by side.
  if (lineBytes == kPageWidth) return "";
  if (lineBytes % kPageWidth == 0) return "folded: each of its lines takes " + N(lineBytes / kPageWidth) + " page lines";
  if (kPageWidth % lineBytes == 0) {
    return "its lines run on, " + N(kPageWidth / lineBytes) + " of them side by side in each page line";
  }
  // With 300 bytes a line, each line starts 20 columns further left than the one before, which
  // slants the picture.
  return "sheared: its lines of " + N(lineBytes) + " bytes run on across the page's lines of " + N(kPageWidth);
}

}  // namespace

Layout Read(std::span<const uint8_t> header, int64_t fileSize, int markerByte) {
  Layout l;
  l.fileSize = fileSize;
  l.version = static_cast<uint8_t>(Byte(header, 1));
  l.encoding = static_cast<uint8_t>(Byte(header, 2));
  l.bitsPerPixel = static_cast<uint8_t>(Byte(header, 3));
  // The subtraction is done in int, so a maximum below the minimum comes out as 0 or negative
  // instead of wrapping. 0 to 319 gives 320; a window of all zeros counts as 1 pixel, not as
  // empty.
  l.width = Word(header, 8) - Word(header, 4) + 1;
  l.height = Word(header, 10) - Word(header, 6) + 1;
  l.planes = static_cast<uint8_t>(Byte(header, 65));
  l.bytesPerLine = Word(header, 66);
  l.marker = markerByte == kMarker;
  return l;
}

bool AsDrawn(const Layout& l) {
  // Differences tests these same conditions one by one, so a condition added here needs a matching
  // branch there.
  return l.version >= 5 && l.encoding == 1 && l.bitsPerPixel == 8 && l.planes == 1 && l.width == kPageWidth &&
         l.height == kPageHeight && l.bytesPerLine == kPageWidth && l.marker &&
         l.fileSize >= kHeaderBytes + kPaletteTail;
}

std::string Differences(const Layout& l) {
  if (AsDrawn(l)) return "";
  if (l.version < 5) {
    return "PCX version " + N(l.version) + ", not 5 or later (no 256-colour palette); not loaded, the page keeps what it held";
  }
  // The limit is 128 + 769 = 897 bytes. A shorter file can still have a 12 at 769 from its end, so
  // the marker is looked at separately for the colours.
  if (l.fileSize < kHeaderBytes + kPaletteTail) {
    return N(l.fileSize) + " bytes, too short for a header and a 256-colour palette; no pixels are shown" +
           (l.marker ? "" : ", and the colours stay as they were");
  }
  std::vector<std::string> facts, effects;

  if (l.encoding != 1) {
    facts.push_back(l.encoding == 0 ? "not compressed (encoding 0)" : "encoding " + N(l.encoding) + ", not run-length");
    effects.push_back("its bytes are read as run-length codes all the same: pixel values of 192 and above count as runs "
                      "and smear the picture from the first of them on");
  }

  const bool layoutOk = l.bitsPerPixel == 8 && l.planes == 1;
  if (!layoutOk) {
    // Three planes must be tested before the general case of several 8-bit planes, which would
    // match them too.
    if (l.bitsPerPixel == 8 && l.planes == 3) {
      facts.push_back("24-bit colour (three planes of 8 bits)");
      effects.push_back("each line's red, green and blue planes show one after another as colour indices");
    } else if (l.bitsPerPixel == 8 && l.planes > 1) {
      facts.push_back(Planes(l.planes) + " of 8 bits");
      effects.push_back("each line's " + Planes(l.planes) + " show one after another as colour indices");
    } else if (l.bitsPerPixel > 0 && l.bitsPerPixel < 8 && l.planes > 0) {
      // Whole pixels per byte: 4 bits give 2, 1 bit gives 8.
      facts.push_back(N(l.bitsPerPixel) + "-bit pixels in " + Planes(l.planes));
      effects.push_back("each byte, which packs " + N(8 / l.bitsPerPixel) +
                        " of its pixels, shows as one colour index, so the picture itself is not seen");
    } else {
      facts.push_back(N(l.bitsPerPixel) + " bits a pixel in " + Planes(l.planes));
      effects.push_back("its bytes show as colour indices, not as its pixels");
    }
  }

  // The planes of a line are stored one after another, so three planes of 320 bytes advance the
  // stream by 960.
  const int64_t lineBytes = int64_t{l.bytesPerLine} * l.planes;
  const bool sizeOk = l.width == kPageWidth && l.height == kPageHeight;
  if (!sizeOk) {
    // The byte count per line is named only when size and pixel layout are right, since otherwise
    // another fact already explains the difference.
    facts.push_back(l.width > 0 && l.height > 0 ? N(l.width) + " x " + N(l.height)
                                                : "an empty window (" + N(l.width) + " x " + N(l.height) + ")");
  } else if (layoutOk && lineBytes != kPageWidth) {
    facts.push_back(N(lineBytes) + " bytes a line");
  }
  if (!sizeOk || lineBytes != kPageWidth) {
    if (lineBytes <= 0 || l.height <= 0) {
      effects.push_back("its header gives no lines to follow: its pixels fill the page from the top as one stream");
    } else {
      // Taken in 64 bits because the header's largest values multiply to about 10^12. A 640 x 480
      // picture in one 640-byte plane gives 307200, more than the page holds.
      const int64_t total = lineBytes * l.height;
      const std::string align = Alignment(lineBytes);
      if (total > kPageBytes) {
        effects.push_back("only its first " + N(kPageBytes) + " bytes of pixels are shown" +
                          (align.empty() ? "" : ", " + align));
      } else {
        if (!align.empty()) effects.push_back(align);
        if (total < kPageBytes) {
          // Rounded up so that a partly filled page line counts: 10100 bytes fill 31 lines and
          // part of another, giving 32.
          const int64_t rows = (total + kPageWidth - 1) / kPageWidth;
          effects.push_back("its " + N(total) + " bytes of pixels fill only the first " + N(rows) +
                            (rows == 1 ? " page line" : " page lines") + " and the rest of the page keeps what it held");
        }
      }
    }
  }

  if (!l.marker) {
    facts.push_back("no 256-colour palette at its end");
    effects.push_back("its last " + N(kPaletteTail) + " bytes are left out of the pixels and the colours stay as they were");
  }
  return Join(facts, ", ") + "; " + Join(effects, "; ");
}

}  // namespace pcxheader
