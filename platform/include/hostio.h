// The host's files as the programs and the converter meet them: outputs
// written beside their target and renamed into place when whole, data files
// opened so that nothing but a regular file is read (and nothing blocks),
// and outside text made safe to print in a message. No SDL, no machine
// state: vgaconv and the generator use it too.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace hostio {

// ------------------------------------------------------------ messages

// The longest stretch of outside text a message quotes, in bytes of the
// original; longer text is cut there and ends in "...".
constexpr size_t kShownBytes = 120;

// Outside text (a file name, a word from a script, an option's value) as a
// message may show it: printable ASCII as it is, a backslash as "\\",
// every other byte as \xNN, cut at limit bytes with "..." after it.
std::string Printable(std::string_view text, size_t limit = kShownBytes);

// ------------------------------------------------------------ outputs

// The rule for every file the programs and the tools write:
// - the target is absent or a regular file (or a link to one, which stays
//   a link: the file it names is replaced): the bytes go to a temporary
//   file beside it, made new (never one that was there), and are renamed
//   onto the target only when complete; on any failure the temporary goes
//   and the target is as it was;
// - the target is the program's own standard output or standard error
//   (/dev/stdout, /dev/fd/2, the terminal it writes to, the file or pipe
//   they were redirected to): written there in place, as a stream;
// - anything else that exists at the target (a folder, a FIFO, a device,
//   a socket, a link to one, a link to nothing) is refused and left alone;
// - a missing folder is made when it is the last level only (its parent
//   exists); it is taken away again when the write fails and it is empty.
class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { Abandon(); }

  // Makes the file to write to. Returns an empty string, or why the path
  // cannot be written (a short reason such as "is a FIFO").
  std::string Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  // Written in place to a standard stream: no rename, no truncation.
  bool InPlace() const { return inPlace_; }
  int Fd() const { return fd_; }

  // Writes all of the bytes. Returns an empty string or why not.
  std::string Write(const void* bytes, size_t count);
  // Closes the file and renames it onto the target. Returns an empty
  // string, or why not (then as Abandon).
  std::string Commit();
  // Removes the temporary file (and a folder Open made, when empty); the
  // target stays as it was.
  void Abandon();
  // For a signal handler about to end the process: closes the file and
  // renames it onto the target, with calls that are safe there only.
  void CommitFromSignal();
  // The same for a file that cannot be made whole: closed, the temporary
  // removed.
  void AbandonFromSignal();

 private:
  int fd_ = -1;
  bool inPlace_ = false;
  std::string target_;   // the file replaced (a link's target resolved)
  std::string temp_;     // the temporary beside it; empty in place
  std::string madeDir_;  // the folder Open made, or empty
};

// The standard stream (1 or 2) that path is the same file as (/dev/stdout,
// the file or pipe standard output goes to), or -1.
int StandardStreamOf(const std::string& path);

// Open, Write and Commit of one block of bytes.
std::string WriteFile(const std::string& path, const void* bytes, size_t count);

// Gives the finished file `from` the name `to` unless that name is taken;
// never replaces a file. Returns 0, or the error (EEXIST when taken).
int RenameNoReplace(const std::string& from, const std::string& to);

// An output that must not replace anything, under the first free one of a
// series of names: the bytes go whole to a new temporary file in folder
// (".STEM-XXXXXX"), which then takes the first name from nextName that no
// file holds, at most `tries` names; on any failure the temporary goes.
// Returns an empty string or why not; *path is the name taken.
std::string WriteNewFile(const std::string& folder, const std::string& stem, const void* bytes,
                         size_t count, const std::function<std::string()>& nextName, long tries,
                         std::string* path);

// A name part that no other process, and no other call of this one with
// another serial, makes at the same moment: the process number, the clock
// and the serial. For temporary names made with O_EXCL (or mkdir), tried
// again with the next serial when taken.
std::string UniqueSuffix(int serial);

// Makes folder when it is missing and its parent exists (the last level
// only). Returns an empty string or why the folder cannot be used; *made
// (when given) says whether it was made here.
std::string UseFolder(const std::string& folder, bool* made = nullptr);

// Opens the null device on each of the standard descriptors 0, 1 and 2
// that is closed, so that the first file or connection opened later cannot
// take its number (and be read as input, or written with console text).
// Called first thing at start-up. Ends the process with status 1 when the
// null device cannot be opened.
void FillClosedStandardStreams();

// Ignores SIGXFSZ, so that a file-size limit makes a write fail with EFBIG
// ("File too large") instead of ending the process.
void IgnoreFileSizeSignal();

// ------------------------------------------------------------ data files

// Opens path for reading when it is a regular file, without ever blocking
// (a FIFO, a device or a folder is not opened for reading). Returns the
// descriptor, or -1 with errno set: EISDIR for a folder, EINVAL for any
// other file that is not regular, or the error of the open.
int OpenData(const std::string& path);
// Why OpenData failed, as a short reason ("is a folder", "is not a regular
// file", or the system's text).
std::string DataError(int err);

}  // namespace hostio
