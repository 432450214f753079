// PNG through libpng for the converter: decoding to indexed or RGB pixels
// and encoding indexed pictures, with libpng's errors turned into
// exceptions.
#include "pngio.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <cstring>
#include <string>

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hostio.h"

namespace pngio {

namespace {

constexpr int kMaxSide = 4096;

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at;
};

// libpng reports errors through longjmp; the message is kept here so that
// the C++ side can throw it once the jump has landed.
struct ErrorSink {
  char message[200];
};

void OnError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (count > r->size - r->at) png_error(png, "file ends early (truncated PNG)");
  std::memcpy(out, r->data + r->at, count);
  r->at += count;
}

void WriteBytes(png_structp png, png_bytep in, png_size_t count) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), in, in + count);
}

void Flush(png_structp) {}

// The most a deflate stream can expand: 258 bytes from a length and
// distance code of one bit each.
constexpr uint64_t kMostInflation = 1032;

// An interlaced picture is decoded whole; this much at most.
constexpr uint64_t kMostInterlacedBytes = uint64_t{256} << 20;

// Bounds what libpng allocates for the reader: the picture's sides, any one
// chunk it keeps and how many ancillary chunks it keeps. The readers need
// no ancillary chunk but tRNS: the others (text, sPLT, pCAL, sCAL, iCCP...)
// are skipped unread, as libpng would otherwise allocate a text chunk's
// claimed length before reading it. Fuzzing builds let wrong CRCs and
// Adler-32 sums through, so that mutated inputs reach the decoder.
void LimitReader(png_structp png, png_uint_32 maxSide) {
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_user_limits(png, maxSide, maxSide);
  png_set_chunk_malloc_max(png, 64 * 1024);
  png_set_chunk_cache_max(png, 32);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
}

// Whether `left` more bytes of file can hold the picture's image data
// (a filter byte and the packed pixels of each row, deflated as far as
// deflate goes); a picture they cannot fill is refused before it is given
// any memory.
bool CanHold(uint64_t left, png_const_structrp png, png_const_inforp info) {
  const uint64_t bits = uint64_t{png_get_bit_depth(png, info)} * png_get_channels(png, info);
  const uint64_t raw = uint64_t{png_get_image_height(png, info)} *
                       (1 + (uint64_t{png_get_image_width(png, info)} * bits + 7) / 8);
  return left >= raw / kMostInflation;
}

// The message for an interlaced picture above kMostInterlacedBytes.
void RefuseInterlaced(png_structp png, uint64_t bytes) {
  char message[200];
  std::snprintf(message, sizeof message,
                "interlaced, so it is decoded whole: %llu MB, more than the %llu MB allowed; "
                "save it non-interlaced",
                static_cast<unsigned long long>((bytes + (1 << 20) - 1) >> 20),
                static_cast<unsigned long long>(kMostInterlacedBytes >> 20));
  png_error(png, message);
}

// Everything that can longjmp happens in here, with no C++ object whose
// lifetime the jump could cut short: the results go into `image`, which the
// caller owns.
bool DecodeInto(const uint8_t* data, size_t size, Image* image, std::vector<png_bytep>* rows,
                ErrorSink* sink) {
  Reader reader{data, size, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, sink, OnError, OnWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, ReadBytes);
  LimitReader(png, kMaxSide);
  png_read_info(png, info);
  if (!CanHold(size - reader.at, png, info)) png_error(png, "file ends early (truncated PNG)");
  png_uint_32 w = 0, h = 0;
  int depth = 0, type = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &type, nullptr, nullptr, nullptr);
  image->width = static_cast<int>(w);
  image->height = static_cast<int>(h);
  image->indexed = type == PNG_COLOR_TYPE_PALETTE;
  if (image->indexed) {
    if (depth < 8) png_set_packing(png);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) != 0) {
      for (int i = 0; i < count && i < 256; ++i) {
        image->palette[static_cast<size_t>(i)] = {colours[i].red, colours[i].green, colours[i].blue};
      }
      image->paletteSize = count;
    }
  } else {
    png_set_expand(png);
    png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
      png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
  }
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  const size_t expect = image->indexed ? w : size_t{w} * 4;
  if (rowBytes != expect) png_error(png, "unsupported PNG pixel layout");
  if (passes > 1) {
    if (uint64_t{rowBytes} * h > kMostInterlacedBytes) RefuseInterlaced(png, uint64_t{rowBytes} * h);
    image->pixels.resize(rowBytes * h);
    rows->resize(h);
    for (png_uint_32 y = 0; y < h; ++y) (*rows)[y] = image->pixels.data() + rowBytes * y;
    png_read_image(png, rows->data());
  } else {
    // Row by row, the storage growing only with the rows that came.
    for (png_uint_32 y = 0; y < h; ++y) {
      if (image->pixels.capacity() < rowBytes * (y + 1)) {
        image->pixels.reserve(std::min(rowBytes * h, std::max(rowBytes * (y + 1), image->pixels.capacity() * 2)));
      }
      image->pixels.resize(rowBytes * (y + 1));
      png_read_row(png, image->pixels.data() + rowBytes * y, nullptr);
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool EncodeInto(int width, int height, const uint8_t* pixels, const vgafiles::ColourTable* palette,
                bool transparentZero, std::vector<uint8_t>* out, ErrorSink* sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, OnError, OnWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, WriteBytes, Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  for (int i = 0; i < 256; ++i) {
    const vgafiles::Rgb& c = (*palette)[static_cast<size_t>(i)];
    colours[i] = {c.r, c.g, c.b};
  }
  png_set_PLTE(png, info, colours, 256);
  png_byte alpha[1] = {0};
  if (transparentZero) png_set_tRNS(png, info, alpha, 1, nullptr);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    png_write_row(png, pixels + static_cast<size_t>(y) * width);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Image Decode(std::span<const uint8_t> bytes) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) {
    throw vgafiles::FormatError("not a PNG file (no PNG signature)");
  }
  Image image;
  std::vector<png_bytep> rows;
  ErrorSink sink{};
  std::snprintf(sink.message, sizeof sink.message, "out of memory");
  if (!DecodeInto(bytes.data(), bytes.size(), &image, &rows, &sink)) {
    throw vgafiles::FormatError(std::string("bad PNG: ") + sink.message);
  }
  return image;
}

std::vector<uint8_t> EncodeIndexed(int width, int height, std::span<const uint8_t> pixels,
                                   const vgafiles::ColourTable& palette8, bool transparentZero) {
  if (width < 1 || height < 1 || pixels.size() != static_cast<size_t>(width) * height) {
    throw vgafiles::FormatError("bad picture size for PNG");
  }
  std::vector<uint8_t> out;
  ErrorSink sink{};
  std::snprintf(sink.message, sizeof sink.message, "out of memory");
  if (!EncodeInto(width, height, pixels.data(), &palette8, transparentZero, &out, &sink)) {
    throw vgafiles::FormatError(std::string("cannot encode PNG: ") + sink.message);
  }
  return out;
}

vgafiles::Picture ToPicture(const Image& image, const vgafiles::ColourTable* palette8,
                            bool keepZeroForAlpha) {
  vgafiles::Picture p;
  p.width = image.width;
  p.height = image.height;
  if (image.indexed) {
    p.pixels = image.pixels;
    p.palette = image.palette;
    return p;
  }
  if (!palette8) {
    throw vgafiles::FormatError(
        "a true-colour picture, not a paletted one; save it with a palette of at most 256 colours, or "
        "give --pal FILE to map its colours onto that palette");
  }
  p.palette = *palette8;
  p.pixels.resize(static_cast<size_t>(image.width) * image.height);
  for (size_t i = 0; i < p.pixels.size(); ++i) {
    const uint8_t* c = &image.pixels[i * 4];
    if (c[3] < 128) {
      p.pixels[i] = 0;
      continue;
    }
    int best = keepZeroForAlpha ? 1 : 0;
    long bestDistance = -1;
    for (int k = best; k < 256; ++k) {
      const vgafiles::Rgb& q = (*palette8)[static_cast<size_t>(k)];
      const long dr = c[0] - q.r, dg = c[1] - q.g, db = c[2] - q.b;
      // Weighted towards green, as the eye is.
      const long d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
      if (bestDistance < 0 || d < bestDistance) {
        bestDistance = d;
        best = k;
      }
    }
    p.pixels[i] = static_cast<uint8_t>(best);
  }
  return p;
}

}  // namespace pngio

namespace pngio {

namespace {

constexpr png_uint_32 kMaxStreamSide = 65535;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads the stream's bytes from the file, with the same words as the
// decoder of a whole file for one that ends early.
void ReadFromFile(png_structp png, png_bytep out, png_size_t count) {
  auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
  if (std::fread(out, 1, count, file) == count) return;
  if (std::ferror(file)) png_error(png, std::strerror(errno));
  png_error(png, "file ends early (truncated PNG)");
}

// What the reader found, kept outside the frame that setjmp guards.
struct StreamState {
  png_uint_32 width = 0, height = 0;
  int type = 0, depth = 0, interlace = 0;
  bool colourRefused = false;
  std::vector<uint8_t> row;       // one decoded row (or the whole picture if interlaced)
  std::vector<png_bytep> rows;
  std::vector<uint16_t> values;   // one row as values
  off_t size = 0;                 // the file's size when opened

  uint64_t FileLeft(std::FILE* file) const {
    const long at = std::ftell(file);
    return at < 0 || at > size ? 0 : static_cast<uint64_t>(size - at);
  }
};

// Everything that can longjmp is in here; the sink is only called between
// libpng calls, never from inside one, and owns no frame the jump crosses.
bool StreamInto(std::FILE* file, int channels, RowSink* sink, StreamState* st, ErrorSink* errors) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, errors, OnError, OnWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, file, ReadFromFile);
  LimitReader(png, kMaxStreamSide);
  png_read_info(png, info);
  png_get_IHDR(png, info, &st->width, &st->height, &st->depth, &st->type, &st->interlace, nullptr, nullptr);
  if (channels == 1) {
    if (st->type & (PNG_COLOR_MASK_COLOR | PNG_COLOR_MASK_PALETTE)) {
      st->colourRefused = true;
      png_destroy_read_struct(&png, &info, nullptr);
      return false;
    }
    if (st->depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (st->type & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
  } else {
    png_set_expand(png);
    png_set_strip_16(png);
    if (!(st->type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    png_set_strip_alpha(png);
  }
  if (!CanHold(st->FileLeft(file), png, info)) png_error(png, "file ends early (truncated PNG)");
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  const int bytesPerValue = channels == 1 && st->depth == 16 ? 2 : 1;
  if (rowBytes != size_t{st->width} * static_cast<size_t>(channels * bytesPerValue)) {
    png_error(png, "unsupported PNG pixel layout");
  }
  sink->Begin(static_cast<int>(st->width), static_cast<int>(st->height));
  st->values.resize(size_t{st->width} * static_cast<size_t>(channels));
  auto deliver = [&](png_uint_32 y, const uint8_t* bytes) {
    const size_t n = st->values.size();
    if (bytesPerValue == 2) {
      for (size_t i = 0; i < n; ++i) st->values[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    } else if (channels == 1) {
      for (size_t i = 0; i < n; ++i) st->values[i] = static_cast<uint16_t>(bytes[i] * 257);
    } else {
      for (size_t i = 0; i < n; ++i) st->values[i] = bytes[i];
    }
    sink->Row(static_cast<int>(y), st->values.data());
  };
  if (passes > 1) {
    if (uint64_t{rowBytes} * st->height > kMostInterlacedBytes) RefuseInterlaced(png, uint64_t{rowBytes} * st->height);
    st->row.resize(rowBytes * st->height);
    st->rows.resize(st->height);
    for (png_uint_32 y = 0; y < st->height; ++y) st->rows[y] = st->row.data() + rowBytes * y;
    png_read_image(png, st->rows.data());
    for (png_uint_32 y = 0; y < st->height; ++y) deliver(y, st->rows[y]);
  } else {
    st->row.resize(rowBytes);
    for (png_uint_32 y = 0; y < st->height; ++y) {
      png_read_row(png, st->row.data(), nullptr);
      deliver(y, st->row.data());
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

void StreamRows(const std::filesystem::path& path, int channels, RowSink& sink) {
  // A regular file only: a FIFO or a device would block or never end.
  const int fd = hostio::OpenData(path.string());
  std::unique_ptr<std::FILE, FileCloser> file(fd < 0 ? nullptr : fdopen(fd, "rb"));
  if (!file) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    throw vgafiles::FormatError(hostio::Printable(path.string()) + ": cannot open: " + hostio::DataError(err));
  }
  uint8_t signature[8] = {};
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (std::fread(signature, 1, 8, file.get()) != 8 || std::memcmp(signature, kSignature, 8) != 0) {
    throw vgafiles::FormatError(hostio::Printable(path.string()) + ": not a PNG file (no PNG signature)");
  }
  std::rewind(file.get());
  StreamState st;
  struct stat about {};
  if (::fstat(fd, &about) == 0) st.size = about.st_size;
  ErrorSink errors{};
  std::snprintf(errors.message, sizeof errors.message, "out of memory");
  if (!StreamInto(file.get(), channels, &sink, &st, &errors)) {
    if (st.colourRefused) {
      throw vgafiles::FormatError(hostio::Printable(path.string()) +
                                  ": a colour picture; the height map must be a grey PNG (8 or 16 bits)");
    }
    throw vgafiles::FormatError(hostio::Printable(path.string()) + ": bad PNG: " + errors.message);
  }
}

}  // namespace pngio
