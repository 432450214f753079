// The clock and the frame events: the 70.086 Hz retrace, pacing of frame
// loops, Delay, and the sleeps between them (virtual when headless).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "machine.h"
#include "record.h"
#include "testing.h"

namespace platform {

using namespace internal;

namespace {

// The clock readings and the frame counters.
struct Timeline {
  double virtualMs = 0;  // the headless clock
  Clock::time_point start = Clock::now();  // wall time 0
  double paceDeadlineMs = 0;  // when the paced frame loop's next frame is due
  uint64_t frames = 0;
  uint64_t retraces = 0;
};

Timeline& t = *new Timeline;

}  // namespace

namespace internal {

void ResetClock() { t = Timeline{}; }

double WallMs() {
  return std::chrono::duration<double, std::milli>(Clock::now() - t.start).count();
}

double NowMs() { return RunOptions().headless ? t.virtualMs : WallMs(); }

uint64_t Frames() { return t.frames; }

// Sleeps until the clock reads ms. In a window its events are handled
// meanwhile, and with present the picture is refreshed when one is due and
// there is time left to show it before ms.
void SleepUntilMs(double ms, bool present) {
  if (RunOptions().headless) {
    if (ms > t.virtualMs) t.virtualMs = ms;
    return;
  }
  for (;;) {
    double now = WallMs();
    if (now >= ms) return;
    if (!window::IsOpen()) {
      // The last step ends at the deadline itself (the kernel wakes the
      // thread a few tens of microseconds late at most): no spinning for
      // the last fraction of a millisecond.
      window::Sleep(ms - now);
      if (pendingSignal != 0) Finish(pendingSignal, 0);
      continue;
    }
    // Asleep until the deadline, woken early by the window's events, and
    // by a refresh that falls due with time left to show it; a paced frame
    // loop, whose frames were just shown, so wakes once a frame.
    double until = ms;
    const double due = std::max(now, NextPresentMs());
    if (present && ms - due > PresentCostMs() + 1.0) until = due;
    const bool events = window::WaitForEvents(until - now);
    if (pendingSignal != 0) Finish(pendingSignal, 0);
    if (!window::IsOpen()) continue;
    now = WallMs();
    if (events) PumpWindow(now, true);
    if (present && PresentDue(now) && ms - now > PresentCostMs() + 1.0) {
      Present(now);
    }
  }
}

// The next retrace tick strictly after the clock reading ms.
double NextRetraceMs(double ms) {
  double tick = std::floor(ms / kRetraceMs + 1e-9) + 1;
  return tick * kRetraceMs;
}

// A frame event: the previous retrace frame ends, the counters move on.
uint64_t BeginFrame() {
  EndPendingFrame();
  ++t.frames;
  StartFrameReads();
  return t.frames;
}

}  // namespace internal

void WaitRetrace() {
  uint64_t frame = BeginFrame();
  ++t.retraces;
  // The picture of this retrace is shown right after it: no refresh in
  // the short sleep before.
  SleepUntilMs(NextRetraceMs(NowMs()), false);
  Present(NowMs());
  RetraceShown(frame, NowMs());
  Service(false);
}

void FrameComplete() {
  uint64_t frame = BeginFrame();
  const Options& o = RunOptions();
  double pace = o.pace >= 0 ? o.pace : (o.headless ? 0 : 70.0);
  if (pace > 0) {
    double step = 1000.0 / pace;
    if (o.headless) {
      t.virtualMs += step;
    } else {
      double now = WallMs();
      t.paceDeadlineMs += step;
      // Far behind (a pause, a slow frame): start the pace afresh.
      if (t.paceDeadlineMs < now - step) t.paceDeadlineMs = now;
      SleepUntilMs(t.paceDeadlineMs, true);
    }
  }
  // Unpaced, a frame loop runs far faster than any screen: show only as
  // many of its frames as the refresh rate takes.
  double now = NowMs();
  if (pace > 0 || PresentDue(now)) Present(now);
  FrameEnded(frame, now);
  Service(false);
}

void Delay(uint16_t ms) {
  uint64_t frame = BeginFrame();
  SleepUntilMs(NowMs() + ms, true);
  double now = NowMs();
  if (PresentDue(now)) Present(now);
  FrameEnded(frame, now);
  Service(false);
}

// ---------------------------------------------------------------- test hooks

namespace testing {

uint64_t FrameCount() { return t.frames; }
uint64_t RetraceCount() { return t.retraces; }
double VirtualMs() { return t.virtualMs; }

}  // namespace testing

}  // namespace platform
