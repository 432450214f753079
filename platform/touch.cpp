// The touch points: Poll's countdown, and the host's work done at each
// touch point (window, script, terminal, the no-input stop) with the poll
// limit that paces busy-waits.

#include <algorithm>
#include <climits>
#include <cmath>

#include "machine.h"
#include "testing.h"
#include "window.h"

namespace platform {

using namespace internal;

namespace {

// The touch points' state. Poll's counter of reads left until the next
// service lives in platform.h (detail::pollCountdown), so that the common
// read inlines to a decrement. armed is the value it was last set to: the
// reads done since are armed - pollCountdown, folded into the counters by
// SyncPolls.
struct Touch {
  int32_t armed = 1;
  uint64_t polls = 0;
  uint64_t pollsSinceFrame = 0;
  bool inService = false;      // the host's work of a touch point is under way
  bool serviceInPoll = false;  // ... inside a key-table read, which has not happened yet
  // The poll limit: the retrace period the count belongs to, the poll
  // count when that period began, and the reads in it.
  int64_t pollPeriod = -1;
  uint64_t pollsAtPeriod = 0;
  int64_t pollsInPeriod = 0;
};

Touch& touch = *new Touch;

int64_t PollLimit() { return PollLimitOf(RunOptions()); }

void ServiceOnce(bool inPoll);

}  // namespace

namespace internal {

void ResetTouch() {
  touch = Touch{};
  detail::pollCountdown = touch.armed;
}

uint64_t Polls() { return touch.polls; }
uint64_t PollsSinceFrame() { return touch.pollsSinceFrame; }
bool ServiceInPoll() { return touch.serviceInPoll; }
void LeaveService() { touch.inService = false; }

void StartFrameReads() {
  SyncPolls();
  touch.pollsSinceFrame = 0;
}

void SyncPolls() {
  const int64_t used = int64_t{touch.armed} - detail::pollCountdown;
  touch.polls += static_cast<uint64_t>(used);
  touch.pollsSinceFrame += static_cast<uint64_t>(used);
  touch.armed = detail::pollCountdown;
}

// Sets the number of reads until the next service.
void Arm(int32_t reads) {
  SyncPolls();
  detail::pollCountdown = reads;
  touch.armed = reads;
}

void Service(bool inPoll) {
  SyncPolls();
  // A handler or a window call that reads the key table must not start the
  // host's work again inside itself.
  if (touch.inService) return;
  touch.inService = true;
  touch.serviceInPoll = inPoll;
  ServiceOnce(inPoll);
  touch.serviceInPoll = false;
  touch.inService = false;
}

}  // namespace internal

namespace {

void ServiceOnce(bool inPoll) {
  if (pendingSignal != 0) Finish(pendingSignal, 0);
  double now = NowMs();
  if (window::IsOpen()) {
    PumpWindow(now);
    if (PresentDue(now)) Present(now);
  }
  RunScript(inPoll, false);
  ReadTerminal(WallMs());
  ServeLive();
  CheckIdle();

  // At most so many key-table reads per retrace period: a busy-wait then
  // waits for the next retrace instead of spinning.
  int64_t limit = PollLimit();
  if (inPoll && limit > 0) {
    int64_t period = static_cast<int64_t>(std::floor(now / kRetraceMs + 1e-9));
    if (period != touch.pollPeriod) {
      touch.pollPeriod = period;
      touch.pollsAtPeriod = touch.polls - 1;
    }
    touch.pollsInPeriod = static_cast<int64_t>(touch.polls - touch.pollsAtPeriod);
    if (touch.pollsInPeriod >= limit) {
      SleepUntilMs(NextRetraceMs(now), true);
      touch.pollPeriod = -1;
      touch.pollsInPeriod = 0;
    }
  }

  // When the next service is due.
  int64_t next = kServiceEvery;
  next = std::min(next, ScriptReadsLeft());
  next = std::min(next, LiveReadsLeft());
  if (limit > 0) next = std::min<int64_t>(next, std::max<int64_t>(1, limit - touch.pollsInPeriod));
  next = std::min(next, IdleReadsLeft());
  int32_t reads = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(1, next), INT32_MAX));
  Arm(reads);
}

}  // namespace

namespace detail {
int32_t pollCountdown = 1;
void PollService() { Service(true); }
}  // namespace detail

uint64_t testing::PollCount() {
  SyncPolls();
  return touch.polls;
}

}  // namespace platform
