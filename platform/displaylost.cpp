// Losing the display: when the X server goes away (it is stopped, the
// connection breaks), Xlib calls its I/O error handler, which must not
// return. The run ends there as it does when the window is closed: the
// exit procedures, the captures and the recording, the terminal, with one
// line that says why and status 1.

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

#include "machine.h"
#include "terminal.h"
#include "window.h"

namespace platform::internal {
namespace {

// Set once the loss is being handled: a second one ends at once.
volatile sig_atomic_t handlingLoss = 0;

int OnDisplayLost(Display*) {
  if (handlingLoss != 0) {
    terminal::Restore();
    _exit(1);
  }
  handlingLoss = 1;
  window::Forget();
  std::fprintf(stderr, "%s: the display went away\n", Name());
  Finish(1, 0);
}

}  // namespace

void WatchDisplay() { XSetIOErrorHandler(OnDisplayLost); }

}  // namespace platform::internal
