// The processor's scaler: a picture through its palette, enlarged by
// repetition and then smoothly (bilinear, edges clamped) to the size it
// has in the window, as the renderer would draw it; for the processor's
// picture of the SDL window, and the tests and benchmarks that measure it.
#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "window_parts.h"

namespace platform::window {

namespace {

// One output pixel along an axis: the two source pixels it lies between and
// the weight of the second, 0 to 256.
struct Tap {
  int a, b, weight;
};

// The taps along one axis of n source pixels, enlarged k times by
// repetition, then sampled at m output pixel centres: output pixel d sits at
// (d + 0.5) * n * k / m - 0.5 in the enlarged line, clamped at the ends, as
// a bilinear filter with clamped edges samples it; rounded to 1/256 steps.
void BuildTaps(int n, int k, int m, std::vector<Tap>& taps) {
  taps.resize(static_cast<size_t>(m));
  const int64_t enlarged = int64_t(n) * k;
  for (int d = 0; d < m; ++d) {
    int64_t u = (int64_t(2 * d + 1) * enlarged * 256 + m) / (int64_t(2) * m) - 128;
    if (u < 0) u = 0;
    int64_t p = u >> 8;
    int weight = static_cast<int>(u & 255);
    if (p >= enlarged - 1) {
      p = enlarged - 1;
      weight = 0;
    }
    int a = static_cast<int>(p / k);
    int b = static_cast<int>((p + 1) / k);
    if (weight == 0 || a == b) {
      b = a;
      weight = 0;
    }
    taps[static_cast<size_t>(d)] = {a, b, weight};
  }
}

// x and y mixed, y with weight w of 256, both 0xFFRRGGBB; red and blue
// side by side in one multiplication, each rounded to nearest.
inline uint32_t Mix(uint32_t x, uint32_t y, uint32_t w) {
  uint32_t rb = (((x & 0xFF00FFu) * (256 - w) + (y & 0xFF00FFu) * w + 0x800080u) >> 8) & 0xFF00FFu;
  uint32_t g = (((x & 0xFF00u) * (256 - w) + (y & 0xFF00u) * w + 0x8000u) >> 8) & 0xFF00u;
  return 0xFF000000u | rb | g;
}

#if defined(__SSE2__)
// Mix on four pixels at once. Each 8-bit channel is mixed on its own in
// 16-bit lanes, where x * (256 - w) + y * w + 128 stays below 65536, so the
// result is Mix's to the bit. wx and wy hold 256 - w and w in every lane.
inline __m128i Mix4(__m128i x, __m128i y, __m128i wx, __m128i wy) {
  const __m128i half = _mm_set1_epi16(128);
  const __m128i zero = _mm_setzero_si128();
  __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), wx),
                             _mm_mullo_epi16(_mm_unpacklo_epi8(y, zero), wy));
  __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), wx),
                             _mm_mullo_epi16(_mm_unpackhi_epi8(y, zero), wy));
  lo = _mm_srli_epi16(_mm_add_epi16(lo, half), 8);
  hi = _mm_srli_epi16(_mm_add_epi16(hi, half), 8);
  return _mm_packus_epi16(lo, hi);
}
#endif

// Two rows of pixels mixed, the second with weight w of 256: Mix on every
// pixel.
void MixRow(const uint32_t* x, const uint32_t* y, uint32_t* out, size_t n, uint32_t w) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i wx = _mm_set1_epi16(static_cast<short>(256 - w));
  const __m128i wy = _mm_set1_epi16(static_cast<short>(w));
  for (; i + 4 <= n; i += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Mix4(a, b, wx, wy));
  }
#endif
  for (; i < n; ++i) out[i] = Mix(x[i], y[i], w);
}

// One output row of the one-pass scaling: the n pixels of x, or of x mixed
// with y (weight w of 256; 0: x alone), each repeated k times into out.
// Stream: the stores go around the cache (out 16-byte aligned), for rows
// that this process does not read again: the X server reads the window
// surface next, and stores that first fetched each line into this
// processor's cache would cost more than the picture itself.
template <int k, bool stream, bool mix>
void MixRepeatRow(const uint32_t* x, const uint32_t* y, uint32_t w, size_t n, uint32_t* out) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i wx = _mm_set1_epi16(static_cast<short>(256 - w));
  const __m128i wy = _mm_set1_epi16(static_cast<short>(w));
  auto put = [](uint32_t* at, __m128i v) {
    if constexpr (stream) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(at), v);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
    }
  };
  // Four pixels in, k stores of four out.
  for (; i + 4 <= n; i += 4, out += 4 * k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
    if constexpr (mix) v = Mix4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i)), wx, wy);
    if constexpr (k == 2) {
      put(out, _mm_unpacklo_epi32(v, v));
      put(out + 4, _mm_unpackhi_epi32(v, v));
    } else if constexpr (k == 3) {
      put(out, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0)));
      put(out + 4, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 1)));
      put(out + 8, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2)));
    } else {
      static_assert(k == 4);
      put(out, _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 0, 0, 0)));
      put(out + 4, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 1, 1)));
      put(out + 8, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 2, 2)));
      put(out + 12, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3)));
    }
  }
  if constexpr (stream) _mm_sfence();
#endif
  for (; i < n; ++i) {
    const uint32_t c = mix ? Mix(x[i], y[i], w) : x[i];
    for (int r = 0; r < k; ++r) *out++ = c;
  }
}

template <int k>
void MixRepeatRowK(const uint32_t* x, const uint32_t* y, uint32_t w, size_t n, uint32_t* out) {
  const bool aligned = (reinterpret_cast<uintptr_t>(out) & 15) == 0;
  if (aligned && w != 0) MixRepeatRow<k, true, true>(x, y, w, n, out);
  if (aligned && w == 0) MixRepeatRow<k, true, false>(x, y, w, n, out);
  if (!aligned && w != 0) MixRepeatRow<k, false, true>(x, y, w, n, out);
  if (!aligned && w == 0) MixRepeatRow<k, false, false>(x, y, w, n, out);
}

// MixRepeatRow for any k.
void MixRepeat(const uint32_t* x, const uint32_t* y, uint32_t w, size_t n, int k, uint32_t* out) {
  switch (k) {
    case 2: MixRepeatRowK<2>(x, y, w, n, out); return;
    case 3: MixRepeatRowK<3>(x, y, w, n, out); return;
    case 4: MixRepeatRowK<4>(x, y, w, n, out); return;
    default: break;
  }
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = w != 0 ? Mix(x[i], y[i], w) : x[i];
    for (int r = 0; r < k; ++r) *out++ = c;
  }
}

// Scratch space of ScaleFrame, kept between frames.
std::vector<Tap> columnTaps, rowTaps;
std::vector<uint32_t> wideRows;    // every frame row, scaled across (two passes)
std::vector<uint32_t> colourRows;  // every frame row through the palette (one pass)

}  // namespace

// ScaleFrame, for only the columns of each source row in changed (all when
// it is null; the rest must be as the last call with the same sizes and
// colours left them; the two-pass way redoes changed rows whole). With
// twoPass the general way is taken even where the one-pass way applies.
void ScaleCore(const uint8_t* frame, int sourceWidth, int sourceHeight,
               const uint32_t colours[256], int width, int height, int preScale, void* pixels,
               int pitchBytes, const Span* changed, Dirty* dirty, bool twoPass) {
  *dirty = Dirty{};
  if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return;
  const int k = std::max(1, preScale);
  // The taps depend on the sizes alone: made again only when they change.
  static int tapsFor[5] = {};
  const int sizes[5] = {sourceWidth, sourceHeight, width, height, k};
  if (!std::equal(sizes, sizes + 5, tapsFor)) {
    BuildTaps(sourceWidth, k, width, columnTaps);
    BuildTaps(sourceHeight, k, height, rowTaps);
    std::copy(sizes, sizes + 5, tapsFor);
  }
  const size_t w = static_cast<size_t>(width);
  auto* row = static_cast<uint8_t*>(pixels);
  if (!twoPass && width == sourceWidth * k) {
    // Every column a source pixel repeated k times: a source row's colours
    // mixed with another's and then repeated is the same as repeated and
    // then mixed, with a k-th of the mixing, and no wide rows to make and
    // read again. The changed pixels through the palette first.
    const size_t n = static_cast<size_t>(sourceWidth);
    colourRows.resize(n * static_cast<size_t>(sourceHeight));
    if (changed == nullptr) {
      if (sourceWidth % 8 == 0) {
        ConvertFrame(frame, sourceWidth, sourceHeight, colours, colourRows.data(), sourceWidth * 4);
      } else {
        for (size_t i = 0; i < colourRows.size(); ++i) colourRows[i] = colours[frame[i]];
      }
    } else {
      for (size_t y = 0; y < static_cast<size_t>(sourceHeight); ++y) {
        if (changed[y].empty()) continue;
        const size_t first = static_cast<size_t>(changed[y].first);
        const size_t end = static_cast<size_t>(changed[y].last) + 1;
        const uint8_t* in = frame + y * n;
        uint32_t* out = &colourRows[y * n];
        size_t x = first;
        // Four at a time: independent loads that the processor overlaps.
        for (; x + 4 <= end; x += 4) {
          const uint32_t c0 = colours[in[x]], c1 = colours[in[x + 1]];
          const uint32_t c2 = colours[in[x + 2]], c3 = colours[in[x + 3]];
          out[x] = c0;
          out[x + 1] = c1;
          out[x + 2] = c2;
          out[x + 3] = c3;
        }
        for (; x < end; ++x) out[x] = colours[in[x]];
      }
    }
    for (int y = 0; y < height; ++y, row += pitchBytes) {
      const Tap& t = rowTaps[static_cast<size_t>(y)];
      Span span{0, sourceWidth - 1};
      if (changed != nullptr) {
        const Span& a = changed[t.a];
        const Span& b = t.weight != 0 ? changed[t.b] : a;
        if (a.empty() && b.empty()) continue;
        span = a.empty() ? b : b.empty() ? a : Span{std::min(a.first, b.first), std::max(a.last, b.last)};
        // Out to whole fours of source pixels, which keeps the stores of
        // the row aligned as its start is; the pixels added are redone as
        // they were.
        span.first &= ~3;
        span.last = std::min(sourceWidth - 1, span.last | 3);
      }
      if (dirty->bottom < dirty->top) {
        dirty->top = y;
        dirty->left = span.first * k;
        dirty->right = (span.last + 1) * k - 1;
      }
      dirty->bottom = y;
      dirty->left = std::min(dirty->left, span.first * k);
      dirty->right = std::max(dirty->right, (span.last + 1) * k - 1);
      const size_t first = static_cast<size_t>(span.first);
      MixRepeat(&colourRows[static_cast<size_t>(t.a) * n + first],
                &colourRows[static_cast<size_t>(t.b) * n + first], static_cast<uint32_t>(t.weight),
                static_cast<size_t>(span.last - span.first + 1), k,
                reinterpret_cast<uint32_t*>(row) + first * static_cast<size_t>(k));
    }
    return;
  }
  wideRows.resize(w * static_cast<size_t>(sourceHeight));
  // Across first, every frame row once; then each output row is one wide
  // row, or a mix of two.
  // Across, when the width is a whole multiple of the source's, every
  // source pixel is repeated: a table of colours, no mixing.
  const bool repeated = width % sourceWidth == 0 && width / sourceWidth == k;
  for (int y = 0; y < sourceHeight; ++y) {
    if (changed != nullptr && changed[y].empty()) continue;
    const uint8_t* in = frame + static_cast<size_t>(y) * static_cast<size_t>(sourceWidth);
    uint32_t* out = &wideRows[static_cast<size_t>(y) * w];
    if (repeated) {
      for (int x = 0; x < sourceWidth; ++x) {
        const uint32_t c = colours[in[x]];
        for (int r = 0; r < k; ++r) *out++ = c;
      }
      continue;
    }
    for (size_t x = 0; x < w; ++x) {
      const Tap& t = columnTaps[x];
      uint32_t a = colours[in[t.a]];
      out[x] = t.weight == 0 ? a : Mix(a, colours[in[t.b]], static_cast<uint32_t>(t.weight));
    }
  }
  for (int y = 0; y < height; ++y, row += pitchBytes) {
    const Tap& t = rowTaps[static_cast<size_t>(y)];
    if (changed != nullptr && changed[t.a].empty() && (t.weight == 0 || changed[t.b].empty())) continue;
    if (dirty->bottom < dirty->top) dirty->top = y;
    dirty->bottom = y;
    dirty->left = 0;
    dirty->right = width - 1;
    const uint32_t* a = &wideRows[static_cast<size_t>(t.a) * w];
    if (t.weight == 0) {
      std::memcpy(row, a, w * 4);
      continue;
    }
    const uint32_t* b = &wideRows[static_cast<size_t>(t.b) * w];
    MixRow(a, b, reinterpret_cast<uint32_t*>(row), w, static_cast<uint32_t>(t.weight));
  }
}


void ScaleFrame(const uint8_t* frame, int sourceWidth, int sourceHeight,
                const uint32_t colours[256], int width, int height, int preScale, void* pixels,
                int pitchBytes) {
  Dirty dirty;
  ScaleCore(frame, sourceWidth, sourceHeight, colours, width, height, preScale, pixels, pitchBytes,
            nullptr, &dirty, false);
}

void ScaleFrameTwoPass(const uint8_t* frame, int sourceWidth, int sourceHeight,
                       const uint32_t colours[256], int width, int height, int preScale,
                       void* pixels, int pitchBytes) {
  Dirty dirty;
  ScaleCore(frame, sourceWidth, sourceHeight, colours, width, height, preScale, pixels, pitchBytes,
            nullptr, &dirty, true);
}

}  // namespace platform::window
