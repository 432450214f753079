// The SDL window's parts that only X has (window_x11.cpp), for window.cpp.
#pragma once

#include <SDL.h>

namespace platform::window::x11 {

// Takes the window's X connection, when it has one; Detach forgets it
// (the window closed, or the display went away).
void Attach(SDL_Window* window);
void Detach();
bool Attached();

// Whether a window manager runs on the window's X display: one that does
// names itself on the root window, as the desktop conventions ask. (Any
// display other than X is taken to have one.)
bool WindowManagerRuns(SDL_Window* window);

// Waits at most ms milliseconds for events on the attached connection;
// true when some arrived or were already waiting (in Xlib or in SDL).
bool WaitForEvents(double ms);

}  // namespace platform::window::x11
