// What frames leave behind: PNG captures chosen by --capture, the picture
// for --capture-exit, F12's screenshots, the recording of each frame, and
// the --frames limit.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "capture.h"
#include "hostio.h"
#include "machine.h"
#include "record.h"

namespace platform {

using namespace internal;

namespace {

// The outputs' state between frames.
struct Outputs {
  // A retrace frame waits for its end: its number and when it was shown.
  bool pendingCapture = false;
  uint64_t pendingFrame = 0;
  double pendingShownMs = 0;
  // The picture kept for --capture-exit.
  bool haveExitPicture = false;
  std::vector<uint8_t> exitPixels, exitPalette;
  int exitWidth = 0, exitHeight = 0;
  long screenshots = 0;  // the number of the last screenshot written
};

Outputs& out = *new Outputs;

}  // namespace

namespace internal {

void ResetOutputs() { out = Outputs{}; }

std::string CapturePath(const std::string& file) {
  return (std::filesystem::path(RunOptions().captureDir) / file).string();
}

// Writes one capture; false (after a message) when it cannot be written.
bool TryWriteCapture(const std::string& path, const Picture& picture) {
  std::string why = capture::WritePng(path, picture);
  if (why.empty()) return true;
  std::fprintf(stderr, "%s: cannot write %s: %s\n", Name(), hostio::Printable(path).c_str(),
               why.c_str());
  return false;
}

// A capture the run cannot do without: when it fails, the run ends.
void WriteCapture(const std::string& path, const Picture& picture) {
  if (!TryWriteCapture(path, picture)) Finish(1, 0);
}

bool CaptureWanted(uint64_t frame) {
  if (RunOptions().captureAll) return true;
  for (auto [from, to] : RunOptions().captureRanges) {
    if (frame >= from && frame <= to) return true;
  }
  return false;
}

std::string FramePath(uint64_t frame) {
  char file[32];
  std::snprintf(file, sizeof file, "frame-%06llu.png", static_cast<unsigned long long>(frame));
  return CapturePath(file);
}

void CaptureNow(uint64_t frame) {
  if (CaptureWanted(frame)) WriteCapture(FramePath(frame), CurrentPicture(-1));
}

// A frame shown at clock reading shownMs has ended: captured when chosen,
// recorded, and the end of the run when it was the last frame asked for.
void FrameEnded(uint64_t frame, double shownMs) {
  CaptureNow(frame);
  record::Frame(shownMs, ScreenFrame(), Dac());
  if (RunOptions().frameLimit != 0 && frame >= RunOptions().frameLimit) Finish(0, 0);
}

// A retrace frame is shown until the next DAC load, frame event or mode
// change: it ends there.
void RetraceShown(uint64_t frame, double shownMs) {
  out.pendingCapture = true;
  out.pendingFrame = frame;
  out.pendingShownMs = shownMs;
}

void EndPendingFrame() {
  if (!out.pendingCapture) return;
  out.pendingCapture = false;
  FrameEnded(out.pendingFrame, out.pendingShownMs);
}

bool EndPendingFrameAtExit() {
  if (!out.pendingCapture) return true;
  out.pendingCapture = false;
  bool written = true;
  if (CaptureWanted(out.pendingFrame)) written = TryWriteCapture(FramePath(out.pendingFrame), CurrentPicture(-1));
  record::Frame(out.pendingShownMs, ScreenFrame(), Dac());
  return written;
}

void KeepExitPicture() {
  Picture p = CurrentPicture(-1);
  out.exitPixels.assign(p.pixels, p.pixels + static_cast<size_t>(p.width) * static_cast<size_t>(p.height));
  out.exitPalette.assign(p.palette, p.palette + static_cast<size_t>(p.colours) * 3);
  out.exitWidth = p.width;
  out.exitHeight = p.height;
  out.haveExitPicture = true;
}

bool WriteExitPicture(const std::string& path) {
  if (!out.haveExitPicture) KeepExitPicture();
  Picture exit{out.exitPixels.data(), out.exitWidth, out.exitHeight, out.exitPalette.data(),
               static_cast<int>(out.exitPalette.size() / 3)};
  return TryWriteCapture(path, exit);
}

// Never over an earlier file; the path goes to the terminal.
void SaveScreenshot() {
  std::string folder = std::filesystem::path(RunOptions().captureDir).lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string path;
  std::string why = capture::WriteNumbered(folder, "screenshot", CurrentPicture(-1), &out.screenshots, &path);
  EndConsoleLine();
  if (why.empty()) {
    std::fprintf(stderr, "%s: saved %s\n", Name(), hostio::Printable(path).c_str());
  } else {
    std::fprintf(stderr, "%s: cannot save a screenshot in %s: %s\n", Name(),
                 hostio::Printable(folder).c_str(), why.c_str());
  }
}

}  // namespace internal

}  // namespace platform
