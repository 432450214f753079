// JPEG through libjpeg: its errors land by longjmp in a frame that owns no
// C++ object, and become exceptions with the file's name once out of it.
#include "jpegio.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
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
  std::vector<uint16_t> values;
};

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
  jpeg_read_header(&jpeg, TRUE);
  st->info = {static_cast<int>(jpeg.image_width), static_cast<int>(jpeg.image_height), jpeg.num_components};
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
  const size_t n = size_t{jpeg.output_width} * static_cast<size_t>(channels);
  st->row.resize(n);
  st->values.resize(n);
  sink->Begin(static_cast<int>(jpeg.output_width), static_cast<int>(jpeg.output_height));
  while (jpeg.output_scanline < jpeg.output_height) {
    JSAMPROW rows[1] = {st->row.data()};
    const JDIMENSION y = jpeg.output_scanline;
    if (jpeg_read_scanlines(&jpeg, rows, 1) != 1) break;
    for (size_t i = 0; i < n; ++i) {
      st->values[i] = static_cast<uint16_t>(channels == 1 ? st->row[i] * 257 : st->row[i]);
    }
    sink->Row(static_cast<int>(y), st->values.data());
  }
  jpeg_finish_decompress(&jpeg);
  jpeg_destroy_decompress(&jpeg);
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
