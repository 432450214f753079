// Palette conversion: a picture's indices through its 256 colours to
// 0xFFRRGGBB pixels, with AVX-512 VBMI where the processor has it, for the
// SDL window's texture.
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstdint>
#include <cstring>

#include "window_parts.h"

namespace platform::window {

void ConvertFramePortable(const uint8_t* frame, int width, int height,
                          const uint32_t colours[256], void* pixels, int pitchBytes) {
  auto* row = static_cast<uint8_t*>(pixels);
  for (int y = 0; y < height; ++y, row += pitchBytes, frame += width) {
    uint32_t* out = reinterpret_cast<uint32_t*>(row);
    // Eight at a time: independent loads that the processor overlaps.
    for (int x = 0; x + 8 <= width; x += 8) {
      out[x] = colours[frame[x]];
      out[x + 1] = colours[frame[x + 1]];
      out[x + 2] = colours[frame[x + 2]];
      out[x + 3] = colours[frame[x + 3]];
      out[x + 4] = colours[frame[x + 4]];
      out[x + 5] = colours[frame[x + 5]];
      out[x + 6] = colours[frame[x + 6]];
      out[x + 7] = colours[frame[x + 7]];
    }
  }
}

#if defined(__x86_64__)
namespace {

// Sixty-four pixels at a time with the byte-permute instructions of
// AVX-512 VBMI: each colour channel is a 256-byte table in four registers,
// looked up with two two-register permutes (indices below 128, and from 128
// on) and a blend on the index's top bit; the blue, green, red and alpha
// bytes are then interleaved into 0xFFRRGGBB pixels.
// Lane shuffle; the zero-masked form, whose plain twin trips a false
// "uninitialised" warning in GCC 12's headers.
#define Lanes(a, b, imm) _mm512_maskz_shuffle_i32x4(0xFFFF, a, b, imm)

[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void ConvertFrameVbmi(
    const uint8_t* frame, int width, int height, const uint32_t colours[256], void* pixels,
    int pitchBytes) {
  alignas(64) uint8_t table[3][256];  // blue, green, red
  for (int i = 0; i < 256; ++i) {
    table[0][i] = static_cast<uint8_t>(colours[i]);
    table[1][i] = static_cast<uint8_t>(colours[i] >> 8);
    table[2][i] = static_cast<uint8_t>(colours[i] >> 16);
  }
  __m512i t[3][4];
  for (int c = 0; c < 3; ++c) {
    for (int q = 0; q < 4; ++q) t[c][q] = _mm512_load_si512(table[c] + 64 * q);
  }
  const __m512i alpha = _mm512_set1_epi8(static_cast<char>(0xFF));
  auto* row = static_cast<uint8_t*>(pixels);
  for (int y = 0; y < height; ++y, row += pitchBytes, frame += width) {
    int x = 0;
    for (; x + 64 <= width; x += 64) {
      const __m512i index = _mm512_loadu_si512(frame + x);
      const __mmask64 high = _mm512_movepi8_mask(index);
      __m512i ch[3];
      for (int c = 0; c < 3; ++c) {
        __m512i low = _mm512_permutex2var_epi8(t[c][0], index, t[c][1]);
        __m512i top = _mm512_permutex2var_epi8(t[c][2], index, t[c][3]);
        ch[c] = _mm512_mask_blend_epi8(high, low, top);
      }
      // Within each 128-bit lane: blue-green and red-alpha byte pairs, then
      // whole pixels; p[n] holds pixels 4n..4n+3 of each lane's sixteen.
      __m512i bgLow = _mm512_unpacklo_epi8(ch[0], ch[1]);
      __m512i bgHigh = _mm512_unpackhi_epi8(ch[0], ch[1]);
      __m512i raLow = _mm512_unpacklo_epi8(ch[2], alpha);
      __m512i raHigh = _mm512_unpackhi_epi8(ch[2], alpha);
      __m512i p0 = _mm512_unpacklo_epi16(bgLow, raLow);
      __m512i p1 = _mm512_unpackhi_epi16(bgLow, raLow);
      __m512i p2 = _mm512_unpacklo_epi16(bgHigh, raHigh);
      __m512i p3 = _mm512_unpackhi_epi16(bgHigh, raHigh);
      // A 4 x 4 transpose of the lanes puts the pixels in order.
      __m512i x0 = Lanes(p0, p1, 0x44);
      __m512i x1 = Lanes(p2, p3, 0x44);
      __m512i x2 = Lanes(p0, p1, 0xEE);
      __m512i x3 = Lanes(p2, p3, 0xEE);
      uint8_t* out = row + x * 4;
      _mm512_storeu_si512(out, Lanes(x0, x1, 0x88));
      _mm512_storeu_si512(out + 64, Lanes(x0, x1, 0xDD));
      _mm512_storeu_si512(out + 128, Lanes(x2, x3, 0x88));
      _mm512_storeu_si512(out + 192, Lanes(x2, x3, 0xDD));
    }
    uint32_t* tail = reinterpret_cast<uint32_t*>(row);
    for (; x < width; ++x) tail[x] = colours[frame[x]];
  }
}

#undef Lanes

const bool haveVbmi = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vbmi");

}  // namespace
#endif


void ConvertFrame(const uint8_t* frame, int width, int height, const uint32_t colours[256],
                  void* pixels, int pitchBytes) {
#if defined(__x86_64__)
  if (haveVbmi) {
    ConvertFrameVbmi(frame, width, height, colours, pixels, pitchBytes);
    return;
  }
#endif
  ConvertFramePortable(frame, width, height, colours, pixels, pitchBytes);
}

}  // namespace platform::window
