// Recording a run as video through FFmpeg's libraries: every frame event's
// picture at its own time on the 70.086 Hz retrace clock, so that fades and
// colour cycling play back as the screen showed them.
//
// The picture is enlarged 4 x by repetition (1280 x 800) and flagged with a
// 5:6 sample aspect, so that players show it at 4:3 as the VGA monitor did.
// The container follows the file's name:
//   .mp4  H.264 (libx264), 4:2:0
//   .webm VP9 (libvpx), 4:2:0
//   .mkv  FFV1, RGB: lossless, it decodes back to the captures pixel for pixel
// At 4 x repetition every 2 x 2 block of the half-size colour planes lies
// inside one source pixel, so the 4:2:0 codecs lose nothing to the colour
// subsampling; only their own quantisation.
//
// Time. Frames are stamped in retraces of graphics-mode time (the same
// clock as the GIF recording: virtual in a headless run, wall time in a
// window; text-mode stretches do not count). A frame event that falls on
// the retrace of the one before moves to the next retrace, so that jitter
// in a window keeps every frame; when that is not enough (frames faster
// than the retrace, as an unpaced headless loop makes) the later picture
// takes the frame's place.
//
// The file is written under FILE.part and renamed when the recording is
// closed; to standard output it is written as a stream (MP4 fragmented).
// A recording cut short by a signal cannot be completed safely from the
// handler, so it goes (a stream keeps what was written).
#pragma once

#include <cstdint>
#include <string>

namespace platform::record_video {

// Whether path names a video recording (.mp4, .webm or .mkv, any case).
bool IsVideoPath(const std::string& path);

// The same calls as platform::record, for a video file.
std::string Open(const std::string& path);
bool IsOpen();
void Resume(double ms);
void Frame(double ms, const uint8_t* screen, const uint8_t* dac);
void Pause(double ms, const uint8_t* screen, const uint8_t* dac);
std::string Close();
void CloseFromSignal();

// The retrace period, in milliseconds: 800 x 449 dots at 25.175 MHz.
constexpr int64_t kRetraceNum = 1796;       // seconds, as the fraction
constexpr int64_t kRetraceDen = 125875;     // kRetraceNum / kRetraceDen
constexpr double kRetraceMs = 1000.0 * kRetraceNum / kRetraceDen;
// The enlargement in each direction.
constexpr int kScale = 4;

}  // namespace platform::record_video
