// The picture of an X window as the X server holds it, kept apart from the
// tests because Xlib's macros (None, Bool, Status) collide with GoogleTest.
#pragma once

#include <cstdint>
#include <vector>

struct SDL_Window;

// The top-left w x h pixels of the window as 0xRRGGBB; empty when the
// window is not an X11 window or cannot be read.
std::vector<uint32_t> ReadWindowPixels(SDL_Window* window, int w, int h);

// Sends the window an event from a connection of its own, as another
// program would; false when the window is not an X11 window.
bool SendClientMessage(SDL_Window* window);
// A round trip on the window's own connection: whatever the server sent
// before the reply is read into Xlib's queue.
bool SyncOwnConnection(SDL_Window* window);
