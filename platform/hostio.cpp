#include "hostio.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace hostio {
namespace {

std::string Reason(int err) { return std::strerror(err); }

// Writes all of the bytes to fd. Returns an empty string or why not.
std::string WriteAll(int fd, const void* bytes, size_t count) {
  const auto* p = static_cast<const char*>(bytes);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Reason(n < 0 ? errno : EIO);
    done += static_cast<size_t>(n);
  }
  return "";
}

// What a file that is not regular is, for the refusal.
std::string NotRegular(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder";
  if (S_ISFIFO(mode)) return "is a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
  if (S_ISSOCK(mode)) return "is a socket";
  return "is not a regular file";
}

// The standard stream (1 or 2) that is the same file as st, or -1.
int SameAsStream(const struct stat& st) {
  for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat s {};
    if (fstat(stream, &s) == 0 && s.st_dev == st.st_dev && s.st_ino == st.st_ino) return stream;
  }
  return -1;
}

std::string ParentOf(const std::string& path) {
  std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

}  // namespace

std::string UniqueSuffix(int serial) {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  char text[64];
  std::snprintf(text, sizeof text, "%ld-%lx%x", static_cast<long>(getpid()),
                static_cast<unsigned long>(t.tv_nsec) ^ static_cast<unsigned long>(t.tv_sec) << 20,
                static_cast<unsigned>(serial));
  return text;
}

std::string Printable(std::string_view text, size_t limit) {
  std::string shown;
  const size_t n = text.size() < limit ? text.size() : limit;
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      shown += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  if (n < text.size()) shown += "...";
  return shown;
}

int StandardStreamOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? SameAsStream(st) : -1;
}

std::string UseFolder(const std::string& folder, bool* made) {
  if (made != nullptr) *made = false;
  if (folder.empty()) return "";
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "";
    const std::string shown = Printable(folder);
    return "'" + shown + "' is not a folder";
  }
  if (errno != ENOENT) return Reason(errno);
  const std::string parent = ParentOf(folder);
  if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return "folder '" + Printable(parent) + "' does not exist";
  }
  if (mkdir(folder.c_str(), 0777) != 0) {
    if (errno == EEXIST && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "";
    return Reason(errno);
  }
  if (made != nullptr) *made = true;
  return "";
}

std::string Output::Open(const std::string& path) {
  Abandon();
  if (path.empty()) return "no file name";
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    const int stream = SameAsStream(st);
    if (stream >= 0) {
      fd_ = fcntl(stream, F_DUPFD_CLOEXEC, 3);
      if (fd_ < 0) return Reason(errno);
      inPlace_ = true;
      target_ = path;
      return "";
    }
    if (!S_ISREG(st.st_mode)) return NotRegular(st.st_mode);
    target_ = path;
    struct stat link {};
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      // A link stays a link: the file it leads to is the one replaced.
      char* resolved = realpath(path.c_str(), nullptr);
      if (resolved == nullptr) return Reason(errno);
      target_ = resolved;
      std::free(resolved);
    }
  } else {
    if (errno != ENOENT) return Reason(errno);
    struct stat link {};
    if (lstat(path.c_str(), &link) == 0) return "is a link to nothing";
    target_ = path;
    bool made = false;
    std::string why = UseFolder(ParentOf(path), &made);
    if (!why.empty()) return why;
    if (made) madeDir_ = ParentOf(path);
  }
  // A temporary name that nothing holds yet: FILE.part, or with the
  // process number and a serial when that is taken.
  for (int serial = 0; serial < 100 && fd_ < 0; ++serial) {
    temp_ = target_ + ".part";
    if (serial > 0) temp_.append("-").append(std::to_string(getpid())).append("-").append(std::to_string(serial));
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    const int err = errno;
    temp_.clear();
    Abandon();
    return Reason(err);
  }
  return "";
}

std::string Output::Write(const void* bytes, size_t count) {
  if (fd_ < 0) return "not open";
  return WriteAll(fd_, bytes, count);
}

std::string Output::Commit() {
  if (fd_ < 0) return "not open";
  const int fd = fd_;
  fd_ = -1;
  std::string why;
  if (::close(fd) != 0) why = Reason(errno);
  if (why.empty() && !inPlace_) {
    // The target may have changed since Open: only a regular file (or
    // nothing) is replaced.
    struct stat st {};
    if (lstat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      why = NotRegular(st.st_mode);
    } else if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
      why = Reason(errno);
    } else {
      temp_.clear();
      madeDir_.clear();
    }
  }
  Abandon();
  return why;
}

void Output::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  if (!madeDir_.empty()) ::rmdir(madeDir_.c_str());  // only when empty
  temp_.clear();
  madeDir_.clear();
  target_.clear();
  inPlace_ = false;
}

void Output::CommitFromSignal() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  if (!inPlace_ && !temp_.empty()) ::rename(temp_.c_str(), target_.c_str());
}

void Output::AbandonFromSignal() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  if (!inPlace_ && !temp_.empty()) ::unlink(temp_.c_str());
  if (!madeDir_.empty()) ::rmdir(madeDir_.c_str());  // only when empty
}

std::string WriteFile(const std::string& path, const void* bytes, size_t count) {
  Output out;
  std::string why = out.Open(path);
  if (why.empty()) why = out.Write(bytes, count);
  if (why.empty()) why = out.Commit();
  return why;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
#if defined(__GLIBC__) && defined(RENAME_NOREPLACE)
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // A file system without that rename: a hard link is just as exclusive.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

std::string WriteNewFile(const std::string& folder, const std::string& stem, const void* bytes,
                         size_t count, const std::function<std::string()>& nextName, long tries,
                         std::string* path) {
  // The whole file first, under a name of its own that no one else has.
  // (Made by open rather than mkstemp, which would make it 0600: the file
  // has the mode a plain create gives.)
  std::string temp;
  int fd = -1;
  for (int serial = 0; serial < 100 && fd < 0; ++serial) {
    temp = (std::filesystem::path(folder) / ("." + stem + "-" + UniqueSuffix(serial))).string();
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Reason(errno);
  std::string why = WriteAll(fd, bytes, count);
  if (::close(fd) != 0 && why.empty()) why = Reason(errno);
  if (why.empty()) {
    // Then the first free name; a program writing into the same folder at
    // the same moment takes another.
    for (long n = 0; n < tries; ++n) {
      const std::string target = nextName();
      const int err = RenameNoReplace(temp, target);
      if (err == 0) {
        *path = target;
        return "";
      }
      if (err != EEXIST) {
        why = Reason(err);
        break;
      }
    }
    if (why.empty()) why = "no free name";
  }
  ::unlink(temp.c_str());
  return why;
}

void FillClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: fd itself, as the ones below it are open.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened == fd) continue;
    if (opened >= 0 && dup2(opened, fd) == fd) {
      ::close(opened);
      continue;
    }
    static const char kWhy[] = "cannot open /dev/null for a closed standard stream\n";
    if (fcntl(STDERR_FILENO, F_GETFD) != -1) {
      const ssize_t ignored = ::write(STDERR_FILENO, kWhy, sizeof kWhy - 1);
      (void)ignored;
    }
    _exit(1);
  }
}

void IgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

int OpenData(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  // Non-blocking, in case the name now stands for a FIFO or a device;
  // checked again on what was opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = err;
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::string DataError(int err) {
  if (err == EISDIR) return "is a folder";
  if (err == EINVAL) return "is not a regular file";
  return Reason(err);
}

}  // namespace hostio
