#include "pcx.h"

#include <algorithm>
#include <cstring>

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

// Result codes of the two forms.
uint16_t NotPcxVersionCode() { return EarlierForm ? 1 : 2; }
uint16_t NoMarkerCode() { return EarlierForm ? 255 : 2; }

// Writes count copies of value at the write position, as far as the page
// goes.
inline void Fill(uint8_t* frame, uint8_t value, uint16_t count) {
  const uint16_t room = kPageBytes - WritePosition;
  const uint16_t n = std::min(count, room);
  std::memset(frame + WritePosition, value, n);
  WritePosition = static_cast<uint16_t>(WritePosition + n);
}

// True when any of the eight bytes of w has both top bits set, that is is
// a count byte.
inline bool HasCount(uint64_t w) {
  return ((w & (w << 1)) & 0x8080808080808080ULL) != 0;
}

// Decodes one block into frame, carrying the write position and a count
// left at the block's end over to the next block.
void DecodeBlock(const uint8_t* data, uint16_t count, uint8_t* frame) {
  const uint8_t* p = data;
  const uint8_t* const end = data + count;
  uint8_t pending = PendingRunCount;
  while (p < end && WritePosition < kPageBytes) {
    if (pending > 0) {
      Fill(frame, *p++, pending);
      pending = 0;
      continue;
    }
    // A stretch of literal pixels is copied in one go: find where the next
    // count byte is, eight bytes at a time.
    const uint8_t* run = p;
    while (end - run >= 8) {
      uint64_t w;
      std::memcpy(&w, run, 8);
      if (HasCount(w)) break;
      run += 8;
    }
    while (run < end && *run < kCountFlag) ++run;
    if (run > p) {
      const auto room = static_cast<size_t>(kPageBytes - WritePosition);
      const size_t n = std::min(static_cast<size_t>(run - p), room);
      std::memcpy(frame + WritePosition, p, n);
      WritePosition = static_cast<uint16_t>(WritePosition + n);
      p = run;
      continue;
    }
    // A count: 0 to 63 copies of the byte after it. A count of 0 writes
    // nothing and the next byte is read as a fresh code.
    pending = static_cast<uint8_t>(*p++ ^ kCountFlag);
  }
  // A full page ignores the rest; a count pending then is dropped too.
  PendingRunCount = WritePosition < kPageBytes ? pending : 0;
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

  uint8_t start[2];
  CheckIo(file.Read(start, 2));  // shorter than 2 bytes: error 100
  if (start[1] < kMinVersion) return finish(NotPcxVersionCode());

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
  if (marker != kPaletteMarker) return finish(NoMarkerCode());

  video::Palette palette;
  CheckIo(file.Read(palette.data(), static_cast<uint32_t>(palette.size())));
  for (uint8_t& component : palette) component = static_cast<uint8_t>(component >> 2);
  PcxPalette = palette;
  return finish(0);
}

}  // namespace pcx
