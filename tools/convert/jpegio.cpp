// JPEG through libjpeg: its errors land by longjmp in a frame that owns no
// C++ object, and become exceptions with the file's name once out of it.
#include "jpegio.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <unistd.h>

#include "hostio.h"

namespace jpegio {

namespace {

// libjpeg's error manager with the jump back and the message kept.
struct ErrorSink {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
  auto* sink = reinterpret_cast<ErrorSink*>(info->err);
  (*info->err->format_message)(info, sink->message);
  std::longjmp(sink->jump, 1);
}

// Warnings (a damaged stretch libjpeg can read past) are not failures.
void OnMessage(j_common_ptr, int) {}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// What the reader found and the row it decodes into, kept outside the
// frame that setjmp guards.
struct State {
  Info info;
  bool colourRefused = false;
  bool cmyk = false;
  std::vector<uint8_t> row;
  std::vector<uint8_t> whole;  // the stored picture, when it must be turned
  std::vector<uint16_t> values;
};

// The EXIF orientation (1..8) in an APP1 marker's data, 1 when there is
// none: how the stored picture must be turned and mirrored to stand
// upright, as cameras and phones record it.
int ExifOrientation(const uint8_t* data, size_t size) {
  if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
  const uint8_t* tiff = data + 6;
  const size_t n = size - 6;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  auto u16 = [&](size_t at) -> unsigned {
    return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
  };
  auto u32 = [&](size_t at) -> size_t { return little ? u16(at) | size_t{u16(at + 2)} << 16 : size_t{u16(at)} << 16 | u16(at + 2); };
  const size_t ifd = u32(4);
  if (ifd > n || n - ifd < 2) return 1;
  const unsigned entries = u16(ifd);
  for (unsigned i = 0; i < entries; ++i) {
    const size_t at = ifd + 2 + size_t{i} * 12;
    if (at > n || n - at < 12) return 1;
    if (u16(at) == 0x0112) {
      const unsigned v = u16(at + 8);
      return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
    }
  }
  return 1;
}

// The stored pixel (x, y) of a w x h picture that shows at (X, Y) once
// turned upright by orientation o.
void Stored(int o, int w, int h, int X, int Y, int* x, int* y) {
  switch (o) {
    case 2: *x = w - 1 - X; *y = Y; break;
    case 3: *x = w - 1 - X; *y = h - 1 - Y; break;
    case 4: *x = X; *y = h - 1 - Y; break;
    case 5: *x = Y; *y = X; break;
    case 6: *x = Y; *y = h - 1 - X; break;
    case 7: *x = w - 1 - Y; *y = h - 1 - X; break;
    case 8: *x = w - 1 - Y; *y = X; break;
    default: *x = X; *y = Y; break;
  }
}

// Everything that can longjmp is in here. With sink null only the header
// is read.
bool ReadInto(std::FILE* file, int channels, pngio::RowSink* sink, State* st, ErrorSink* errors) {
  jpeg_decompress_struct jpeg;
  jpeg.err = jpeg_std_error(&errors->manager);
  errors->manager.error_exit = OnError;
  errors->manager.emit_message = OnMessage;
  if (setjmp(errors->jump)) {
    jpeg_destroy_decompress(&jpeg);
    return false;
  }
  jpeg_create_decompress(&jpeg);
  jpeg_stdio_src(&jpeg, file);
  jpeg_save_markers(&jpeg, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&jpeg, TRUE);
  int orientation = 1;
  for (jpeg_saved_marker_ptr m = jpeg.marker_list; m != nullptr && orientation == 1; m = m->next) {
    orientation = ExifOrientation(m->data, m->data_length);
  }
  const bool across = orientation >= 5;  // turned a quarter: the sides swap
  st->info = {static_cast<int>(across ? jpeg.image_height : jpeg.image_width),
              static_cast<int>(across ? jpeg.image_width : jpeg.image_height), jpeg.num_components, orientation};
  if (sink == nullptr) {
    jpeg_destroy_decompress(&jpeg);
    return true;
  }
  if (jpeg.jpeg_color_space == JCS_CMYK || jpeg.jpeg_color_space == JCS_YCCK) {
    st->cmyk = true;
    jpeg_destroy_decompress(&jpeg);
    return false;
  }
  if (channels == 1 && jpeg.jpeg_color_space != JCS_GRAYSCALE) {
    st->colourRefused = true;
    jpeg_destroy_decompress(&jpeg);
    return false;
  }
  jpeg.out_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&jpeg);
  if (jpeg.output_components != channels) {
    std::snprintf(errors->message, sizeof errors->message, "unsupported JPEG colour layout");
    jpeg_destroy_decompress(&jpeg);
    return false;
  }
  const int w = static_cast<int>(jpeg.output_width), h = static_cast<int>(jpeg.output_height);
  const size_t n = size_t{jpeg.output_width} * static_cast<size_t>(channels);
  auto value = [channels](uint8_t v) { return static_cast<uint16_t>(channels == 1 ? v * 257 : v); };
  st->row.resize(n);
  if (orientation == 1) {
    // Upright already: row by row, nothing kept.
    st->values.resize(n);
    sink->Begin(w, h);
    while (jpeg.output_scanline < jpeg.output_height) {
      JSAMPROW rows[1] = {st->row.data()};
      const JDIMENSION y = jpeg.output_scanline;
      if (jpeg_read_scanlines(&jpeg, rows, 1) != 1) break;
      for (size_t i = 0; i < n; ++i) st->values[i] = value(st->row[i]);
      sink->Row(static_cast<int>(y), st->values.data());
    }
    jpeg_finish_decompress(&jpeg);
    jpeg_destroy_decompress(&jpeg);
    return true;
  }
  st->whole.resize(n * static_cast<size_t>(h));
  while (jpeg.output_scanline < jpeg.output_height) {
    JSAMPROW rows[1] = {st->whole.data() + n * jpeg.output_scanline};
    if (jpeg_read_scanlines(&jpeg, rows, 1) != 1) break;
  }
  jpeg_finish_decompress(&jpeg);
  jpeg_destroy_decompress(&jpeg);
  const int shownW = across ? h : w, shownH = across ? w : h;
  st->values.resize(static_cast<size_t>(shownW) * static_cast<size_t>(channels));
  sink->Begin(shownW, shownH);
  for (int Y = 0; Y < shownH; ++Y) {
    for (int X = 0; X < shownW; ++X) {
      int x = 0, y = 0;
      Stored(orientation, w, h, X, Y, &x, &y);
      const uint8_t* from = &st->whole[n * static_cast<size_t>(y) + static_cast<size_t>(x * channels)];
      for (int c = 0; c < channels; ++c) st->values[static_cast<size_t>(X * channels + c)] = value(from[c]);
    }
    sink->Row(Y, st->values.data());
  }
  return true;
}

std::unique_ptr<std::FILE, FileCloser> Open(const std::filesystem::path& path) {
  // A regular file only: a FIFO or a device would block or never end.
  const int fd = hostio::OpenData(path.string());
  std::unique_ptr<std::FILE, FileCloser> file(fd < 0 ? nullptr : fdopen(fd, "rb"));
  if (!file) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    throw vgafiles::FormatError(hostio::Printable(path.string()) + ": cannot open: " + hostio::DataError(err));
  }
  uint8_t start[3] = {};
  if (std::fread(start, 1, 3, file.get()) != 3 || !IsJpeg(start)) {
    throw vgafiles::FormatError(hostio::Printable(path.string()) + ": not a JPEG file (no JPEG start marker)");
  }
  std::rewind(file.get());
  return file;
}

void Run(const std::filesystem::path& path, int channels, pngio::RowSink* sink, State* st) {
  auto file = Open(path);
  ErrorSink errors{};
  std::snprintf(errors.message, sizeof errors.message, "out of memory");
  if (ReadInto(file.get(), channels, sink, st, &errors)) return;
  const std::string name = hostio::Printable(path.string());
  if (st->colourRefused) {
    throw vgafiles::FormatError(name + ": a colour photo; the height map must be grey (a grey PNG or JPEG)");
  }
  if (st->cmyk) throw vgafiles::FormatError(name + ": a CMYK JPEG; save it as RGB");
  throw vgafiles::FormatError(name + ": bad JPEG: " + errors.message);
}

}  // namespace

bool IsJpeg(std::span<const uint8_t> start) {
  return start.size() >= 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF;
}

Info ReadInfo(const std::filesystem::path& path) {
  State st;
  Run(path, 3, nullptr, &st);
  return st.info;
}

void StreamRows(const std::filesystem::path& path, int channels, pngio::RowSink& sink) {
  State st;
  Run(path, channels, &sink, &st);
}

}  // namespace jpegio
