// Elevation rasters through GDAL's C interface: the window resolved, read
// a row at a time into floats with GDAL's mask of valid cells, the holes
// made the lowest height or filled in rings from their neighbours, and the
// window streamed on as 16-bit rows.
#include "elevation.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>
#include <unistd.h>

#include "hostio.h"
#include "vgafiles.h"

namespace elevation {

namespace {

using vgafiles::FormatError;

// The largest window read whole: 16384 x 16384 cells (a gigabyte of floats).
constexpr int64_t kMostCells = int64_t{1} << 28;

// Takes exactly four finite numbers with a comma between them. Blanks before a number pass, since
// strtod skips them, but anything after the fourth is refused: "1, 2,3,4" is good, "1,2,3,4 " is
// not.
bool ParseNumbers(const std::string& text, double out[4]) {
  const char* p = text.c_str();
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    errno = 0;
    out[i] = std::strtod(p, &end);
    // An unmoved end means no number was there. A number out of double's range shows only in
    // errno, which is why it is cleared before each call; "inf" and "nan" parse well and are
    // caught by isfinite.
    if (end == p || errno != 0 || !std::isfinite(out[i])) return false;
    p = end;
    if (i < 3) {
      if (*p != ',') return false;
      ++p;
    }
  }
  return *p == '\0';
}

struct CloseDataset {
  void operator()(void* ds) const { GDALClose(static_cast<GDALDatasetH>(ds)); }
};

// GDAL's last error, or a plain reason when it left none.
std::string LastError(const char* otherwise) {
  const char* m = CPLGetLastErrorMsg();
  return m && *m ? std::string(m) : std::string(otherwise);
}

// Fills the cells where `valid` is 0, ring by ring from the valid ones:
// each gets the mean of its already known neighbours (all eight).
void FillFromNeighbours(std::vector<float>& v, std::vector<uint8_t>& valid, int w, int h) {
  // In `valid`, 0 is an unknown cell, 1 a known one and 2 one queued for a ring but without a
  // value yet. `ring` is being filled now, `next` collects the one after it.
  std::vector<size_t> ring, next;
  auto unknownNeighbours = [&](size_t i, std::vector<size_t>& into) {
    const int x = static_cast<int>(i % static_cast<size_t>(w)), y = static_cast<int>(i / static_cast<size_t>(w));
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx, ny = y + dy;
        if ((dx || dy) && nx >= 0 && ny >= 0 && nx < w && ny < h) {
          const size_t j = static_cast<size_t>(ny) * static_cast<size_t>(w) + static_cast<size_t>(nx);
          if (valid[j] == 0) {
            // Marked at once, so that a hole touching several known cells is queued only once.
            valid[j] = 2;  // queued
            into.push_back(j);
          }
        }
      }
  };
  // The first ring is every hole that touches a valid cell. With no valid cell it is empty and
  // nothing gets filled; Read refuses such a window before coming here.
  for (size_t i = 0; i < v.size(); ++i)
    if (valid[i] == 1) unknownNeighbours(i, ring);
  std::vector<float> values;
  while (!ring.empty()) {
    values.assign(ring.size(), 0.0f);
    for (size_t k = 0; k < ring.size(); ++k) {
      const size_t i = ring[k];
      const int x = static_cast<int>(i % static_cast<size_t>(w)), y = static_cast<int>(i / static_cast<size_t>(w));
      double sum = 0;
      int n = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const size_t j = static_cast<size_t>(ny) * static_cast<size_t>(w) + static_cast<size_t>(nx);
          // Cells of the same ring are still 2 and don't count, so the result does not depend on
          // the order within the ring. In a single row 10, hole, hole, 40, the holes become 10 and
          // 40.
          if (valid[j] == 1) {
            sum += v[j];
            ++n;
          }
        }
      values[k] = static_cast<float>(sum / std::max(n, 1));
    }
    // Values and marks are stored only after the whole ring is computed; doing it earlier would
    // let a cell feed its neighbours in the same ring.
    for (size_t k = 0; k < ring.size(); ++k) v[ring[k]] = values[k];
    for (size_t i : ring) valid[i] = 1;
    next.clear();
    for (size_t i : ring) unknownNeighbours(i, next);
    ring.swap(next);
  }
}

}  // namespace

WindowRequest ParseWindow(const std::string& text) {
  WindowRequest r;
  std::string numbers = text;
  r.kind = WindowRequest::Kind::kPixels;
  if (numbers.rfind("map:", 0) == 0) {
    r.kind = WindowRequest::Kind::kMap;
    numbers = numbers.substr(4);
  }
  double v[4];
  if (!ParseNumbers(numbers, v)) {
    throw FormatError("--window takes X,Y,W,H (in the map's pixels) or map:X,Y,W,H (in its own coordinates), not " +
                      hostio::Printable(text));
  }
  // Only the size is checked here. The position can be judged only against a map, which Resolve
  // does.
  if (v[2] <= 0 || v[3] <= 0) throw FormatError("--window: the width and height must be above 0");
  r.x = v[0];
  r.y = v[1];
  r.w = v[2];
  r.h = v[3];
  return r;
}

namespace {

// A window's number as a whole pixel count, held within a range that no
// map reaches, so that the check against the map refuses what lies outside.
int Whole(double v) { return static_cast<int>(std::lround(std::clamp(v, -1e9, 1e9))); }

// True when rows and columns run along the map's axes: elements 2 and 4 are the rotation terms.
// Steps of zero are refused as well, because PixelAspect and Resolve divide by them.
bool Upright(const Georef* geo) {
  return geo && geo->transform[2] == 0 && geo->transform[4] == 0 && geo->transform[1] != 0 && geo->transform[5] != 0;
}

}  // namespace

// The width of a pixel over its height on the ground; 1 when there are no usable coordinates to
// tell it from.
double PixelAspect(const Georef* geo, int height) {
  if (!Upright(geo)) return 1;
  double aspect = std::abs(geo->transform[1] / geo->transform[5]);
  if (geo->geographic) {
    // A degree of longitude shrinks with the cosine of the latitude, taken here at the map's
    // middle row. From 61 degrees down in steps of -0.001 over 2000 rows, that is 60 degrees, and
    // a cell square in degrees is half as wide as high. The floor of 0.01 keeps the result above
    // zero at the poles, since Resolve divides by it.
    const double latitude = geo->transform[3] + geo->transform[5] * height / 2.0;
    aspect *= std::max(0.01, std::cos(latitude * std::numbers::pi / 180));
  }
  return aspect;
}

// The whole map and the centred window lie inside the map by the way they are made and return
// early; the two kinds the user names go on to the check at the end.
PixelWindow Resolve(const WindowRequest& r, int width, int height, const Georef* geo, double shape) {
  using Kind = WindowRequest::Kind;
  PixelWindow w{0, 0, width, height};
  const bool upright = Upright(geo);
  switch (r.kind) {
    case Kind::kWhole:
      return w;
    case Kind::kCentred: {
      // `shape` is meant on the ground, so narrow pixels need more columns: a shape of 1.6 with an
      // aspect of 0.5 gives 3.2.
      const double pixelShape = shape / PixelAspect(geo, height);  // the window's width over height in pixels
      // The side that is too long is cut and the other kept whole. A 1000 x 500 map with a pixel
      // shape of 1.6 keeps 500 rows and 800 columns, starting at column 100.
      if (width > pixelShape * height) {
        w.w = std::clamp(static_cast<int>(std::lround(height * pixelShape)), 1, width);
      } else {
        w.h = std::clamp(static_cast<int>(std::lround(width / pixelShape)), 1, height);
      }
      w.x = (width - w.w) / 2;
      w.y = (height - w.h) / 2;
      return w;
    }
    case Kind::kPixels:
      // The corner goes down to the pixel that holds it, the size to the nearest whole number: X
      // 10.7 and W 20.4 give column 10 and 20 columns.
      w = {Whole(std::floor(r.x)), Whole(std::floor(r.y)), Whole(r.w), Whole(r.h)};
      break;
    case Kind::kMap: {
      if (!geo) throw FormatError("--window=map:... needs a map with coordinates; this one has none (give pixels)");
      if (!upright) throw FormatError("--window=map:... needs a map whose rows run east to west (give pixels)");
      const auto& t = geo->transform;
      // The transform run backwards, from map coordinates to pixels. With the origin at 5000 and a
      // step of -10, a Y of 4800 is row 20, so on a map with north at the top Y names the window's
      // upper edge.
      const double px = (r.x - t[0]) / t[1], py = (r.y - t[3]) / t[5];
      const double pw = r.w / std::abs(t[1]), ph = r.h / std::abs(t[5]);
      // Rows that run west from the origin put the window's west edge last.
      w = {Whole(t[1] > 0 ? px : px - pw), Whole(py), Whole(pw), Whole(ph)};
      break;
    }
  }
  if (w.w < 2 || w.h < 2 || w.x < 0 || w.y < 0 || w.x > width - w.w || w.y > height - w.h) {
    // Whole's limit of 1e9 also keeps the sums below within int.
    char why[160];
    std::snprintf(why, sizeof why, "--window: columns %d to %d, rows %d to %d are not inside the %d x %d map",
                  w.x, w.x + w.w - 1, w.y, w.y + w.h - 1, width, height);
    throw FormatError(why);
  }
  return w;
}

namespace {

// The first bytes of a regular file (never blocking on a FIFO or a
// device); empty when it cannot be read, with errno set.
std::vector<unsigned char> Head(const std::filesystem::path& path, size_t count) {
  const int fd = hostio::OpenData(path.string());
  if (fd < 0) return {};
  std::vector<unsigned char> bytes(count);
  size_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, bytes.data() + got, count - got);
    // One read may bring less than asked, hence the loop. A file shorter than `count` gives fewer
    // bytes, so callers check the size before looking at them.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

}  // namespace

bool IsPng(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The name alone is enough, so a missing or damaged .png counts as a PNG too. Other names are
  // judged by the eight signature bytes.
  if (ext == ".png") return true;
  const std::vector<unsigned char> sig = Head(path, 8);
  return sig.size() == 8 && std::memcmp(sig.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
}

std::optional<std::array<int, 2>> PngSize(const std::filesystem::path& path) {
  const std::vector<unsigned char> head = Head(path, 24);
  // The 24 bytes are the signature (8), the first chunk's length (4), its name IHDR (4), then
  // width and height (4 each).
  if (head.size() != 24 || std::memcmp(head.data(), "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(&head[12], "IHDR", 4) != 0) {
    return std::nullopt;
  }
  auto big = [&](size_t at) {
    // PNG numbers have their high byte first: 00 00 04 00 is 1024. The casts come before the
    // shifts because a byte of 0x80 or more, shifted by 24 as an int, would not fit.
    return static_cast<uint32_t>(head[at]) << 24 | static_cast<uint32_t>(head[at + 1]) << 16 |
           static_cast<uint32_t>(head[at + 2]) << 8 | head[at + 3];
  };
  const uint32_t w = big(16), h = big(20);
  if (w == 0 || h == 0 || w > 65535 || h > 65535) return std::nullopt;
  return std::array<int, 2>{static_cast<int>(w), static_cast<int>(h)};
}

// The window is held whole in memory, because the lowest height and the filled holes must be known
// before the first row can go out. Every refusal made here comes before sink.Begin, so a map that
// is turned down leaves the sink untouched.
Taken Read(const std::filesystem::path& path, const WindowRequest& request, bool fill, double shape,
           pngio::RowSink& sink) {
  const std::string name = hostio::Printable(path.string());
  GDALAllRegister();
  // Keeps GDAL from printing its errors, while LastError can still fetch them. `pop` is declared
  // before the dataset and so destroyed after it: closing is quiet too, also when an exception
  // leaves.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  struct PopHandler {
    ~PopHandler() { CPLPopErrorHandler(); }
  } pop;
  // A regular file only, as for every file read: GDAL would block on a
  // FIFO.
  const int fd = hostio::OpenData(path.string());
  if (fd < 0) throw FormatError(name + ": cannot open: " + hostio::DataError(errno));
  ::close(fd);
  // Clears any older message, which LastError would otherwise report as the reason for this file.
  CPLErrorReset();
  std::unique_ptr<void, CloseDataset> ds(GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (!ds) throw FormatError(name + ": neither a PNG nor a raster GDAL reads (" + LastError("unknown format") + ")");
  GDALDatasetH d = ds.get();
  const int bands = GDALGetRasterCount(d);
  if (bands != 1) {
    throw FormatError(name + ": " + std::to_string(bands) + " bands; a height map has one (a grey picture or an elevation grid)");
  }
  Taken taken;
  taken.mapWidth = GDALGetRasterXSize(d);
  taken.mapHeight = GDALGetRasterYSize(d);
  if (taken.mapWidth < 2 || taken.mapHeight < 2) throw FormatError(name + ": too small to make a scene of");
  Georef geo;
  // Without a transform taken.geo stays empty: Resolve then gets null, takes the pixels as square
  // and refuses map: windows.
  if (GDALGetGeoTransform(d, geo.transform.data()) == CE_None) {
    if (OGRSpatialReferenceH srs = GDALGetSpatialRef(d)) geo.geographic = OSRIsGeographic(srs) != 0;
    taken.geo = geo;
  }
  try {
    taken.window = Resolve(request, taken.mapWidth, taken.mapHeight, taken.geo ? &*taken.geo : nullptr, shape);
  } catch (const FormatError& e) {
    throw FormatError(name + ": " + e.what());
  }
  const PixelWindow& w = taken.window;
  // Widened before multiplying, since the product of two int sides can pass int's range: 65536 x
  // 65536 is 2^32.
  if (static_cast<int64_t>(w.w) * w.h > kMostCells) {
    throw FormatError(name + ": the window is too large (at most 268 million cells, as 16384 x 16384; name a smaller --window)");
  }

  GDALRasterBandH band = GDALGetRasterBand(d, 1);
  GDALRasterBandH mask = GDALGetMaskBand(band);
  const size_t cells = static_cast<size_t>(w.w) * static_cast<size_t>(w.h);
  std::vector<float> v(cells);
  std::vector<uint8_t> valid(cells);
  std::vector<double> row(static_cast<size_t>(w.w));
  for (int y = 0; y < w.h; ++y) {
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(w.w);
    if (GDALRasterIO(band, GF_Read, w.x, w.y + y, w.w, 1, row.data(), w.w, 1, GDT_Float64, 0, 0) != CE_None ||
        GDALRasterIO(mask, GF_Read, w.x, w.y + y, w.w, 1, valid.data() + at, w.w, 1, GDT_Byte, 0, 0) != CE_None) {
      throw FormatError(name + ": cannot read row " + std::to_string(w.y + y) + " (" + LastError("read error") + ")");
    }
    for (int x = 0; x < w.w; ++x) {
      const size_t i = at + static_cast<size_t>(x);
      const double value = row[static_cast<size_t>(x)];
      // The mask's non-zero values become exactly 1, the only value FillFromNeighbours takes as
      // known. NaN, infinities and magnitudes from 1e30 up are holes whatever the mask says, which
      // also keeps the cast to float in range.
      valid[i] = valid[i] != 0 && std::isfinite(value) && std::abs(value) < 1e30 ? 1 : 0;
      v[i] = valid[i] ? static_cast<float>(value) : 0.0f;
    }
  }
  double lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest();
  for (size_t i = 0; i < cells; ++i) {
    if (valid[i]) {
      // Taken from the stored floats, not the doubles read, so that the lowest cell comes out as
      // exactly 0.
      lo = std::min<double>(lo, v[i]);
      hi = std::max<double>(hi, v[i]);
    } else {
      ++taken.noData;
    }
  }
  if (static_cast<size_t>(taken.noData) == cells) throw FormatError(name + ": no cell of the window holds a height (all no-data)");
  if (taken.noData > 0) {
    taken.filled = fill;
    if (fill) {
      FillFromNeighbours(v, valid, w.w, w.h);
    } else {
      // Holes become `lo` here, and filled ones are means of known heights, so the range found
      // above still covers every cell.
      for (size_t i = 0; i < cells; ++i)
        if (!valid[i]) v[i] = static_cast<float>(lo);
    }
  }

  // Integers that fit keep their steps; anything else is spread over
  // the sixteen bits.
  const GDALDataType type = GDALGetRasterDataType(band);
  const bool integers = GDALDataTypeIsInteger(type) && !GDALDataTypeIsComplex(type);
  const double span = hi - lo;
  // Integers from 200 to 1700 become 0 to 1500, one step each. Floats from 0 to 100 are multiplied
  // by 655.35 and end at 65535, as are integers spanning more than 65535 by their own factor. A
  // flat map takes 1, avoiding a division by zero, and gives all zeros.
  const double toRow = integers && span <= 65535 ? 1.0 : span > 0 ? 65535.0 / span : 1.0;
  int hasScale = 0, hasOffset = 0;
  double scale = GDALGetRasterScale(band, &hasScale), offset = GDALGetRasterOffset(band, &hasOffset);
  if (!hasScale || scale == 0) scale = 1;
  if (!hasOffset) offset = 0;
  // A height in units is the row's value times unitScale plus unitOffset. For stored values from
  // 200 to 1700 with a scale of 0.1 and no offset these are 0.1 and 20, so a row value of 1500
  // means 170.
  taken.unitScale = scale / toRow;
  taken.unitOffset = lo * scale + offset;
  const char* unit = GDALGetRasterUnitType(band);
  taken.unit = unit && *unit ? unit : "m";

  sink.Begin(w.w, w.h);
  // One buffer serves all the rows, so the sink must be done with the values when Row returns.
  std::vector<uint16_t> out(static_cast<size_t>(w.w));
  for (int y = 0; y < w.h; ++y) {
    for (int x = 0; x < w.w; ++x) {
      const double u = (v[static_cast<size_t>(y) * static_cast<size_t>(w.w) + static_cast<size_t>(x)] - lo) * toRow;
      out[static_cast<size_t>(x)] = static_cast<uint16_t>(std::clamp(std::lround(u), 0L, 65535L));
    }
    sink.Row(y, out.data());
  }
  return taken;
}

// The window can be resolved only now that the picture's size is known. Row relies on it, so Begin
// must come first; the inner sink is told only the window's size.
void WindowSink::Begin(int width, int height) {
  width_ = width;
  height_ = height;
  window_ = resolve_(width, height);
  inner_.Begin(window_.w, window_.h);
}

void WindowSink::Row(int y, const uint16_t* values) {
  // Rows above and below the window are dropped, the others renumbered so that the inner sink
  // starts at row 0.
  if (y < window_.y || y >= window_.y + window_.h) return;
  // Only the start of the row moves; the inner sink stops after the width it was given. With 3
  // channels, a window at column 10 skips 30 values.
  inner_.Row(y - window_.y, values + static_cast<size_t>(window_.x) * static_cast<size_t>(channels_));
}

}  // namespace elevation
