// The private X server: Xvfb started on a display it picks, windows found
// and read back, and key events sent through XTEST.
#include "xserver.h"

#include <X11/Xatom.h>
#include <dlfcn.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace realwin {
namespace {

Display* Dpy(void* connection) { return static_cast<Display*>(connection); }

// A window can go between two requests (the program ends); the error that
// the next request about it gets must not end the test process, as Xlib's
// default handler would.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// How many times a server that did not come up is started again.
constexpr int kStartAttempts = 4;

// XTestFakeKeyEvent of the server's test extension: a key press or release
// as if typed on the server's keyboard. Loaded at run time from the
// library's run-time package, which needs no development headers.
using FakeKeyEvent = int (*)(Display*, unsigned int keycode, Bool isPress, unsigned long delay);

}  // namespace

bool XServer::Start() {
  XSetErrorHandler(IgnoreError);
  if (fakeKey_ == nullptr) {
    void* library = dlopen("libXtst.so.6", RTLD_NOW);
    if (library != nullptr) fakeKey_ = dlsym(library, "XTestFakeKeyEvent");
  }
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    if (StartOnce()) return true;
    Stop();
    // Not installed: starting again will not help.
    if (error_.find("not installed") != std::string::npos) return false;
  }
  return false;
}

bool XServer::StartOnce() {
  if (!server_.Start("1024x768x24")) {
    error_ = server_.error();
    return false;
  }
  display_ = server_.display();
  // Listening is not always accepting: try for a while before giving up on
  // this server.
  for (int i = 0; i < 100 && connection_ == nullptr; ++i) {
    connection_ = XOpenDisplay(display_.c_str());
    if (connection_ == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (connection_ == nullptr) {
    error_ = "Xvfb on " + display_ + " refused connections";
    return false;
  }
  setenv("DISPLAY", display_.c_str(), 1);
  return true;
}

void XServer::Stop() {
  if (connection_ != nullptr) XCloseDisplay(Dpy(connection_));
  connection_ = nullptr;
  server_.Stop();
}

unsigned long XServer::FindWindow(pid_t pid) {
  Display* d = Dpy(connection_);
  Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  unsigned long found = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) == 0 || a.map_state != IsViewable) continue;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr && format == 32 && items == 1 &&
        static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
      found = children[i];
    }
    if (data != nullptr) XFree(data);
  }
  if (children != nullptr) XFree(children);
  return found;
}

void XServer::WindowSize(unsigned long window, int* width, int* height) {
  XWindowAttributes a;
  *width = *height = 0;
  if (XGetWindowAttributes(Dpy(connection_), window, &a) == 0) return;
  *width = a.width;
  *height = a.height;
}

Picture XServer::Grab(unsigned long window) {
  Display* d = Dpy(connection_);
  Picture pic;
  XWindowAttributes a;
  if (XGetWindowAttributes(d, window, &a) == 0) {
    error_ = "the window is gone";
    return pic;
  }
  if (a.map_state != IsViewable) {
    error_ = "the window is not on the screen";
    return pic;
  }
  XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned>(a.width),
                            static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (image == nullptr) {
    error_ = "the server gave no picture of the window";
    return pic;
  }
  // The programs' windows are 24-bit with 8 bits per component (TrueColor
  // or DirectColor); the pixel value then is the colour itself.
  if (image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF) {
    pic.width = a.width;
    pic.height = a.height;
    pic.rgb.resize(static_cast<size_t>(a.width) * static_cast<size_t>(a.height));
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        pic.rgb[static_cast<size_t>(y) * a.width + x] =
            static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
      }
    }
  } else {
    error_ = "the window is not 24-bit RGB";
  }
  XDestroyImage(image);
  return pic;
}

void XServer::Focus(unsigned long window) {
  Display* d = Dpy(connection_);
  XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
}

bool XServer::KeysDown(const std::vector<std::string>& keys) { return SendKeys(keys, true); }
bool XServer::KeysUp(const std::vector<std::string>& keys) { return SendKeys(keys, false); }

bool XServer::SendKeys(const std::vector<std::string>& keys, bool press) {
  if (fakeKey_ == nullptr) return false;
  Display* d = Dpy(connection_);
  for (const std::string& name : keys) {
    KeySym sym = XStringToKeysym(name.c_str());
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (code == 0) return false;
    auto fake = reinterpret_cast<FakeKeyEvent>(fakeKey_);
    if (fake(d, code, press ? True : False, CurrentTime) == 0) return false;
  }
  XSync(d, False);
  return true;
}

}  // namespace realwin
