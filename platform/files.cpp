// Files opened for reading as raw bytes, with the run time's result codes.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "hostio.h"
#include "machine.h"

namespace platform {

using namespace internal;

namespace {

// The data files open now, in the order they were opened, by name: a run
// time error names the one being read.
std::vector<std::pair<const File*, std::string>>& OpenFiles() {
  static auto& files = *new std::vector<std::pair<const File*, std::string>>;
  return files;
}

}  // namespace

namespace internal {

const std::string* ReadingFile() {
  const auto& files = OpenFiles();
  return files.empty() ? nullptr : &files.back().second;
}

}  // namespace internal

File::~File() { Close(); }

uint16_t File::Open(std::string_view name) {
  Close();
  std::string path(name);
  if (path.empty()) return 2;
  // Only a regular file is opened, and never so that the open can block
  // (a FIFO, a device): anything else is refused as a folder is.
  const int fd = hostio::OpenData(path);
  std::FILE* f = fd < 0 ? nullptr : fdopen(fd, "rb");
  if (f == nullptr) {
    int err = errno;
    if (fd >= 0) close(fd);
    if (err == EISDIR || err == EINVAL) return 5;
    if (err == ENOENT) {
      // A missing folder on the way is "path not found".
      std::filesystem::path parent = std::filesystem::path(path).parent_path();
      std::error_code ec;
      if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) return 3;
      return 2;
    }
    if (err == ENOTDIR) return 3;
    return 5;
  }
  handle_ = f;
  OpenFiles().emplace_back(this, path);
  return 0;
}

uint16_t File::Read(void* buffer, uint32_t count, uint32_t* got) {
  if (handle_ == nullptr) return 103;
  auto* f = static_cast<std::FILE*>(handle_);
  size_t n = count == 0 ? 0 : std::fread(buffer, 1, count, f);
  if (got != nullptr) *got = static_cast<uint32_t>(n);
  if (std::ferror(f)) {
    std::clearerr(f);
    return 100;
  }
  if (n < count && got == nullptr) return 100;
  return 0;
}

uint16_t File::Seek(int32_t position) {
  if (handle_ == nullptr) return 103;
  if (position < 0) return 100;
  if (std::fseek(static_cast<std::FILE*>(handle_), position, SEEK_SET) != 0) return 100;
  return 0;
}

int32_t File::Size() const {
  if (handle_ == nullptr) return -1;
  struct stat st {};
  if (fstat(fileno(static_cast<std::FILE*>(handle_)), &st) != 0) return -1;
  return static_cast<int32_t>(std::min<off_t>(st.st_size, 0x7FFFFFFF));
}

bool File::Eof() const {
  if (handle_ == nullptr) return true;
  long pos = std::ftell(static_cast<std::FILE*>(handle_));
  return pos < 0 || pos >= Size();
}

uint16_t File::Close() {
  if (handle_ == nullptr) return 103;
  std::fclose(static_cast<std::FILE*>(handle_));
  handle_ = nullptr;
  auto& files = OpenFiles();
  for (auto it = files.begin(); it != files.end(); ++it) {
    if (it->first == this) {
      files.erase(it);
      break;
    }
  }
  return 0;
}

void FileNote(std::string_view file, std::string_view note) {
  const std::string line = std::string(Name()) + ": " + hostio::Printable(file) + ": " + std::string(note) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
