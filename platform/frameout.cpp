// What frames leave behind: PNG captures chosen by --capture, the picture
// for --capture-exit, the recording of each frame, and the --frames limit.

#include <cstdio>
#include <filesystem>

#include "capture.h"
#include "hostio.h"
#include "machine.h"
#include "record.h"

namespace platform {

using namespace internal;

namespace internal {

std::string CapturePath(const std::string& file) {
  return (std::filesystem::path(m.options.captureDir) / file).string();
}

// Writes one capture; false (after a message) when it cannot be written.
bool TryWriteCapture(const std::string& path, const Picture& picture) {
  std::string why = capture::WritePng(path, picture);
  if (why.empty()) return true;
  std::fprintf(stderr, "%s: cannot write %s: %s\n", m.name.c_str(), hostio::Printable(path).c_str(),
               why.c_str());
  return false;
}

// A capture the run cannot do without: when it fails, the run ends.
void WriteCapture(const std::string& path, const Picture& picture) {
  if (!TryWriteCapture(path, picture)) Finish(1, 0);
}

bool CaptureWanted(uint64_t frame) {
  if (m.options.captureAll) return true;
  for (auto [from, to] : m.options.captureRanges) {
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
  record::Frame(shownMs, m.screen, m.dac);
  if (m.options.frameLimit != 0 && frame >= m.options.frameLimit) Finish(0, 0);
}

// A retrace frame is shown until the next DAC load, frame event or mode
// change: it ends there.
void EndPendingFrame() {
  if (!m.pendingCapture) return;
  m.pendingCapture = false;
  FrameEnded(m.pendingFrame, m.pendingShownMs);
}

void KeepExitPicture() {
  Picture p = CurrentPicture(-1);
  m.exitPixels.assign(p.pixels, p.pixels + static_cast<size_t>(p.width) * static_cast<size_t>(p.height));
  m.exitPalette.assign(p.palette, p.palette + static_cast<size_t>(p.colours) * 3);
  m.exitWidth = p.width;
  m.exitHeight = p.height;
  m.haveExitPicture = true;
}

}  // namespace internal

}  // namespace platform
