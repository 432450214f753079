// datagen OUTDIR: writes every picture, sprite sheet and palette the demos
// read into OUTDIR. The output is the same, byte for byte, on every run.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>

#include "art.h"
#include "hostio.h"

namespace {

using namespace datagen;
namespace fs = std::filesystem;

// All output funnels through here, and the bytes are encoded in full before the call, so an
// encoder that throws leaves this name untouched.
void Write(const fs::path& dir, const char* name, const std::vector<uint8_t>& bytes) {
  vgafiles::WriteFileAtomic(dir / name, bytes);
}

void WritePcx(const fs::path& dir, const char* name, const Picture& p) {
  Write(dir, name, vgafiles::EncodePcx(p));
}

// The land's heights and depths are computed once and passed to all four colourings, so
// hflandbm.pcx and its colour pictures describe the same ground.
void WriteAll(const fs::path& dir) {
  const Field land = LandHeights();
  const Field depth = LandDepths(land);
  WritePcx(dir, "hflandbm.pcx", HeightPicture(land));
  WritePcx(dir, "hflandc2.pcx", DunesColours(land, depth));
  WritePcx(dir, "hflandc3.pcx", JungleColours(land, depth));
  WritePcx(dir, "hflandc4.pcx", ArcticColours(land, depth));
  WritePcx(dir, "hfsprite.pcx", CandyColours(land, depth));
  // Heights and colours come from one call because the colours were shaded from exactly these
  // final heights.
  const Scene base = AlienBase();
  WritePcx(dir, "hfbase.pcx", HeightPicture(base.heights));
  WritePcx(dir, "hfbasec2.pcx", base.colours);
  const Scene waste = Wasteland();
  WritePcx(dir, "hfbump1.pcx", HeightPicture(waste.heights));
  WritePcx(dir, "hfcolr1.pcx", waste.colours);

  WritePcx(dir, "stars.pcx", Stars());
  Write(dir, "btnsbls.vsp", vgafiles::EncodeSheet(ButtonSheet()));
  Write(dir, "buttons.pal", vgafiles::EncodePalette(ButtonPalette()));
  Write(dir, "ship.vsp", vgafiles::EncodeSheet(ShipSheet()));
  Write(dir, "ship.pal", vgafiles::EncodePalette(ShipPalette()));
  WritePcx(dir, "test.pcx", ReliefPicture());

  // Kept in a variable because CanyonSheet cuts its sprites out of these same pixels, which lets
  // each piece be found again in canyon.pcx.
  const Picture canyon = Canyon();
  WritePcx(dir, "canyon.pcx", canyon);
  Write(dir, "canyon.pal", vgafiles::EncodePalette(CanyonPalette()));
  Write(dir, "cany77.vsp", vgafiles::EncodeSheet(CanyonSheet(canyon)));
}

}  // namespace

int main(int argc, char** argv) {
  hostio::FillClosedStandardStreams();
  if (argc != 2) {
    std::fprintf(stderr, "usage: datagen OUTDIR\n");
    return 2;
  }
  try {
    const fs::path dir = argv[1];
    fs::create_directories(dir);
    // The first failure ends the run with status 1; files written before it stay in OUTDIR.
    WriteAll(dir);
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler has to come first; the fixed text
    // avoids building a string when memory has run out.
    std::fprintf(stderr, "datagen: out of memory\n");
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "datagen: %s\n", hostio::Printable(e.what()).c_str());
    return 1;
  }
  return 0;
}
