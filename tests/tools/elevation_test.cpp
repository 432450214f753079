// vgaconv scene on elevation data: grids written with GDAL's own writers
// (and an SRTM tile by hand) make the same scene as the same heights in a
// 16-bit PNG; the window keeps the map's proportions or is the one named;
// the slope rule is met by the nearest monotone fit, checked against
// columns solved by hand; and a sea across the wrap keeps a coast that
// does not run straight along the seam.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "groundgaps.h"
#include "scenemaker.h"
#include "slopefit.h"
#include "converter_scratch.h"
#include "vgafiles.h"

namespace {

namespace fs = std::filesystem;

// Each test's own folder, named for this suite.
class Scratch : public converter_test::Scratch {
 public:
  Scratch() : converter_test::Scratch("elevation-test") {}
};
using converter_test::Q;

std::vector<uint8_t> Bytes(const fs::path& p) { return vgafiles::ReadFile(p); }

// A grid of heights, row by row; NaN marks a cell without one.
struct Grid {
  int w = 0, h = 0;
  std::vector<double> v;
  double at(int x, int y) const { return v[static_cast<size_t>(y) * w + x]; }
};

Grid MakeGrid(int w, int h, const std::function<double(int, int)>& f) {
  Grid g{w, h, std::vector<double>(static_cast<size_t>(w) * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) g.v[static_cast<size_t>(y) * w + x] = f(x, y);
  return g;
}

// Rolling hills with a ridge, whole numbers over exactly 0..65535 (a pit
// and a spike side by side in the middle), and a few holes.
Grid Hills(int w, int h, bool holes) {
  Grid g = MakeGrid(w, h, [&](int x, int y) {
    const double v = 30000 + 9000 * std::sin(x * 0.045) * std::cos(y * 0.061) + 7000 * std::sin((x + 2 * y) * 0.023) -
                     12000 * std::abs(std::sin((x - y) * 0.011));
    return std::round(std::clamp(v, 1.0, 65534.0));
  });
  g.v[static_cast<size_t>(h / 2) * w + w / 2] = 0;
  g.v[static_cast<size_t>(h / 2) * w + w / 2 + 1] = 65535;
  if (holes) {
    for (int y = h / 3; y < h / 3 + 6; ++y)
      for (int x = w / 2; x < w / 2 + 9; ++x) g.v[static_cast<size_t>(y) * w + x] = NAN;
    g.v[static_cast<size_t>(h / 2) * w + w / 5] = NAN;
  }
  return g;
}

// The grid as a 16-bit grey PNG: `missing` where it has no height.
void WritePng16(const fs::path& path, const Grid& g, uint16_t missing) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(g.w), static_cast<png_uint_32>(g.h), 16, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(g.w) * 2);
  for (int y = 0; y < g.h; ++y) {
    for (int x = 0; x < g.w; ++x) {
      const double v = g.at(x, y);
      const auto u = std::isnan(v) ? missing : static_cast<uint16_t>(v);
      row[static_cast<size_t>(x) * 2] = static_cast<uint8_t>(u >> 8);
      row[static_cast<size_t>(x) * 2 + 1] = static_cast<uint8_t>(u);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// Part of a grid.
Grid Crop(const Grid& g, int x0, int y0, int w, int h) {
  return MakeGrid(w, h, [&](int x, int y) { return g.at(x0 + x, y0 + y); });
}

// The grid written by GDAL's driver `driver` (GTiff, AAIGrid) as `type`,
// the holes as `noData` (NaN: the file names no no-data value), placed by
// `transform` in `epsg` (0: no place).
void WriteGdal(const fs::path& path, const char* driver, const Grid& g, GDALDataType type, double noData,
               const double* transform = nullptr, int epsg = 0, int bands = 1) {
  GDALAllRegister();
  GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", g.w, g.h, bands, type, nullptr);
  ASSERT_NE(mem, nullptr);
  std::vector<double> values(g.v);
  for (double& v : values)
    if (std::isnan(v)) v = noData;
  for (int b = 1; b <= bands; ++b) {
    GDALRasterBandH band = GDALGetRasterBand(mem, b);
    if (!std::isnan(noData)) GDALSetRasterNoDataValue(band, noData);
    ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, g.w, g.h, values.data(), g.w, g.h, GDT_Float64, 0, 0), CE_None);
  }
  if (transform) GDALSetGeoTransform(mem, const_cast<double*>(transform));
  if (epsg) {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, epsg);
    GDALSetSpatialRef(mem, srs);
    OSRDestroySpatialReference(srs);
  }
  GDALDatasetH out = GDALCreateCopy(GDALGetDriverByName(driver), path.c_str(), mem, FALSE, nullptr, nullptr, nullptr);
  ASSERT_NE(out, nullptr) << CPLGetLastErrorMsg();
  GDALClose(out);
  GDALClose(mem);
}

// An SRTM tile by hand: 1201 x 1201 big-endian 16-bit heights in metres,
// -32768 where there is none.
void WriteHgt(const fs::path& path, const Grid& g) {
  ASSERT_EQ(g.w, 1201);
  ASSERT_EQ(g.h, 1201);
  std::vector<uint8_t> bytes;
  bytes.reserve(g.v.size() * 2);
  for (double v : g.v) {
    const auto u = static_cast<uint16_t>(static_cast<int16_t>(std::isnan(v) ? -32768 : v));
    bytes.push_back(static_cast<uint8_t>(u >> 8));
    bytes.push_back(static_cast<uint8_t>(u));
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

vgafiles::Picture Pcx(const fs::path& p) { return vgafiles::DecodePcx(vgafiles::ReadFile(p)); }

// The number after `label` in `text` (e.g. the change the report gives).
double After(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  EXPECT_NE(at, std::string::npos) << label << " in: " << text;
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + label.size());
}

// The root-mean-square change the report gives ("N levels root-mean-square").
double RmsOf(const std::string& text) {
  const size_t at = text.find(" levels root-mean-square");
  EXPECT_NE(at, std::string::npos) << text;
  if (at == std::string::npos) return -1;
  const size_t from = text.rfind(' ', at - 1);
  return std::atof(text.c_str() + from + 1);
}

TEST(MonotoneFit, PoolsAdjacentViolatorsAsSolvedByHand) {
  struct Case {
    std::vector<double> g;
    std::vector<bool> fixed;
    std::vector<double> fit;
  };
  const Case cases[] = {
      {{1, 2, 3}, {}, {1, 2, 3}},                              // already monotone
      {{5, 1}, {}, {3, 3}},                                     // one pair pooled
      {{1, 3, 2, 4}, {}, {1, 2.5, 2.5, 4}},                     // a pool in the middle
      {{3, 2, 1}, {}, {2, 2, 2}},                               // pools that grow backwards
      {{4, 6, 1, 5}, {}, {3.667, 3.667, 3.667, 5}},             // a pool that takes in the one before
      {{5, 0, 9}, {false, true, false}, {0, 0, 9}},             // a fixed entry holds its pool
      {{0, 4, 1, 9}, {true, false, false, false}, {0, 2.5, 2.5, 9}},
      {{2, 8, 3, 6}, {false, false, false, true}, {2, 5.5, 5.5, 6}},
  };
  for (const Case& c : cases) {
    const std::vector<double> got = slopefit::Monotone(c.g, c.fixed);
    ASSERT_EQ(got.size(), c.fit.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.fit[i], 1e-3) << "entry " << i << " of case " << &c - cases;
  }
}

// Columns of a wrapping image (row 0 follows the last), slope limit 3,
// against the least-squares optimum of the rule solved by hand.
TEST(MonotoneFit, WrappingColumnsAsSolvedByHand) {
  struct Case {
    const char* what;
    std::vector<int> column, fit;
  };
  const Case cases[] = {
      {"allowed as it is", {10, 9, 7, 5, 8}, {10, 9, 7, 5, 8}},
      {"a cliff into the sea: the top comes down, the sea stays", {0, 0, 12, 0}, {0, 0, 3, 0}},
      {"the ground before the sea raised a level, so the cliff comes down less", {0, 10, 20, 2}, {0, 9, 6, 3}},
      {"a cliff on land: its top lowered, the ground in front raised", {10, 10, 40, 10, 10, 10}, {10, 10, 22, 19, 16, 13}},
      {"the first cut breaks the rule across the wrap: cut again", {20, 5, 5, 20}, {14, 11, 8, 17}},
      {"a steep rise towards the viewer stays", {10, 40, 37, 34, 31, 28, 25, 22, 19, 16, 13}, {10, 40, 37, 34, 31, 28, 25, 22, 19, 16, 13}},
      {"a single hill over the sea", {30, 0, 0, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(slopefit::FitColumn(c.column, 3), c.fit);
  }
}

// Any column, fitted: within the rule round the wrap, integers in range,
// water exactly where it was.
TEST(MonotoneFit, EveryFittedColumnKeepsTheRuleAndTheWater) {
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 2000; ++round) {
    std::vector<int> column(static_cast<size_t>(3 + next() % 60));
    for (int& v : column) v = next() % 5 == 0 ? 0 : static_cast<int>(next() % 256);
    const std::vector<int> fit = slopefit::FitColumn(column, 3);
    const size_t n = column.size();
    for (size_t y = 0; y < n; ++y) {
      ASSERT_LE(fit[y], fit[(y + 1) % n] + 3) << "round " << round << " row " << y;
      ASSERT_EQ(fit[y] == 0, column[y] == 0) << "round " << round << " row " << y;
      ASSERT_LE(fit[y], 255);
    }
  }
}

// The same heights as a GeoTIFF, an ASCII grid and an SRTM tile, each with
// holes, make the very scene that a 16-bit PNG of them makes (the holes
// at the PNG's lowest value), and the report says what was taken.
TEST(ElevationGrid, MakesTheSceneTheSame16BitPngMakes) {
  Scratch s;
  const Grid hills = Hills(360, 180, true);
  const double utm[6] = {500000, 30, 0, 4000000, 0, -30};
  WriteGdal(s / "hills.tif", "GTiff", hills, GDT_Float32, -9999, utm, 32633);
  WriteGdal(s / "hills.asc", "AAIGrid", hills, GDT_Int32, -9999);
  WritePng16(s / "hills.png", hills, 0);
  // The tile's heights in metres, -32767 to 32767, over 1 degree square.
  const Grid big = MakeGrid(1201, 1201, [&](int x, int y) {
    const double v = hills.at(x * 359 / 1200, y * 179 / 1200);
    return std::isnan(v) ? v : std::min(v, 65534.0) - 32767;
  });
  WriteHgt(s / "N45E006.hgt", big);
  WritePng16(s / "big.png", MakeGrid(1201, 1201, [&](int x, int y) {
               const double v = big.at(x, y);
               return std::isnan(v) ? 0 : v + 32767;
             }), 0);
  struct Case {
    const char* grid;
    const char* png;
    const char* options;
    double lowest;  // the grid's lowest height less the PNG's
  };
  const Case cases[] = {
      {"hills.tif", "hills.png", "", 0},
      {"hills.asc", "hills.png", "", 0},
      // The tile's pixels are narrower on the ground than tall: both whole.
      {"N45E006.hgt", "big.png", " --stretch", -32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grid);
    fs::remove_all(s / "out");
    fs::create_directories(s / "out" / "grid");
    fs::create_directories(s / "out" / "png");
    std::string said, png;
    ASSERT_EQ(s.Run("scene " + Q(s / c.grid) + " " + Q(s / "out" / "grid") + c.options, &said), 0);
    ASSERT_EQ(s.Run("scene " + Q(s / c.png) + " " + Q(s / "out" / "png") + c.options, &png), 0);
    EXPECT_NEAR(After(said, "heights "), After(png, "heights ") + c.lowest, 0.051) << said << png;
    EXPECT_NE(said.find(" m a level; "), std::string::npos) << said;
    EXPECT_NE(said.find(" no-data cells made water"), std::string::npos) << said;
    for (const char* name : {"hfbump1.pcx", "hfcolr1.pcx"}) {
      EXPECT_EQ(Bytes(s / "out" / "grid" / name), Bytes(s / "out" / "png" / name)) << name;
    }
  }
  // The GeoTIFF's scene, as terrain draws it: no black between its strips
  // in any display mode, and water only at the lowest level.
  fs::remove_all(s / "out");
  fs::create_directories(s / "out");
  ASSERT_EQ(s.Run("scene " + Q(s / "hills.tif") + " " + Q(s / "out") + " --scene 4"), 0);
  for (int mode = 1; mode <= 5; ++mode) {
    EXPECT_EQ(groundgaps::Measure(s / "out", 4, mode, groundgaps::SpreadPositions(64)).mean, 0.0) << "mode " << mode;
  }
  const vgafiles::Picture h = Pcx(s / "out" / "hfbase.pcx"), colours = Pcx(s / "out" / "hfbasec2.pcx");
  for (size_t i = 0; i < h.pixels.size(); ++i) {
    const bool water = colours.pixels[i] >= scene::kWater && colours.pixels[i] < scene::kWater + scene::kWaterSteps;
    ASSERT_EQ(water, h.pixels[i] == 0) << "pixel " << i;
  }
}

// By default the largest window of the scene's shape in the middle (on the
// ground: a tile in degrees is narrowed by its latitude); or the one named,
// in pixels or in the map's coordinates; or, with --stretch, all of it.
// Each is checked against the same part cut out beforehand and stretched.
TEST(ElevationGrid, KeepsProportionsOrTakesTheNamedWindow) {
  Scratch s;
  Grid wide = Hills(400, 150, false);  // 8:3; the scene is 8:5
  // A pit inside the named window too, so that its lowest value is 0 in
  // the GeoTIFF as in the PNG cut out of it.
  wide.v[static_cast<size_t>(70) * 400 + 100] = 0;
  const double utm[6] = {500000, 30, 0, 4000000, 0, -30};
  WritePng16(s / "wide.png", wide, 0);
  WriteGdal(s / "wide.tif", "GTiff", wide, GDT_UInt16, NAN, utm, 32633);
  WritePng16(s / "middle.png", Crop(wide, 80, 0, 240, 150), 0);
  WritePng16(s / "named.png", Crop(wide, 30, 20, 160, 100), 0);
  struct Case {
    const char* what;
    std::string args, same;
    const char* says;
  };
  const std::string stretched = " --stretch";
  const Case cases[] = {
      {"the middle of a PNG", "wide.png", "middle.png" + stretched, "took columns 80 to 319, rows 0 to 149 of the 400 x 150 map, its proportions kept"},
      {"the middle of a GeoTIFF", "wide.tif", "middle.png" + stretched, "(map:502400,4000000,7200,4500)"},
      {"a window in pixels", "wide.png --window=30,20,160,100", "named.png" + stretched, "took columns 30 to 189, rows 20 to 119"},
      {"a window in map coordinates", "wide.tif --window=map:500900,3999400,4800,3000", "named.png" + stretched, "columns 30 to 189, rows 20 to 119"},
      {"the whole map", "wide.tif --stretch", "wide.png --stretch", "stretched 1.67 x down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(s / "out");
    fs::create_directories(s / "out" / "a");
    fs::create_directories(s / "out" / "b");
    std::string said;
    ASSERT_EQ(s.Run("scene " + (s / "").string() + c.args + " " + Q(s / "out" / "a"), &said), 0) << said;
    ASSERT_EQ(s.Run("scene " + (s / "").string() + c.same + " " + Q(s / "out" / "b")), 0);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(Bytes(s / "out" / "a" / "hfbump1.pcx"), Bytes(s / "out" / "b" / "hfbump1.pcx"));
  }
  // An SRTM tile at 45.5 degrees north: its pixels are 0.70 as wide on the
  // ground as tall, so the scene's shape is 2.28 times as many pixels across
  // as down: all 1201 columns, the middle 526 rows.
  WriteHgt(s / "N45E006.hgt", MakeGrid(1201, 1201, [&](int x, int y) { return wide.at(x / 4, y / 9) / 2; }));
  std::string said;
  ASSERT_EQ(s.Run("scene " + Q(s / "N45E006.hgt") + " " + Q(s / "out" / "a"), &said), 0);
  EXPECT_NE(said.find("took columns 0 to 1200, rows 337 to 862 of the 1201 x 1201 map"), std::string::npos) << said;
}

// Holes in high ground: water by default, filled from around with the option.
TEST(ElevationGrid, NoDataBecomesWaterOrIsFilledFromItsNeighbours) {
  Scratch s;
  Grid g = MakeGrid(320, 200, [](int x, int y) { return 1000 + 3 * x + 2 * y; });
  for (int y = 90; y < 110; ++y)
    for (int x = 150; x < 180; ++x) g.v[static_cast<size_t>(y) * 320 + x] = NAN;
  WriteGdal(s / "holes.tif", "GTiff", g, GDT_Int16, -32768);
  fs::create_directories(s / "out" / "water");
  fs::create_directories(s / "out" / "filled");
  std::string said;
  ASSERT_EQ(s.Run("scene " + Q(s / "holes.tif") + " " + Q(s / "out" / "water") + " --stretch"), 0);
  ASSERT_EQ(s.Run("scene " + Q(s / "holes.tif") + " " + Q(s / "out" / "filled") + " --stretch --fill-nodata", &said), 0);
  EXPECT_NE(said.find("600 no-data cells filled from their neighbours"), std::string::npos) << said;
  const vgafiles::Picture water = Pcx(s / "out" / "water" / "hfbump1.pcx");
  const vgafiles::Picture filled = Pcx(s / "out" / "filled" / "hfbump1.pcx");
  // The hole's middle, on the scene (the grid is resampled onto 352 x 220).
  int sea = 0, dry = 0;
  for (int y = 90 * 220 / 200 + 3; y < 110 * 220 / 200 - 3; ++y)
    for (int x = 150 * 352 / 320 + 3; x < 180 * 352 / 320 - 3; ++x) {
      sea += water.at(x, y) == 0;
      dry += filled.at(x, y) != 0;
    }
  EXPECT_GT(sea, 300);
  EXPECT_EQ(dry, sea);
}

// The longest straight run of water's edge along the seam, inside the
// fold's band: edges between columns (x - 1, x) for the band's columns,
// counted down the rows, and between rows across the columns.
int LongestStraightCoastInBand(const vgafiles::Picture& h) {
  auto water = [&](int x, int y) { return h.at((x + 320) % 320, (y + 200) % 200) == 0; };
  int longest = 0;
  for (int x = 0; x <= scene::kBlendX; ++x) {
    int run = 0;
    for (int y = 0; y < 200; ++y) longest = std::max(longest, run = water(x - 1, y) != water(x, y) ? run + 1 : 0);
  }
  for (int y = 0; y <= scene::kBlendY; ++y) {
    int run = 0;
    for (int x = 0; x < 320; ++x) longest = std::max(longest, run = water(x, y - 1) != water(x, y) ? run + 1 : 0);
  }
  return longest;
}

// A sea in one corner, touching the top and the right edge: across the
// wrap it meets the land of the bottom and the left edge. Its coast there
// follows the ground through the seam's band instead of a straight line.
TEST(SceneSeam, ASeaAcrossTheWrapHasNoStraightCoastAlongIt) {
  Scratch s;
  const int w = 480, h = 300;
  const Grid g = MakeGrid(w, h, [&](int x, int y) {
    const double sea = 170 + 25 * std::sin(x * 0.05) + 20 * std::cos(y * 0.07);
    if (std::hypot(w - x, y) < sea) return 0.0;
    return std::round(9000 + 4000 * std::sin(x * 0.043) * std::cos(y * 0.057) + 2500 * std::sin((x + 2 * y) * 0.021) +
                      12000 * std::hypot(x - 150, y - 200) / 300);
  });
  WritePng16(s / "sea.png", g, 0);
  ASSERT_EQ(s.Run("scene " + Q(s / "sea.png") + " " + Q(s / "out")), 0);
  const vgafiles::Picture heights = Pcx(s / "out" / "hfbump1.pcx");
  // The sea is there, and in both bands it meets land.
  EXPECT_EQ(heights.at(319, 30), 0);
  EXPECT_NE(heights.at(100, 100), 0);
  for (bool rows : {true, false}) {
    int water = 0, land = 0;
    for (int y = 0; y < (rows ? scene::kBlendY : 200); ++y)
      for (int x = 0; x < (rows ? 320 : scene::kBlendX); ++x) (heights.at(x, y) == 0 ? water : land) += 1;
    EXPECT_GT(water, 200) << (rows ? "rows" : "columns");
    EXPECT_GT(land, 200) << (rows ? "rows" : "columns");
  }
  EXPECT_LE(LongestStraightCoastInBand(heights), 16);
}

// On rugged ground the nearest fit changes the heights far less than
// lowering alone: at most 0.6 times the root-mean-square, with no black
// between terrain's strips. (Where the ground falls into water towards the
// viewer, the water stays and both can only lower: with lakes cut into the
// same ground the fit still keeps the water exactly where lowering does.)
TEST(SceneRelief, TheNearestFitChangesLessThanLowering) {
  Scratch s;
  // Waves of six sizes across each other, the smaller ones steeper.
  Grid rugged = MakeGrid(400, 250, [](int x, int y) {
    double v = 30000, a = 16000, f = 0.015;
    for (int k = 0; k < 6; ++k, a *= 0.55, f *= 1.9)
      v += a * std::sin(x * f * std::cos(k) + y * f * std::sin(k) + k) * std::cos(y * f * 1.1 + x * f * 0.3 * k);
    return std::round(std::clamp(v, 0.0, 65534.0));
  });
  WriteGdal(s / "rugged.tif", "GTiff", rugged, GDT_UInt16, 65535);
  for (int y = 0; y < 250; ++y)
    for (int x = 0; x < 400; ++x)
      if (std::hypot(x - 120, y - 90) < 9 || std::hypot(x - 300, y - 170) < 7) rugged.v[static_cast<size_t>(y) * 400 + x] = NAN;
  WriteGdal(s / "lakes.tif", "GTiff", rugged, GDT_UInt16, 65535);
  std::string said[2][2];
  for (int lakes = 0; lakes < 2; ++lakes) {
    for (int lower = 0; lower < 2; ++lower) {
      const std::string dir = std::string(lakes ? "lakes" : "rugged") + (lower ? "-lowered" : "-fit");
      fs::create_directories(s / "out" / dir);
      ASSERT_EQ(s.Run("scene " + Q(s / (lakes ? "lakes.tif" : "rugged.tif")) + " " + Q(s / "out" / dir) +
                          (lower ? " --lower-only" : ""), &said[lakes][lower]), 0);
    }
  }
  const double fitRms = RmsOf(said[0][0]), lowerRms = RmsOf(said[0][1]);
  EXPECT_GT(lowerRms, 1.0);
  EXPECT_LE(fitRms, 0.6 * lowerRms) << said[0][0] << said[0][1];
  EXPECT_GT(After(said[0][0], "(at most "), 0);
  for (int mode = 1; mode <= 5; ++mode) {
    EXPECT_EQ(groundgaps::Measure(s / "out" / "rugged-fit", 5, mode, groundgaps::SpreadPositions(64)).mean, 0.0) << "mode " << mode;
  }
  const vgafiles::Picture a = Pcx(s / "out" / "lakes-fit" / "hfbump1.pcx");
  const vgafiles::Picture b = Pcx(s / "out" / "lakes-lowered" / "hfbump1.pcx");
  int water = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    ASSERT_EQ(a.pixels[i] == 0, b.pixels[i] == 0) << "pixel " << i;
    water += a.pixels[i] == 0;
  }
  EXPECT_GT(water, 200);
}

TEST(ElevationGrid, SaysWhichOtherScenesTheWrittenFilesChange) {
  Scratch s;
  WritePng16(s / "h.png", Hills(160, 100, false), 0);
  struct Case {
    int scene;
    const char* says;  // empty: nothing shared
  };
  const Case cases[] = {
      {2, "hflandbm.pcx is also the height image of scenes 1, 3 and 6: their ground changes too"},
      {6, "hflandbm.pcx is also the height image of scenes 1, 2 and 3"},
      {4, ""},
      {5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    std::string said;
    ASSERT_EQ(s.Run("scene " + Q(s / "h.png") + " " + Q(s / "out") + " --scene " + std::to_string(c.scene), &said), 0);
    if (*c.says) {
      EXPECT_NE(said.find(c.says), std::string::npos) << said;
    } else {
      EXPECT_EQ(said.find("is also the"), std::string::npos) << said;
    }
  }
}

TEST(ElevationGrid, BadGridsAndWindowsAreRefusedInOneLineWithNoFileLeft) {
  Scratch s;
  const Grid hills = Hills(200, 100, false);
  WritePng16(s / "h.png", hills, 0);
  WriteGdal(s / "h.tif", "GTiff", hills, GDT_UInt16, NAN);
  WriteGdal(s / "rgb.tif", "GTiff", hills, GDT_Byte, 0, nullptr, 0, 3);
  WriteGdal(s / "holes.tif", "GTiff", MakeGrid(50, 40, [](int, int) { return NAN; }), GDT_Float32, -9999);
  std::ofstream(s / "text.tif") << "not a raster\n";
  ASSERT_EQ(::mkfifo((s / "fifo.tif").c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string args;
    const char* says;
  };
  const Case cases[] = {
      {"not a raster", "text.tif", "neither a PNG nor a raster GDAL reads"},
      {"no such file", "missing.tif", "missing.tif: cannot open"},
      {"a FIFO, which would never end", "fifo.tif", "fifo.tif: cannot open: is not a regular file"},
      {"three bands", "rgb.tif", "3 bands"},
      {"nothing but holes", "holes.tif", "no cell of the window holds a height"},
      {"a window outside the map", "h.tif --window=150,0,100,50", "not inside the 200 x 100 map"},
      {"a window outside a PNG", "h.png --window=0,80,100,50", "not inside the 200 x 100 map"},
      {"map coordinates for a map without them", "h.png --window=map:0,0,10,10", "has none"},
      {"a window that is not four numbers", "h.png --window=1,2,3", "X,Y,W,H"},
      {"an empty window", "h.png --window=0,0,0,10", "above 0"},
      {"a window and --stretch", "h.png --window=0,0,10,10 --stretch", "give one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err;
    EXPECT_NE(s.Run("scene " + (s / "").string() + c.args + " " + Q(s / "out"), nullptr, &err), 0);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_TRUE(s.Files("out").empty());
  }
}

}  // namespace
