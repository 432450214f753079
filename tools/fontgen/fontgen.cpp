// Build-time generator of the text screen's font: reads 8 x 16 console
// fonts in PSF format (version 1 or 2, gzip-compressed or not) with their
// Unicode tables, and writes a C++ source file holding one glyph for each
// of the 256 character codes of the PC's code page 437, in that order, and
// the Unicode code point of each code. Each character is taken from the
// first font that has it (or a look-alike: the pointers at 10 and 11 as the
// wider triangles); a code that no font has gets the first font's
// replacement glyph (U+FFFD), or a hollow box when it has none, and the
// file lists which codes those are.
//
//   fontgen OUT.cpp FONT.psf[.gz]...

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Code page 437: the character each code shows, as UTF-8 (codes 0 and 255
// are blank: U+0000 and the no-break space).
const char* const kCodePage437 =
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~⌂"
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

std::vector<uint32_t> DecodeUtf8(const char* s) {
  std::vector<uint32_t> out;
  const auto* b = reinterpret_cast<const unsigned char*>(s);
  while (*b != 0) {
    uint32_t c = *b;
    int more = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    c &= more == 0 ? 0x7Fu : 0x3Fu >> more;
    for (int i = 1; i <= more; ++i) c = c << 6 | (b[i] & 0x3Fu);
    b += more + 1;
    out.push_back(c);
  }
  return out;
}

bool ReadAll(const char* path, std::vector<uint8_t>& data) {
  gzFile f = gzopen(path, "rb");
  if (f == nullptr) return false;
  uint8_t buffer[65536];
  int got;
  while ((got = gzread(f, buffer, sizeof buffer)) > 0) data.insert(data.end(), buffer, buffer + got);
  bool ok = got == 0;
  gzclose(f);
  return ok;
}

struct Font {
  uint32_t count = 0, height = 0, width = 8;
  const uint8_t* glyphs = nullptr;
  std::map<uint32_t, uint32_t> byCodePoint;  // code point -> glyph
};

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

std::string Parse(const std::vector<uint8_t>& d, Font& f) {
  size_t tableAt = 0;
  bool hasTable = false, psf2 = false;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    f.count = (d[2] & 1) ? 512 : 256;
    f.height = d[3];
    hasTable = (d[2] & 2) != 0;
    f.glyphs = d.data() + 4;
    tableAt = 4 + size_t(f.count) * f.height;
  } else if (d.size() >= 32 && Le32(d.data()) == 0x864AB572u) {
    psf2 = true;
    uint32_t header = Le32(&d[8]), flags = Le32(&d[12]);
    f.count = Le32(&d[16]);
    uint32_t bytes = Le32(&d[20]);
    f.height = Le32(&d[24]);
    f.width = Le32(&d[28]);
    if (f.width != 8 || bytes != f.height) return "not 8 pixels wide";
    hasTable = (flags & 1) != 0;
    f.glyphs = d.data() + header;
    tableAt = header + size_t(f.count) * bytes;
  } else {
    return "not a PSF font";
  }
  if (f.height != 16) return "not 16 pixels tall";
  if (tableAt > d.size()) return "truncated";
  if (!hasTable) return "no Unicode table";
  size_t p = tableAt;
  for (uint32_t g = 0; g < f.count && p < d.size(); ++g) {
    bool sequence = false;
    for (;;) {
      uint32_t c;
      if (!psf2) {
        if (p + 2 > d.size()) return "truncated Unicode table";
        c = d[p] | d[p + 1] << 8;
        p += 2;
        if (c == 0xFFFF) break;
        if (c == 0xFFFE) { sequence = true; continue; }
      } else {
        uint8_t b = d[p];
        if (b == 0xFF) { ++p; break; }
        if (b == 0xFE) { ++p; sequence = true; continue; }
        int more = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        if (p + more + 1 > d.size()) return "truncated Unicode table";
        c = b & (more == 0 ? 0x7Fu : 0x3Fu >> more);
        for (int i = 1; i <= more; ++i) c = c << 6 | (d[p + i] & 0x3Fu);
        p += more + 1;
      }
      if (!sequence && f.byCodePoint.count(c) == 0) f.byCodePoint[c] = g;
    }
  }
  return "";
}

// The glyph of code point c in the first font that has it, or null.
const uint8_t* Find(const std::vector<Font>& fonts, uint32_t c) {
  for (const Font& f : fonts) {
    if (auto it = f.byCodePoint.find(c); it != f.byCodePoint.end()) {
      return f.glyphs + size_t(it->second) * 16;
    }
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fontgen OUT.cpp FONT.psf[.gz]...\n");
    return 2;
  }
  std::vector<std::vector<uint8_t>> files(static_cast<size_t>(argc - 2));
  std::vector<Font> fonts(files.size());
  std::string names;
  for (size_t i = 0; i < files.size(); ++i) {
    const char* path = argv[i + 2];
    const char* slash = std::strrchr(path, '/');
    names += std::string(i == 0 ? "" : ", ") + (slash != nullptr ? slash + 1 : path);
    if (!ReadAll(path, files[i])) {
      std::fprintf(stderr, "fontgen: cannot read %s\n", path);
      return 1;
    }
    std::string why = Parse(files[i], fonts[i]);
    if (!why.empty()) {
      std::fprintf(stderr, "fontgen: %s: %s\n", path, why.c_str());
      return 1;
    }
  }
  const Font& font = fonts[0];
  std::vector<uint32_t> codes = DecodeUtf8(kCodePage437);
  if (codes.size() != 256) {
    std::fprintf(stderr, "fontgen: the code page table has %zu entries\n", codes.size());
    return 1;
  }
  codes[0] = 0;
  uint8_t fallback[16] = {0, 0, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x7E, 0, 0, 0};
  if (auto it = font.byCodePoint.find(0xFFFD); it != font.byCodePoint.end()) {
    for (int r = 0; r < 16; ++r) fallback[r] = font.glyphs[size_t(it->second) * 16 + r];
  }
  std::string out = "// Made by tools/fontgen from " + names +
                    "; do not edit.\n#include \"textfont.h\"\n\nnamespace platform::textfont {\n\n"
                    "const uint8_t kGlyphs[256][16] = {\n";
  std::vector<int> missing;
  char line[160];
  for (int code = 0; code < 256; ++code) {
    const uint8_t* g = fallback;
    uint8_t blank[16] = {};
    if (codes[code] == 0 || codes[code] == 0x20 || codes[code] == 0xA0) {
      g = blank;
    } else if (const uint8_t* found = Find(fonts, codes[code])) {
      g = found;
    } else if (const uint8_t* alike = Find(fonts, codes[code] == 0x25BA   ? 0x25B6
                                                  : codes[code] == 0x25C4 ? 0x25C0
                                                                          : 0)) {
      g = alike;
    } else {
      missing.push_back(code);
    }
    out += "  {";
    for (int r = 0; r < 16; ++r) {
      std::snprintf(line, sizeof line, "0x%02X%s", g[r], r < 15 ? ", " : "},\n");
      out += line;
    }
  }
  out += "};\n\nconst uint8_t kFallbackGlyph[16] = {";
  for (int r = 0; r < 16; ++r) {
    std::snprintf(line, sizeof line, "0x%02X%s", fallback[r], r < 15 ? ", " : "};\n\n");
    out += line;
  }
  out += "const uint16_t kUnicode[256] = {\n";
  for (int code = 0; code < 256; ++code) {
    std::snprintf(line, sizeof line, "%s0x%04X,%s", code % 8 == 0 ? "  " : "", codes[code],
                  code % 8 == 7 ? "\n" : " ");
    out += line;
  }
  out += "};\n\nconst bool kMissing[256] = {";
  std::vector<bool> isMissing(256, false);
  for (int c : missing) isMissing[size_t(c)] = true;
  for (int code = 0; code < 256; ++code) {
    if (code % 32 == 0) out += "\n  ";
    out += isMissing[size_t(code)] ? "1," : "0,";
  }
  out += "\n};\n\n}  // namespace platform::textfont\n";
  std::string temp = std::string(argv[1]) + ".part";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "fontgen: cannot write %s\n", temp.c_str());
    return 1;
  }
  if (std::rename(temp.c_str(), argv[1]) != 0) {
    std::fprintf(stderr, "fontgen: cannot write %s\n", argv[1]);
    return 1;
  }
  if (!missing.empty()) {
    std::printf("fontgen: %zu codes shown with the replacement glyph:", missing.size());
    for (int c : missing) std::printf(" %02X", c);
    std::printf("\n");
  }
  return 0;
}
