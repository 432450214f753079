// The touch points: Poll's countdown, and the host's work done at each
// touch point (window, script, terminal, the no-input stop) with the poll
// limit that paces busy-waits.

#include <algorithm>
#include <climits>
#include <cmath>

#include "machine.h"
#include "window.h"

namespace platform {

using namespace internal;

namespace {

// Poll's counter of reads left until the next service lives in platform.h
// (detail::pollCountdown), so that the common read inlines to a decrement.
// armed is the value it was last set to: the reads done since are
// armed - pollCountdown, folded into the machine's counters by SyncPolls.
int32_t armed = 1;

int64_t PollLimit() { return PollLimitOf(m.options); }

void ServiceOnce(bool inPoll);

}  // namespace

namespace internal {

void SyncPolls() {
  const int64_t used = int64_t{armed} - detail::pollCountdown;
  m.polls += static_cast<uint64_t>(used);
  m.pollsSinceFrame += static_cast<uint64_t>(used);
  armed = detail::pollCountdown;
}

// Sets the number of reads until the next service.
void Arm(int32_t reads) {
  SyncPolls();
  detail::pollCountdown = reads;
  armed = reads;
}

void Service(bool inPoll) {
  SyncPolls();
  // A handler or a window call that reads the key table must not start the
  // host's work again inside itself.
  if (m.inService) return;
  m.inService = true;
  m.serviceInPoll = inPoll;
  ServiceOnce(inPoll);
  m.serviceInPoll = false;
  m.inService = false;
}

}  // namespace internal

namespace {

void ServiceOnce(bool inPoll) {
  ++m.services;
  if (pendingSignal != 0) Finish(pendingSignal, 0);
  double now = NowMs();
  if (window::IsOpen()) {
    PumpWindow(now);
    if (now - m.lastPresentMs >= kPresentMs) Present(now);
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
    if (period != m.pollPeriod) {
      m.pollPeriod = period;
      m.pollsAtPeriod = m.polls - 1;
    }
    m.pollsInPeriod = static_cast<int64_t>(m.polls - m.pollsAtPeriod);
    if (m.pollsInPeriod >= limit) {
      SleepUntilMs(NextRetraceMs(now), true);
      m.pollPeriod = -1;
      m.pollsInPeriod = 0;
    }
  }

  // When the next service is due.
  int64_t next = kServiceEvery;
  const Script& s = m.script;
  if (s.loaded) {
    if (s.releasePending && s.waitKind == Command::kTap) {
      uint64_t at = s.tapReads + kTapReads + 1;  // the poll whose service releases
      next = std::min<int64_t>(next, at > m.polls ? static_cast<int64_t>(at - m.polls) : 1);
    }
    if (!s.waiting && !ScriptFinished()) next = 1;
    if (s.waiting && s.waitKind == Command::kWaitPolls) {
      next = std::min<int64_t>(next, static_cast<int64_t>(s.waitUntil > m.polls ? s.waitUntil - m.polls : 1));
    }
  }
  if (!m.live.empty()) next = std::min<int64_t>(next, LiveReadsLeft());
  if (limit > 0) next = std::min<int64_t>(next, std::max<int64_t>(1, limit - m.pollsInPeriod));
  if (m.idleStopArmed && m.stalled) {
    uint64_t left = m.pollsSinceFrame < kIdlePolls ? kIdlePolls - m.pollsSinceFrame : 1;
    next = std::min<int64_t>(next, static_cast<int64_t>(left));
  }
  int32_t reads = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(1, next), INT32_MAX));
  Arm(reads);
}

}  // namespace

namespace detail {
int32_t pollCountdown = 1;
void PollService() { Service(true); }
}  // namespace detail

}  // namespace platform
