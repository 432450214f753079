// The PCX loader: the file read in blocks through a heap buffer, run-length
// decoded straight into the active page, the palette after the image data
// read into PcxPalette.
#include "pcx.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <set>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pcxheader.h"
#include "platform.h"
#include "video.h"

namespace pcx {

video::Palette PcxPalette = {};
bool EarlierForm = false;

namespace {

constexpr uint32_t kBufferSize = 32767;  // one byte short of 32 KB
constexpr int32_t kHeaderSize = 128;
constexpr int32_t kPaletteTail = 769;  // marker byte and 768 palette bytes
constexpr uint8_t kPaletteMarker = 12;
constexpr uint8_t kMinVersion = 5;
constexpr uint8_t kCountFlag = 0xC0;  // a byte at or above it is a count
constexpr uint16_t kPageBytes = 64000;

// The read buffer, taken from the heap for one load.
uint8_t* ReadBuffer = nullptr;
// Bytes the last block read delivered, after the cut before the palette.
uint16_t BytesInBuffer = 0;
// Offset of the next byte to write in the page.
uint16_t WritePosition = 0;
// A count byte that ended a block, waiting for its data byte in the next.
uint8_t PendingRunCount = 0;

// The files whose header has been told about, by name: each once.
std::set<std::string, std::less<>> Told;

// Says in one line, once per file, when the header describes a picture
// the loader does not show as drawn; the load itself stays as it is.
void TellDifferences(std::string_view name, const uint8_t* header, size_t headerBytes, int32_t fileSize,
                     int markerByte) {
  if (Told.find(name) != Told.end()) return;
  const std::string note = pcxheader::Differences(
      pcxheader::Read(std::span<const uint8_t>(header, headerBytes), fileSize, markerByte));
  if (note.empty()) return;
  Told.emplace(name);
  platform::FileNote(name, note);
}

// Result codes of the two forms.
uint16_t NotPcxVersionCode() { return EarlierForm ? 1 : 2; }
uint16_t NoMarkerCode() { return EarlierForm ? 255 : 2; }

// Copies n bytes (0 to 15) with at most two overlapping fixed-size moves,
// which the compiler turns into plain loads and stores.
inline void CopyShort(uint8_t* to, const uint8_t* from, size_t n) {
  if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n >= 2) {
    uint16_t a, b;
    std::memcpy(&a, from, 2);
    std::memcpy(&b, from + n - 2, 2);
    std::memcpy(to, &a, 2);
    std::memcpy(to + n - 2, &b, 2);
  } else if (n == 1) {
    *to = *from;
  }
}

// Writes n copies of value (a run, at most 63), again with overlapping
// fixed-size stores instead of a call.
inline void FillShort(uint8_t* to, uint8_t value, size_t n) {
  if (n >= 8) {
    const uint64_t word = 0x0101010101010101ULL * value;
    size_t i = 0;
    for (; i + 8 < n; i += 8) std::memcpy(to + i, &word, 8);
    std::memcpy(to + n - 8, &word, 8);
  } else if (n >= 4) {
    const uint32_t word = 0x01010101u * value;
    std::memcpy(to, &word, 4);
    std::memcpy(to + n - 4, &word, 4);
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = value;
  }
}

// The number of literal bytes (below 0xC0) at the start of the 16 bytes
// at p; 16 when there is no count byte among them.
inline unsigned LiteralPrefix16(const uint8_t* p) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i top = _mm_set1_epi8(static_cast<char>(kCountFlag));
  const unsigned mask = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(bytes, top), top)));
  return mask == 0 ? 16u : static_cast<unsigned>(std::countr_zero(mask));
#else
  for (unsigned i = 0; i < 16; ++i)
    if (p[i] >= kCountFlag) return i;
  return 16;
#endif
}

// Decodes one block into frame, carrying the write position and a count
// left at the block's end over to the next block. Bytes beyond the page's
// end are dropped.
void DecodeBlock(const uint8_t* data, uint16_t count, uint8_t* frame) {
  const uint8_t* p = data;
  const uint8_t* const end = data + count;
  uint8_t* out = frame + WritePosition;
  uint8_t* const outEnd = frame + kPageBytes;
  uint8_t pending = PendingRunCount;

  // The data byte of a count that ended the previous block.
  if (pending > 0 && p < end) {
    const size_t n = std::min<size_t>(pending, static_cast<size_t>(outEnd - out));
    FillShort(out, *p++, n);
    out += n;
    pending = 0;
  }

  while (p < end && out < outEnd) {
    // Literal pixels, sixteen at a time while both sides have room.
    if (end - p >= 16 && outEnd - out >= 16) {
      const unsigned n = LiteralPrefix16(p);
      if (n == 16) {
        std::memcpy(out, p, 16);
        p += 16;
        out += 16;
        continue;
      }
      CopyShort(out, p, n);
      p += n;
      out += n;
    } else if (*p < kCountFlag) {
      *out++ = *p++;
      continue;
    }
    // A count: 0 to 63 copies of the byte after it. A count of 0 writes
    // nothing and the byte after it is read as a fresh code.
    const auto runLength = static_cast<uint8_t>(*p++ ^ kCountFlag);
    if (runLength == 0) continue;
    if (p == end) {
      pending = runLength;  // its data byte opens the next block
      break;
    }
    const size_t n = std::min<size_t>(runLength, static_cast<size_t>(outEnd - out));
    FillShort(out, *p++, n);
    out += n;
  }
  WritePosition = static_cast<uint16_t>(out - frame);
  // A full page ignores the rest; a count pending then is dropped too.
  PendingRunCount = out < outEnd ? pending : 0;
}

// The run time's error stop for an input/output failure.
void CheckIo(uint16_t result) {
  if (result != 0) platform::RunError(result);
}

}  // namespace

void DecodeImage(const uint8_t* data, uint32_t count, uint8_t* frame) {
  WritePosition = 0;
  PendingRunCount = 0;
  while (count > 0) {
    const auto n = static_cast<uint16_t>(std::min(count, kBufferSize));
    DecodeBlock(data, n, frame);
    data += n;
    count -= n;
  }
}

uint16_t LoadPcx(std::string_view name) {
  platform::File file;
  const uint16_t opened = file.Open(name);
  if (opened != 0) return EarlierForm ? opened : 3;

  ReadBuffer = static_cast<uint8_t*>(platform::HeapAlloc(kBufferSize));
  auto finish = [&file](uint16_t code) {
    CheckIo(file.Close());
    platform::HeapFree(ReadBuffer, kBufferSize);
    ReadBuffer = nullptr;
    return code;
  };

  uint8_t header[kHeaderSize] = {};
  CheckIo(file.Read(header, 2));  // shorter than 2 bytes: error 100
  if (header[1] < kMinVersion) {
    TellDifferences(name, header, 2, file.Size(), -1);
    return finish(NotPcxVersionCode());
  }
  // The rest of the header only for the note: a short or failed read
  // leaves zeros there and changes nothing in the load.
  uint32_t headerGot = 0;
  (void)file.Read(header + 2, kHeaderSize - 2, &headerGot);

  const int32_t palettePosition = file.Size() - kPaletteTail;
  CheckIo(file.Seek(kHeaderSize));
  int32_t position = kHeaderSize;
  PendingRunCount = 0;
  WritePosition = 0;
  uint8_t* const frame = video::ActiveFrame;

  // The image data runs up to the palette marker. In a file too short to
  // hold a header and a palette the marker lies before offset 128 and
  // nothing is decoded.
  while (position < palettePosition) {
    uint32_t got = 0;
    CheckIo(file.Read(ReadBuffer, kBufferSize, &got));
    if (got == 0) break;
    const int32_t blockStart = position;
    position += static_cast<int32_t>(got);
    const int32_t usable =
        std::min<int32_t>(static_cast<int32_t>(got), palettePosition - blockStart);
    BytesInBuffer = static_cast<uint16_t>(usable);
    if (frame != nullptr && WritePosition < kPageBytes)
      DecodeBlock(ReadBuffer, BytesInBuffer, frame);
    if (file.Eof()) break;
  }

  // A file shorter than the palette tail puts the marker before the start
  // of the file; the seek there fails as a read error would.
  CheckIo(file.Seek(palettePosition));
  uint8_t marker = 0;
  CheckIo(file.Read(&marker, 1));
  TellDifferences(name, header, 2 + headerGot, file.Size(), marker);
  if (marker != kPaletteMarker) return finish(NoMarkerCode());

  video::Palette palette;
  CheckIo(file.Read(palette.data(), static_cast<uint32_t>(palette.size())));
  for (uint8_t& component : palette) component = static_cast<uint8_t>(component >> 2);
  PcxPalette = palette;
  return finish(0);
}

}  // namespace pcx
