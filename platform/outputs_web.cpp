// The file outputs of the browser build: it has neither the PNG nor the GIF
// library (the browser build downloads nothing at build time), so the
// options that write files refuse with the reason, and the screen is saved
// with F12 instead, which the page downloads (window_web.cpp).
#include "capture.h"
#include "record.h"

namespace platform::capture {

namespace {
const char kNoPng[] = "the browser build writes no PNG files (F12 downloads the screen)";
}  // namespace

std::string WritePng(const std::string&, const Picture&) { return kNoPng; }

std::string EncodePng(const Picture&, std::vector<uint8_t>&) { return kNoPng; }

std::string WriteNumbered(const std::string&, const std::string&, const Picture&, long*,
                          std::string*) {
  return kNoPng;
}

}  // namespace platform::capture

namespace platform::record {

std::string Open(const std::string&) { return "the browser build records no GIF files"; }
// Nothing is ever open, so the rest has nothing to do.
bool IsOpen() { return false; }
void Resume(double) {}
void Frame(double, const uint8_t*, const uint8_t*) {}
void Pause(double, const uint8_t*, const uint8_t*) {}
std::string Close() { return ""; }
void CloseFromSignal() {}

}  // namespace platform::record
