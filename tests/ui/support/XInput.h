// Real input and pictures through the X server: pointer and key events made with XTest at
// coordinates of a given window, and the pixels of a window read back. Shared by the test
// host of the panel and the checks of the panel inside other hosts.
#pragma once

#include <cstdint>
#include <vector>

#include <X11/Xlib.h>

namespace velmora::uitest {

// RGB pixels of a window, 0xRRGGBB per pixel, row by row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// Each call is flushed to the server and synchronised before it returns.
void fakeMotion(Display* display, Window window, int x, int y);
void fakeButton(Display* display, int button, bool pressed);
void fakeKey(Display* display, unsigned long keysym, bool pressed);

// The window's size, or 0 x 0 when it does not exist.
void windowSize(Display* display, Window window, int& width, int& height);
// The window's pixels as the screen shows them (it must be mapped and unobscured).
Picture capture(Display* display, Window window);
// The innermost window under `window` (itself included) whose WM_NAME is `name`, or 0: a
// host's top-level window may bear the plugin's name too.
Window findNamedWindow(Display* display, Window window, const char* name);
// The plugin's own window inside a host's window named `name`: from the innermost window of
// that name down through the largest child at each level (a host's own frames hold the
// plugin's window, which may have no name of its own), or 0.
Window findEmbeddedWindow(Display* display, const char* name);

}  // namespace velmora::uitest
