// The pictures people have, as vgaconv takes them: PNG of every kind (grey
// of 1 to 16 bits with or without alpha, indexed, true colour) and JPEG
// photos, each told apart by its own header rather than by its name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "pngio.h"
#include "vgafiles.h"

namespace readers {

// The PNG header's fields (the IHDR chunk, which comes first).
struct PngHeader {
  int width = 0;
  int height = 0;
  int depth = 0;       // bits a sample: 1, 2, 4, 8 or 16
  int colourType = 0;  // 0 grey, 2 true colour, 3 indexed, 4 grey and alpha, 6 true colour and alpha
  bool Grey() const { return colourType == 0 || colourType == 4; }
  bool Indexed() const { return colourType == 3; }
  bool Alpha() const { return colourType == 4 || colourType == 6; }
};

// The header of the PNG file the bytes open, or nothing when they do not
// open one.
std::optional<PngHeader> ReadPngHeader(std::span<const uint8_t> bytes);

// A PNG decoded whole, with its header.
struct Png {
  PngHeader header;
  pngio::Image image;
};
// Throws vgafiles::FormatError naming the file.
Png ReadPng(const std::filesystem::path& path);

// True when every entry of an indexed image's palette is a grey.
bool AllGrey(const pngio::Image& image);

// Indices for any PNG. A grey PNG without palette8 becomes a grey picture:
// each pixel's grey (16 bits taken to their top 8, 1, 2 and 4 bits
// stretched to 0..255) as its index, over a palette where entry i is grey
// i; with keepZeroForAlpha (sprites) an opaque 0 becomes 1. Pixels with
// alpha below 128 become 0. Everything else as pngio::ToPicture. Throws
// vgafiles::FormatError naming the file.
vgafiles::Picture ToPicture(const Png& png, const std::string& name, const vgafiles::ColourTable* palette8,
                            bool keepZeroForAlpha);

// The reader for vgaconv scene, by the file's signature: channels 1 takes a
// grey PNG (1 to 16 bits, alpha ignored), an indexed PNG whose palette is
// all grey, or a grey JPEG; channels 3 takes any PNG or JPEG as 8-bit red,
// green and blue. As pngio::StreamRows otherwise.
void StreamRows(const std::filesystem::path& path, int channels, pngio::RowSink& sink);

}  // namespace readers
