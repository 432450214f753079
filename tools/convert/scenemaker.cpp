// vgaconv scene's work: both pictures (the window of them taken) streamed
// onto a wrapping grid, the heights mapped and fitted to the slope rule, the
// colours made or taken and quantised, and the water laid into the cycled
// entries.
#include "scenemaker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <libimagequant.h>

#include "hostio.h"
#include "jpegio.h"
#include "pngio.h"
#include "readers.h"
#include "seam.h"
#include "slopefit.h"

namespace scene {

namespace {

using vgafiles::FormatError;

// Weights of the source samples that make each of n outputs from s inputs:
// the average over the output's share of the source when shrinking, a
// linear blend of the two nearest samples when enlarging.
using Taps = std::vector<std::vector<std::pair<int, float>>>;

Taps MakeTaps(int s, int n) {
  Taps taps(static_cast<size_t>(n));
  const double scale = static_cast<double>(s) / n;
  for (int i = 0; i < n; ++i) {
    auto& t = taps[static_cast<size_t>(i)];
    if (scale >= 1) {
      const double a = i * scale, b = (i + 1) * scale;
      for (int j = static_cast<int>(a); j < s && j < b; ++j) {
        const double w = std::min<double>(b, j + 1) - std::max<double>(a, j);
        if (w > 0) t.emplace_back(j, static_cast<float>(w / scale));
      }
    } else {
      const double c = (i + 0.5) * scale - 0.5;
      const int j0 = static_cast<int>(std::floor(c));
      const float f = static_cast<float>(c - j0);
      t.emplace_back(std::clamp(j0, 0, s - 1), 1 - f);
      t.emplace_back(std::clamp(j0 + 1, 0, s - 1), f);
    }
  }
  return taps;
}

// Resamples a streamed picture onto a gridW x gridH grid, one source row
// at a time: each row is first resampled across, then added into the grid
// rows it contributes to.
class GridSink : public pngio::RowSink {
 public:
  GridSink(int channels, int gridW, int gridH) : channels_(channels), gridW_(gridW), gridH_(gridH) {}
  void Begin(int width, int height) override {
    values_ = static_cast<size_t>(width) * static_cast<size_t>(channels_);
    across_ = MakeTaps(width, gridW_);
    const Taps down = MakeTaps(height, gridH_);
    into_.assign(static_cast<size_t>(height), {});
    for (int i = 0; i < gridH_; ++i)
      for (const auto& [j, w] : down[static_cast<size_t>(i)]) into_[static_cast<size_t>(j)].emplace_back(i, w);
    grid_.assign(static_cast<size_t>(gridW_) * gridH_ * channels_, 0.0f);
    row_.assign(static_cast<size_t>(gridW_) * channels_, 0.0f);
  }
  void Row(int y, const uint16_t* values) override {
    for (size_t k = 0; k < values_ && widened_; ++k) widened_ = values[k] % 257 == 0;
    const auto& targets = into_[static_cast<size_t>(y)];
    if (targets.empty()) return;
    for (int i = 0; i < gridW_; ++i) {
      for (int c = 0; c < channels_; ++c) {
        float sum = 0;
        for (const auto& [j, w] : across_[static_cast<size_t>(i)]) sum += w * values[static_cast<size_t>(j) * channels_ + c];
        row_[static_cast<size_t>(i) * channels_ + c] = sum;
      }
    }
    for (const auto& [i, w] : targets) {
      float* out = &grid_[static_cast<size_t>(i) * gridW_ * channels_];
      for (size_t k = 0; k < row_.size(); ++k) out[k] += w * row_[k];
    }
  }
  const std::vector<float>& grid() const { return grid_; }

  // One level of the source's values: 257 when every value is an 8-bit
  // one widened (v * 257), else 1.
  float Level() const { return widened_ ? 257.0f : 1.0f; }

 private:
  bool widened_ = true;
  size_t values_ = 0;  // in a source row
  int channels_;
  int gridW_;
  int gridH_;
  Taps across_;
  std::vector<std::vector<std::pair<int, float>>> into_;  // per source row: (grid row, weight)
  std::vector<float> grid_;
  std::vector<float> row_;
};

// Where (x, y) is in a width x height image that wraps both ways, for x and
// y at most one image outside it.
struct Wrap {
  int width;
  int height;
  size_t operator()(int x, int y) const {
    return static_cast<size_t>((y + height) % height) * static_cast<size_t>(width) + static_cast<size_t>((x + width) % width);
  }
};

struct Colour {
  float r, g, b;
};

Colour Mix(Colour a, Colour b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Ground coloured from its height and the light on its slope: beach, grass,
// forest, rock and snow, lit from the left and a little from the front.
Colour GroundColour(const std::vector<int>& h, const Wrap& at, int x, int y) {
  struct Stop {
    int level;
    Colour c;
  };
  static constexpr Stop kStops[] = {{0, {196, 182, 132}},  {12, {170, 160, 100}}, {40, {92, 132, 64}},
                                    {110, {52, 92, 48}},   {170, {120, 112, 100}}, {215, {150, 146, 140}},
                                    {235, {236, 238, 244}}, {255, {250, 250, 255}}};
  const int v = h[at(x, y)];
  Colour c = kStops[0].c;
  for (size_t i = 0; i + 1 < std::size(kStops); ++i) {
    if (v >= kStops[i].level && v <= kStops[i + 1].level) {
      c = Mix(kStops[i].c, kStops[i + 1].c,
              static_cast<float>(v - kStops[i].level) / static_cast<float>(kStops[i + 1].level - kStops[i].level));
      break;
    }
  }
  const int light = 2 * (h[at(x + 1, y)] - h[at(x - 1, y)]) + (h[at(x, y - 1)] - h[at(x, y + 1)]);
  const float shade = std::clamp(1.0f + static_cast<float>(light) / 48.0f, 0.45f, 1.35f);
  return {std::min(255.0f, c.r * shade), std::min(255.0f, c.g * shade), std::min(255.0f, c.b * shade)};
}

uint8_t Six(float v) { return static_cast<uint8_t>(std::clamp(static_cast<int>(v / 255.0f * 63.0f + 0.5f), 0, 63)); }

struct LiqAttr {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
};

// The ground's colours (water pixels left out) to kGroundColours palette
// entries from kFirstGround on, dithered; returns the index of each pixel
// (0 for water) and fills the 6-bit table.
std::vector<uint8_t> Quantise(const std::vector<uint8_t>& rgba, int width, int height, vgafiles::ColourTable& six) {
  // Debian builds the quantiser with OpenMP. On 64000 pixels its threads
  // only add their start-up and, on a busy machine, their spinning (a
  // second instead of a tenth); one thread does it. The call is looked up
  // at run time, as the OpenMP library comes in with the quantiser's.
  if (auto* setThreads = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) setThreads(1);
  const size_t n = rgba.size() / 4;
  std::vector<uint8_t> out(n, 0);
  std::unique_ptr<liq_attr, LiqAttr> attr(liq_attr_create());
  if (!attr) throw FormatError("cannot start the colour quantiser");
  // One more than the ground gets: the water, left transparent, takes one.
  liq_set_max_colors(attr.get(), kGroundColours + 1);
  liq_set_min_posterization(attr.get(), 2);  // the palette holds 6-bit components
  std::unique_ptr<liq_image, LiqAttr> image(liq_image_create_rgba(attr.get(), rgba.data(), width, height, 0));
  if (!image) throw FormatError("cannot hand the colours to the quantiser");
  liq_result* raw = nullptr;
  if (liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK) throw FormatError("colour quantisation failed");
  std::unique_ptr<liq_result, LiqAttr> result(raw);
  // Half strength: the renderer stretches each picture row down its strip,
  // so a full error diffusion shows as streaks; half keeps smooth slopes
  // from banding without them.
  liq_set_dithering_level(result.get(), 0.5f);
  std::vector<uint8_t> remapped(n);
  if (liq_write_remapped_image(result.get(), image.get(), remapped.data(), remapped.size()) != LIQ_OK) {
    throw FormatError("colour remapping failed");
  }
  const liq_palette* pal = liq_get_palette(result.get());
  std::array<int, 256> entryOf{};
  entryOf.fill(-1);
  int next = kFirstGround;
  for (unsigned i = 0; i < pal->count; ++i) {
    const liq_color& c = pal->entries[i];
    if (c.a < 128 || next >= kFirstGround + kGroundColours) continue;
    six[static_cast<size_t>(next)] = {Six(c.r), Six(c.g), Six(c.b)};
    entryOf[i] = next++;
  }
  for (size_t i = 0; i < out.size(); ++i) {
    if (rgba[i * 4 + 3] == 0) continue;
    int e = entryOf[remapped[i]];
    if (e < 0) {
      // Dithered onto the water's entry: the nearest ground colour instead.
      long best = -1;
      for (int k = kFirstGround; k < next; ++k) {
        const vgafiles::Rgb& q = six[static_cast<size_t>(k)];
        const long dr = rgba[i * 4] / 4 - q.r, dg = rgba[i * 4 + 1] / 4 - q.g, db = rgba[i * 4 + 2] / 4 - q.b;
        const long d = dr * dr + dg * dg + db * db;
        if (best < 0 || d < best) {
          best = d;
          e = k;
        }
      }
    }
    out[i] = static_cast<uint8_t>(e < 0 ? kFirstGround : e);
  }
  return out;
}

}  // namespace

SceneNames NamesOf(int n) {
  static constexpr SceneNames kNames[] = {{"hflandbm.pcx", "hflandc2.pcx"}, {"hflandbm.pcx", "hflandc3.pcx"},
                                          {"hflandbm.pcx", "hflandc4.pcx"}, {"hfbase.pcx", "hfbasec2.pcx"},
                                          {"hfbump1.pcx", "hfcolr1.pcx"},   {"hflandbm.pcx", "hfsprite.pcx"}};
  return kNames[std::clamp(n, 1, 6) - 1];
}

namespace {

// Whether the file starts as a JPEG does.
bool IsJpegFile(const std::filesystem::path& path) {
  uint8_t head[3] = {};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return jpegio::IsJpeg(std::span<const uint8_t>(head, n));
}

}  // namespace

Result Make(const std::filesystem::path& heightMap, const std::optional<std::filesystem::path>& colourPicture,
            const Options& options) {
  const Size& size = options.size;
  // Each fold's cut keeps its fade clear of the band's ends.
  constexpr int kLeastBand = 2 * seam::kFade + 2;
  if (size.width < 1 || size.height < 1 || size.blendX < kLeastBand || size.blendY < kLeastBand) {
    throw FormatError("no scene of that size");
  }
  const int gridW = size.width + size.blendX, gridH = size.height + size.blendY;
  const size_t cells = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
  const Wrap at{size.width, size.height};
  Result result;
  Taken& taken = result.taken;
  const double shape = static_cast<double>(gridW) / gridH;
  GridSink heightGrid(1, gridW, gridH);
  if (elevation::IsPng(heightMap) || IsJpegFile(heightMap)) {
    // A picture (PNG, or a grey JPEG) streams through its own reader, its
    // values grey levels rather than metres; a PNG's window is settled from
    // its header first, so that a bad one stops before any reading, a
    // JPEG's once its size is known.
    taken.png = true;
    taken.map.unit = "";
    if (const auto size = elevation::PngSize(heightMap)) {
      try {
        taken.map.window = elevation::Resolve(options.window, (*size)[0], (*size)[1], nullptr, shape);
      } catch (const FormatError& e) {
        throw FormatError(hostio::Printable(heightMap.string()) + ": " + e.what());
      }
    }
    elevation::WindowSink window(heightGrid, 1, [&](int w, int h) {
      taken.map.mapWidth = w;
      taken.map.mapHeight = h;
      if (taken.map.window.w <= 0) {
        try {
          taken.map.window = elevation::Resolve(options.window, w, h, nullptr, shape);
        } catch (const FormatError& e) {
          throw FormatError(hostio::Printable(heightMap.string()) + ": " + e.what());
        }
      }
      return taken.map.window.w > 0 ? taken.map.window : elevation::PixelWindow{0, 0, w, h};
    });
    readers::StreamRows(heightMap, 1, window);
    taken.map.window = window.window();
  } else {
    taken.map = elevation::Read(heightMap, options.window, options.fillNoData, shape, heightGrid);
  }
  const elevation::PixelWindow& win = taken.map.window;
  taken.stretchX = static_cast<double>(win.w) / win.h *
                   elevation::PixelAspect(taken.map.geo ? &*taken.map.geo : nullptr, taken.map.mapHeight) / shape;

  const seam::Layout layout{gridW, gridH, size.blendX, size.blendY};
  const seam::Cuts cuts = seam::Find(heightGrid.grid(), layout);
  const std::vector<float> raw = seam::Fold(heightGrid.grid(), 1, layout, cuts);
  std::vector<float> picture;
  const bool hasColours = colourPicture.has_value();
  if (colourPicture) {
    // The same share of the colour picture as of the height map.
    GridSink colourGrid(3, gridW, gridH);
    elevation::WindowSink window(colourGrid, 3, [&](int w, int h) {
      const auto& m = taken.map;
      auto part = [](int at, int of, int to) {
        return static_cast<int>(std::lround(static_cast<double>(at) * to / std::max(of, 1)));
      };
      elevation::PixelWindow c;
      c.x = std::clamp(part(win.x, m.mapWidth, w), 0, w - 1);
      c.y = std::clamp(part(win.y, m.mapHeight, h), 0, h - 1);
      c.w = std::clamp(part(win.w, m.mapWidth, w), 1, w - c.x);
      c.h = std::clamp(part(win.h, m.mapHeight, h), 1, h - c.y);
      return c;
    });
    readers::StreamRows(*colourPicture, 3, window);
    picture = seam::Fold(colourGrid.grid(), 3, layout, cuts);
  }

  // Heights onto 0..255, then fitted to what terrain draws: by default the
  // nearest column that keeps the slope rule, else (as the generated
  // scenes are made) lowered, blurred a little across to smooth the cut
  // columns and lowered again. The lowest level, the water, stays where it
  // was, and only there.
  const auto [lo, hi] = std::minmax_element(raw.begin(), raw.end());
  const float span = *hi - *lo;
  taken.lowest = *lo * taken.map.unitScale + taken.map.unitOffset;
  taken.highest = *hi * taken.map.unitScale + taken.map.unitOffset;
  taken.perLevel = (taken.highest - taken.lowest) / 255.0;
  // A map whose heights differ by less than one of its own levels (a
  // constant one, with the resampling's rounding) is flat: one level, the
  // source's own share of the range, and water only when that is the
  // lowest value itself.
  const bool flat = span < heightGrid.Level();
  const float middle = (*lo + *hi) / 2;
  const int flatLevel = middle < 0.5f ? 0 : std::clamp(static_cast<int>(middle / 65535.0f * 255.0f + 0.5f), 1, 255);
  std::vector<int> h(cells);
  for (size_t i = 0; i < h.size(); ++i) {
    h[i] = flat ? flatLevel : static_cast<int>((raw[i] - *lo) / span * 255.0f + 0.5f);
  }
  const std::vector<int> mapped = h;
  // Each column is fitted on its own; a light blur across between two
  // rounds keeps neighbouring columns from parting into streaks.
  auto fit = [&] {
    options.lowerOnly ? slopefit::LowerImage(h, size.width, kSteepestDrop) : slopefit::FitImage(h, size.width, kSteepestDrop);
  };
  fit();
  std::vector<int> blurred(h.size());
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      const int sum = h[at(x - 1, y)] + h[at(x, y)] + h[at(x + 1, y)];
      blurred[at(x, y)] = mapped[at(x, y)] == 0 ? 0 : std::max(1, sum / 3);
    }
  h = blurred;
  fit();

  Softening& soft = result.softening;
  soft.flat = flat;
  long lowered = 0, raised = 0, ground = 0, water = 0;
  double loweredBy = 0, squares = 0;
  for (size_t i = 0; i < h.size(); ++i) {
    if (h[i] == 0) ++water;
    if (mapped[i] == 0) continue;
    ++ground;
    const int d = mapped[i] - h[i];
    squares += static_cast<double>(d) * d;
    soft.mostChanged = std::max(soft.mostChanged, std::abs(d));
    if (d < 0) ++raised;
    if (d > 0) {
      ++lowered;
      loweredBy += d;
      soft.mostLowered = std::max(soft.mostLowered, d);
    }
  }
  soft.loweredShare = ground ? 100.0 * static_cast<double>(lowered) / static_cast<double>(ground) : 0;
  soft.raisedShare = ground ? 100.0 * static_cast<double>(raised) / static_cast<double>(ground) : 0;
  soft.rmsChange = ground ? std::sqrt(squares / static_cast<double>(ground)) : 0;
  soft.meanLowered = lowered ? loweredBy / static_cast<double>(lowered) : 0;
  soft.highest = *std::max_element(h.begin(), h.end());
  soft.waterShare = 100.0 * static_cast<double>(water) / static_cast<double>(cells);

  // The height image, with a grey palette.
  vgafiles::Picture& heights = result.heights;
  heights.width = size.width;
  heights.height = size.height;
  heights.pixels.resize(cells);
  for (size_t i = 0; i < h.size(); ++i) heights.pixels[i] = static_cast<uint8_t>(h[i]);
  for (int i = 0; i < 256; ++i) {
    const uint8_t g = vgafiles::Widen(static_cast<uint8_t>(i >> 2));
    heights.palette[static_cast<size_t>(i)] = {g, g, g};
  }

  // The ground's colours, from the picture or from the heights.
  std::vector<uint8_t> rgba(cells * 4, 0);
  Colour waterSum{0, 0, 0};
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const size_t i = at(x, y);
      Colour c = hasColours ? Colour{picture[i * 3], picture[i * 3 + 1], picture[i * 3 + 2]} : GroundColour(h, at, x, y);
      if (h[i] == 0) {
        waterSum = {waterSum.r + c.r, waterSum.g + c.g, waterSum.b + c.b};
        continue;  // left transparent: water has its own entries
      }
      rgba[i * 4] = static_cast<uint8_t>(std::clamp(c.r + 0.5f, 0.0f, 255.0f));
      rgba[i * 4 + 1] = static_cast<uint8_t>(std::clamp(c.g + 0.5f, 0.0f, 255.0f));
      rgba[i * 4 + 2] = static_cast<uint8_t>(std::clamp(c.b + 0.5f, 0.0f, 255.0f));
      rgba[i * 4 + 3] = 255;
    }
  }
  vgafiles::ColourTable six{};
  for (int i = 1; i <= 4; ++i) six[static_cast<size_t>(i)] = {static_cast<uint8_t>(12 * i), static_cast<uint8_t>(12 * i), static_cast<uint8_t>(12 * i)};
  six[255] = {63, 63, 63};
  std::vector<uint8_t> px =
      static_cast<size_t>(water) < cells ? Quantise(rgba, size.width, size.height, six) : std::vector<uint8_t>(cells, 0);

  // The water ramp: a swell through the water's own colour (from the
  // picture, else a sea blue), darker, lighter and back.
  Colour sea{40, 96, 160};
  if (hasColours && water > 0) {
    const float n = static_cast<float>(water);
    sea = {waterSum.r / n, waterSum.g / n, waterSum.b / n};
  }
  for (int k = 0; k < kWaterSteps; ++k) {
    const float t = std::abs(static_cast<float>(k) - 7.0f) / 7.0f;  // 1 at both ends, 0 in the middle
    const Colour dark{sea.r * 0.6f, sea.g * 0.6f, sea.b * 0.6f};
    const Colour light{std::min(255.0f, sea.r * 1.25f + 20), std::min(255.0f, sea.g * 1.25f + 20), std::min(255.0f, sea.b * 1.25f + 20)};
    const Colour c = Mix(light, dark, t);
    six[static_cast<size_t>(kWater + k)] = {Six(c.r), Six(c.g), Six(c.b)};
  }
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const size_t i = at(x, y);
      if (h[i] != 0) continue;
      // Diagonal bands, whole rounds of the ramp across the picture both
      // ways, so that they meet across the wrap and cycling rolls them.
      const int phase = (x * 2 * kWaterSteps / size.width + y * 3 * kWaterSteps / size.height) % kWaterSteps;
      px[i] = static_cast<uint8_t>(kWater + phase);
    }
  }
  vgafiles::Picture& colours = result.colours;
  colours.width = size.width;
  colours.height = size.height;
  colours.pixels = std::move(px);
  colours.palette = vgafiles::Widen(six);
  return result;
}

}  // namespace scene
