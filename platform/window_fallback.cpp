// Stand-ins for the window back end while window.cpp is not built yet: no
// display is available, so every run needs --headless. Weak, so that the
// real back end's definitions take their place as soon as they exist.
#include "window.h"

namespace platform::window {

[[gnu::weak]] bool Available(std::string* why) {
  if (why != nullptr) *why = "this build has no window back end";
  return false;
}
[[gnu::weak]] bool Open(const Settings&) { return false; }
[[gnu::weak]] void Close() {}
[[gnu::weak]] bool IsOpen() { return false; }
[[gnu::weak]] void Present(const uint8_t*, const uint8_t*) {}
[[gnu::weak]] PumpResult Pump(void (*)(uint8_t)) { return {}; }

}  // namespace platform::window
