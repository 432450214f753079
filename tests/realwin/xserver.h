// A private X server for runs of the programs in their real windows: the
// server itself (Xvfb, on a display number it picks), a connection of our
// own to find a program's window and read back what it shows, and real key
// events through the server's test extension (XTEST).
#pragma once

#include "xvfb.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace realwin {

// A 24-bit picture, 0xRRGGBB per pixel, row after row from the top.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;

  bool empty() const { return rgb.empty(); }
  uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
  bool operator==(const Picture&) const = default;
};

class XServer {
 public:
  XServer() = default;
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  ~XServer() { Stop(); }

  // Starts Xvfb and waits until it accepts our connection; a server that
  // does not come up, or comes up but refuses us, is stopped and started
  // again, a few times. False with the reason in error() when none could
  // be had.
  bool Start();
  void Stop();

  // ":N", for the programs' DISPLAY.
  const std::string& display() const { return display_; }
  const std::string& error() const { return error_; }

  // The mapped top-level window of process pid, 0 while it has none.
  unsigned long FindWindow(pid_t pid);
  // Its size, or 0 x 0 when it is gone.
  void WindowSize(unsigned long window, int* width, int* height);
  // What the server shows in the window now: its whole area, through the
  // window's visual. Empty when there is none, with the reason in error().
  Picture Grab(unsigned long window);
  // Gives the window the keyboard focus, so that key events reach it.
  void Focus(unsigned long window);

  // True when key events can be sent (the XTEST library is there).
  bool CanSendKeys() const { return fakeKey_ != nullptr; }
  // Presses or releases keys, in order, by their X key names ("Left",
  // "KP_Add", "Shift_R", ...): the server's keyboard sends them to the
  // window that has the focus. False for a name the keyboard map lacks.
  bool KeysDown(const std::vector<std::string>& keys);
  bool KeysUp(const std::vector<std::string>& keys);

 private:
  bool StartOnce();
  bool SendKeys(const std::vector<std::string>& keys, bool press);

  xvfb::Server server_;         // the Xvfb process
  void* connection_ = nullptr;  // our Display*, kept open while the server runs
  void* fakeKey_ = nullptr;     // XTestFakeKeyEvent, once loaded
  std::string display_;
  std::string error_;
};

}  // namespace realwin
