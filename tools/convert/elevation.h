// Elevation data for vgaconv scene: the part of a map to take (a window of
// the scene's shape in the middle, the whole map, or one the user names in
// pixels or in the map's own coordinates), and rasters read through GDAL
// (GeoTIFF, SRTM .hgt, ESRI ASCII grids, any single-band raster it opens)
// with their no-data cells made water or filled from their neighbours.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "pngio.h"

namespace elevation {

// What the user asked for.
struct WindowRequest {
  enum class Kind { kCentred, kWhole, kPixels, kMap };
  Kind kind = Kind::kCentred;
  double x = 0, y = 0, w = 0, h = 0;  // kPixels, kMap: the top left corner and the size
};

// "X,Y,W,H" in the map's pixels, or "map:X,Y,W,H" in its own coordinates
// (X, Y its top left corner, W and H its extent in map units). Throws
// vgafiles::FormatError with a one-line reason.
WindowRequest ParseWindow(const std::string& text);

struct PixelWindow {
  int x = 0, y = 0, w = 0, h = 0;
};

// The map's place on the ground: GDAL's affine transform from pixel to
// map coordinates, and whether those are degrees of longitude and latitude.
struct Georef {
  std::array<double, 6> transform{};
  bool geographic = false;
};

// The width over the height of one pixel on the ground: from the
// georeference when it has one (degrees of longitude narrowed by the
// latitude of the map's middle), else 1.
double PixelAspect(const Georef* geo, int height);

// The window in pixels of a width x height map. A centred window has the
// given shape (width over height) on the ground: the pixels' own shape is
// taken from the georeference (degrees of longitude narrowed by the
// latitude). Throws FormatError for a window outside the map, or one in map
// coordinates for a map without them.
PixelWindow Resolve(const WindowRequest& request, int width, int height, const Georef* geo, double shape);

// What was read.
struct Taken {
  int mapWidth = 0, mapHeight = 0;
  PixelWindow window;
  std::optional<Georef> geo;
  std::string unit;        // of the map's values: "m" when it names none
  double unitScale = 1;    // a row value v (0..65535) is v * unitScale + unitOffset units
  double unitOffset = 0;
  int64_t noData = 0;      // cells of the window without a height
  bool filled = false;     // they were filled from their neighbours (else made the lowest)
};

// True for a file that starts with the PNG signature or is named .png.
bool IsPng(const std::filesystem::path& path);

// A PNG's width and height from its header, if it has a readable one.
std::optional<std::array<int, 2>> PngSize(const std::filesystem::path& path);

// Reads the first band of a raster through GDAL: the window, its no-data
// cells made the lowest height (or, with `fill`, filled from their
// neighbours), handed to `sink` as 16-bit rows (the window's lowest height
// 0, its integers kept as they are where they fit, else its span stretched
// over 0..65535). Throws FormatError with a one-line reason naming the file.
Taken Read(const std::filesystem::path& path, const WindowRequest& request, bool fill, double shape,
           pngio::RowSink& sink);

// Passes on to `inner` only a window of the rows it is given: `resolve`
// turns the picture's size into the window when Begin comes.
class WindowSink : public pngio::RowSink {
 public:
  WindowSink(pngio::RowSink& inner, int channels, std::function<PixelWindow(int, int)> resolve)
      : inner_(inner), channels_(channels), resolve_(std::move(resolve)) {}
  void Begin(int width, int height) override;
  void Row(int y, const uint16_t* values) override;
  const PixelWindow& window() const { return window_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  pngio::RowSink& inner_;
  int channels_;
  std::function<PixelWindow(int, int)> resolve_;
  PixelWindow window_;
  int width_ = 0, height_ = 0;
};

}  // namespace elevation
