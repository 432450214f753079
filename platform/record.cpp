#include "record.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hostio.h"
#include "platform.h"
#include "record_video.h"
#include "window.h"

namespace platform::record {
namespace {

// GIF delays are 16-bit centisecond counts; a longer stand is split.
constexpr int64_t kMaxDelayCs = 65535;
// Viewers show delays of 0 and 1 cs far longer than asked: frames are
// merged until they stand at least this long.
constexpr int64_t kMinDelayCs = 2;

struct Recorder {
  GifFileType* gif = nullptr;  // the encoder; null when not recording
  hostio::Output file;         // FILE.part, renamed to FILE at the end
  std::string error;        // the first failure; recording stops there
  std::vector<uint8_t> out;  // encoded bytes of the frame being written
  // The file's length after the last whole frame, for the signal handler.
  volatile off_t wholeBytes = 0;

  bool running = false;  // in the graphics mode: frames count
  double lastMs = 0;     // clock reading of the last frame event (or Resume)
  double totalMs = 0;    // recorded time so far
  int64_t writtenCs = 0;  // sum of the delays written

  // The newest frame not yet written, because it stood too short.
  bool havePending = false;
  std::vector<uint8_t> pendingScreen, pendingDac;
};

// Never destroyed: Close may run from exit procedures late in the process.
Recorder& r = *new Recorder;

// giflib's output: bytes collect in memory and reach the file a whole
// frame at a time, so that the file always ends on a frame boundary.
int Collect(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* rec = static_cast<Recorder*>(gif->UserData);
  rec->out.insert(rec->out.end(), bytes, bytes + count);
  return count;
}

void Fail(const std::string& why) {
  if (r.error.empty()) r.error = why;
}

std::string GifError(const GifFileType* gif) {
  const char* text = GifErrorString(gif->Error);
  return text != nullptr ? text : "GIF encoder error";
}

// Writes the collected bytes to the file.
void FlushOut() {
  if (r.error.empty() && !r.out.empty()) {
    std::string why = r.file.Write(r.out.data(), r.out.size());
    if (why.empty()) {
      r.wholeBytes = r.wholeBytes + static_cast<off_t>(r.out.size());
    } else {
      Fail(why);
    }
  }
  r.out.clear();
}

void WriteImage(const uint8_t* screen, const uint8_t* dac, int64_t delayCs) {
  if (r.gif == nullptr || !r.error.empty()) return;
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  if (map == nullptr) {
    Fail("out of memory");
    return;
  }
  for (int i = 0; i < 256; ++i) {
    map->Colors[i].Red = window::DacTo8(dac[i * 3] & 63);
    map->Colors[i].Green = window::DacTo8(dac[i * 3 + 1] & 63);
    map->Colors[i].Blue = window::DacTo8(dac[i * 3 + 2] & 63);
  }
  std::vector<GifPixelType> pixels(screen, screen + kScreenBytes);
  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSE_DO_NOT;
  gcb.UserInputFlag = false;
  gcb.DelayTime = static_cast<int>(delayCs);
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  EGifGCBToExtension(&gcb, extension);
  bool ok = EGifPutExtension(r.gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK &&
            EGifPutImageDesc(r.gif, 0, 0, kScreenWidth, kScreenHeight, false, map) == GIF_OK &&
            EGifPutLine(r.gif, pixels.data(), kScreenBytes) == GIF_OK;
  GifFreeMapObject(map);
  if (!ok) {
    Fail(GifError(r.gif));
    return;
  }
  FlushOut();
}

// A picture standing delayCs centiseconds, split into frames of the
// longest delay GIF can hold.
void WriteStanding(const uint8_t* screen, const uint8_t* dac, int64_t delayCs) {
  while (delayCs > kMaxDelayCs) {
    WriteImage(screen, dac, kMaxDelayCs);
    delayCs -= kMaxDelayCs;
  }
  WriteImage(screen, dac, delayCs);
}

// Centiseconds the recorded time has grown past what the written delays
// hold; rounding the running total keeps the sum of delays on the clock.
int64_t DueCs() { return std::llround(r.totalMs / 10.0) - r.writtenCs; }

void Advance(double ms) {
  if (ms > r.lastMs) r.totalMs += ms - r.lastMs;
  r.lastMs = ms;
}

void KeepPending(const uint8_t* screen, const uint8_t* dac) {
  r.pendingScreen.assign(screen, screen + kScreenBytes);
  r.pendingDac.assign(dac, dac + 768);
  r.havePending = true;
}

// The end of a stretch in the graphics mode: the frame held back as too
// short is written with the time due, at least the shortest delay, so that
// the last picture shown is in the file; without one, the screen as it is
// gets the time since the last frame when that is long enough to show.
void WriteLast(const uint8_t* screen, const uint8_t* dac) {
  int64_t due = DueCs();
  if (r.havePending) {
    screen = r.pendingScreen.data();
    dac = r.pendingDac.data();
  } else if (due < kMinDelayCs) {
    return;
  }
  int64_t delay = std::max(due, kMinDelayCs);
  r.writtenCs += delay;
  WriteStanding(screen, dac, delay);
  r.havePending = false;
}

}  // namespace

std::string Open(const std::string& path) {
  Close();
  // A video file name makes a video recording; anything else is a GIF.
  if (record_video::IsVideoPath(path)) return record_video::Open(path);
  r.file.Abandon();
  r.gif = nullptr;
  r.error.clear();
  r.out.clear();
  r.wholeBytes = 0;
  r.running = false;
  r.lastMs = r.totalMs = 0;
  r.writtenCs = 0;
  r.havePending = false;
  std::string why = r.file.Open(path);
  if (!why.empty()) return why;
  int code = 0;
  r.gif = EGifOpen(&r, Collect, &code);
  if (r.gif == nullptr) {
    r.file.Abandon();
    const char* text = GifErrorString(code);
    return text != nullptr ? text : "GIF encoder error";
  }
  EGifSetGifVersion(r.gif, true);
  // No global colour table: every frame brings its own.
  bool ok = EGifPutScreenDesc(r.gif, kScreenWidth, kScreenHeight, 8, 0, nullptr) == GIF_OK;
  // The NETSCAPE2.0 application extension: loop forever.
  static const GifByteType kApplication[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const GifByteType kLoop[] = {1, 0, 0};
  ok = ok && EGifPutExtensionLeader(r.gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(r.gif, sizeof kApplication, kApplication) == GIF_OK &&
       EGifPutExtensionBlock(r.gif, sizeof kLoop, kLoop) == GIF_OK &&
       EGifPutExtensionTrailer(r.gif) == GIF_OK;
  if (!ok) Fail(GifError(r.gif));
  FlushOut();
  if (!r.error.empty()) {
    std::string why = r.error;
    EGifCloseFile(r.gif, nullptr);
    r.gif = nullptr;
    r.file.Abandon();
    return why;
  }
  return "";
}

bool IsOpen() { return r.gif != nullptr || record_video::IsOpen(); }

void Resume(double ms) {
  record_video::Resume(ms);
  if (r.gif == nullptr) return;
  r.running = true;
  r.lastMs = ms;
}

void Frame(double ms, const uint8_t* screen, const uint8_t* dac) {
  record_video::Frame(ms, screen, dac);
  if (r.gif == nullptr || !r.running) return;
  Advance(ms);
  int64_t due = DueCs();
  if (due < kMinDelayCs) {
    KeepPending(screen, dac);
    return;
  }
  r.writtenCs += due;
  r.havePending = false;
  WriteStanding(screen, dac, due);
}

void Pause(double ms, const uint8_t* screen, const uint8_t* dac) {
  record_video::Pause(ms, screen, dac);
  if (r.gif == nullptr || !r.running) return;
  Advance(ms);
  WriteLast(screen, dac);
  r.running = false;
}

std::string Close() {
  if (record_video::IsOpen()) return record_video::Close();
  if (r.gif == nullptr) return "";
  if (r.running && r.havePending) WriteLast(nullptr, nullptr);
  r.running = false;
  int code = 0;
  if (EGifCloseFile(r.gif, &code) != GIF_OK) {
    const char* text = GifErrorString(code);
    Fail(text != nullptr ? text : "GIF encoder error");
  }
  r.gif = nullptr;
  FlushOut();
  if (r.error.empty()) {
    Fail(r.file.Commit());
  } else {
    r.file.Abandon();
  }
  r.havePending = false;
  return r.error;
}

void CloseFromSignal() {
  record_video::CloseFromSignal();
  const int fd = r.file.Fd();
  if (fd < 0) return;
  // Whatever a frame interrupted half-way left goes; the trailer after the
  // last whole frame completes the file. A stream written in place cannot
  // be cut back, and gets the trailer when it ends on a whole frame.
  const off_t whole = r.wholeBytes;
  const char trailer = ';';
  ssize_t n = -1;
  if (r.file.InPlace()) {
    if (r.out.empty()) n = ::write(fd, &trailer, 1);
  } else if (::ftruncate(fd, whole) == 0 && ::lseek(fd, whole, SEEK_SET) == whole) {
    n = ::write(fd, &trailer, 1);
  }
  if (n == 1) {
    r.file.CommitFromSignal();
  } else {
    r.file.AbandonFromSignal();
  }
}

}  // namespace platform::record
