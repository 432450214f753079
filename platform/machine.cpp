// The machine's reset to power-on, part by part, the random source and the
// real-number functions.

#include <cmath>

#include "machine.h"
#include "testing.h"

namespace platform {

using namespace internal;

namespace internal {

void ResetState(uint32_t heapBudget) {
  ResetHeap(heapBudget);
  ResetDisplay();
  ResetTouch();
  ResetClock();
  ResetOutputs();
  ResetInput();
  ResetConsole();
  detail::randomSeed = 0;
  ExitProc = nullptr;
  Arm(1);
}

}  // namespace internal

namespace detail {
uint32_t randomSeed = 0;
}  // namespace detail

double Sin(double radians) { return std::sin(radians); }
double Cos(double radians) { return std::cos(radians); }

// ---------------------------------------------------------------- test hooks

namespace testing {

void Reset(uint32_t heapBudget, const char* name) {
  ResetRun(name);
  if (window::IsOpen()) window::Close();
  ResetState(heapBudget);
}

}  // namespace testing

}  // namespace platform
