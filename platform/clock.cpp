// The clock and the frame events: the 70.086 Hz retrace, pacing of frame
// loops, Delay, and the sleeps between them (virtual when headless).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "machine.h"
#include "record.h"

namespace platform {

using namespace internal;

namespace internal {

double WallMs() {
  return std::chrono::duration<double, std::milli>(Clock::now() - m.start).count();
}

double NowMs() { return m.options.headless ? m.virtualMs : WallMs(); }

// Sleeps until the clock reads ms. In a window its events are handled
// meanwhile, and with present the picture is refreshed when one is due and
// there is time left to show it before ms.
void SleepUntilMs(double ms, bool present) {
  if (m.options.headless) {
    if (ms > m.virtualMs) m.virtualMs = ms;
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
    const double due = std::max(now, m.lastPresentMs + kPresentMs);
    if (present && ms - due > m.presentCostMs + 1.0) until = due;
    const bool events = window::WaitForEvents(until - now);
    if (pendingSignal != 0) Finish(pendingSignal, 0);
    if (!window::IsOpen()) continue;
    now = WallMs();
    if (events) PumpWindow(now, true);
    if (present && now - m.lastPresentMs >= kPresentMs && ms - now > m.presentCostMs + 1.0) {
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
  ++m.frames;
  SyncPolls();
  m.pollsSinceFrame = 0;
  return m.frames;
}

}  // namespace internal

void WaitRetrace() {
  uint64_t frame = BeginFrame();
  ++m.retraces;
  // The picture of this retrace is shown right after it: no refresh in
  // the short sleep before.
  SleepUntilMs(NextRetraceMs(NowMs()), false);
  Present(NowMs());
  m.pendingCapture = true;
  m.pendingFrame = frame;
  m.pendingShownMs = NowMs();
  Service(false);
}

void FrameComplete() {
  uint64_t frame = BeginFrame();
  double pace = m.options.pace >= 0 ? m.options.pace : (m.options.headless ? 0 : 70.0);
  if (pace > 0) {
    double step = 1000.0 / pace;
    if (m.options.headless) {
      m.virtualMs += step;
    } else {
      double now = WallMs();
      m.paceDeadlineMs += step;
      // Far behind (a pause, a slow frame): start the pace afresh.
      if (m.paceDeadlineMs < now - step) m.paceDeadlineMs = now;
      SleepUntilMs(m.paceDeadlineMs, true);
    }
  }
  // Unpaced, a frame loop runs far faster than any screen: show only as
  // many of its frames as the refresh rate takes.
  double now = NowMs();
  if (pace > 0 || now - m.lastPresentMs >= kPresentMs) Present(now);
  FrameEnded(frame, now);
  Service(false);
}

void Delay(uint16_t ms) {
  uint64_t frame = BeginFrame();
  SleepUntilMs(NowMs() + ms, true);
  double now = NowMs();
  if (now - m.lastPresentMs >= kPresentMs) Present(now);
  FrameEnded(frame, now);
  Service(false);
}

}  // namespace platform
