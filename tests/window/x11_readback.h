// The picture of an X window as the X server holds it, kept apart from the
// tests because Xlib's macros (None, Bool, Status) collide with GoogleTest.
#pragma once

#include <cstdint>
#include <vector>

struct SDL_Window;

// The top-left w x h pixels of the window as 0xRRGGBB; empty when the
// window is not an X11 window or cannot be read.
std::vector<uint32_t> ReadWindowPixels(SDL_Window* window, int w, int h);
