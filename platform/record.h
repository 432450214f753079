// Recording a run: a file named .mp4, .webm or .mkv is a video (see
// record_video.h, which these calls hand it to); any other is an animated
// GIF, described here: every frame event's picture, with the
// DAC of that frame as its own colour table, and the time it stood on the
// display as its delay, so that fades and colour cycling play back as seen.
//
// The file is written as the run goes (one LZW-compressed 320 x 200 image
// per written frame, some kilobytes each; a long run at 50 written frames a
// second grows by megabytes a minute) under a temporary name, FILE.part,
// and renamed to FILE when the recording is closed.
//
// Time. A frame's delay is the clock time since the previous frame event:
// virtual time in a headless run, wall time in a window. Only time in the
// graphics mode counts. The delays are kept on a running total rounded to
// centiseconds, so that rounding never drifts; a frame that would stand
// less than 2 centiseconds is not written, and its time goes to the next
// frame that is (the later picture wins). An unpaced headless frame loop
// makes no virtual time, so all of its frames fold into one.
#pragma once

#include <cstdint>
#include <string>

namespace platform::record {

// Creates path.part and writes the GIF header and the loop extension.
// Returns an empty string, or why the file cannot be made.
std::string Open(const std::string& path);
bool IsOpen();

// The graphics mode began (or begins again) at clock reading ms: frames
// are recorded from here, and the time since counts.
void Resume(double ms);
// A frame event whose picture was shown at clock reading ms: the 64000
// page-1 indices and the 6-bit DAC.
void Frame(double ms, const uint8_t* screen, const uint8_t* dac);
// The graphics mode ends at ms with this picture on the screen: the last
// picture is written with the time it stood, and the time until the next
// Resume does not count.
void Pause(double ms, const uint8_t* screen, const uint8_t* dac);

// Ends the file (trailer), closes it and renames it to its name. Returns
// an empty string, or why the recording failed (the partial file is then
// removed). Does nothing, successfully, when no recording is open.
std::string Close();

// For a signal handler about to end the process: makes the file a valid
// GIF up to the last whole frame and gives it its name, with system calls
// that are safe in a handler only.
void CloseFromSignal();

}  // namespace platform::record
