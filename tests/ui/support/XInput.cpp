/*
 * Injects pointer and key events with XTest, reads window sizes and pixels, and searches the
 * window tree by name. The XSync after an event means the server has handled it, but the client it
 * goes to must still run its own event loop to react. No state is kept between calls; the caller
 * owns the display connection.
 */
#include "XInput.h"

#include <cstring>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace velmora::uitest {

void fakeMotion(Display* display, Window window, int x, int y)
{
    int rootX = 0, rootY = 0;
    Window child = 0;
    // XTest takes positions on the screen: point (10, 5) of a window whose corner is at (100, 50)
    // is sent as (110, 55).
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XSync(display, False);
}

void fakeButton(Display* display, int button, bool pressed)
{
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), pressed ? True : False, CurrentTime);
    XSync(display, False);
}

void fakeKey(Display* display, unsigned long keysym, bool pressed)
{
    // A keycode names a physical key, so a shifted symbol needs its Shift key pressed by a
    // separate call.
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), pressed ? True : False, CurrentTime);
    XSync(display, False);
}

void windowSize(Display* display, Window window, int& width, int& height)
{
    XWindowAttributes attributes{};
    width = height = 0;
    if (window && XGetWindowAttributes(display, window, &attributes)) {
        width = attributes.width;
        height = attributes.height;
    }
}

Picture capture(Display* display, Window window)
{
    Picture picture;
    // Requests still queued on this connection take effect before the pixels are read.
    XSync(display, False);
    int width = 0, height = 0;
    windowSize(display, window, width, height);
    if (width <= 0 || height <= 0) return picture;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffffu);
    XDestroyImage(image);
    return picture;
}

Window findNamedWindow(Display* display, Window window, const char* name)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        // XQueryTree lists children bottom to top, so counting down tries the topmost first. A
        // window's own name is checked only after its children, which makes the innermost match
        // win.
        for (unsigned i = count; i-- > 0 && !found;) found = findNamedWindow(display, children[i], name);
        if (children) XFree(children);
    }
    if (found) return found;
    char* own = nullptr;
    if (XFetchName(display, window, &own) && own) {
        const bool same = std::strcmp(own, name) == 0;
        XFree(own);
        if (same) return window;
    }
    return 0;
}

Window findEmbeddedWindow(Display* display, const char* name)
{
    Window window = findNamedWindow(display, DefaultRootWindow(display), name);
    while (window) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        // A window without children ends the descent and is the result.
        if (!XQueryTree(display, window, &root, &parent, &children, &count) || count == 0) break;
        Window largest = 0;
        long largestArea = 0;
        for (unsigned i = 0; i < count; ++i) {
            int width = 0, height = 0;
            windowSize(display, children[i], width, height);
            // The strict comparison keeps the lower window on a tie and never picks one of zero
            // area; if all children are empty, the search stops at the current window.
            if (long(width) * long(height) > largestArea) {
                largestArea = long(width) * long(height);
                largest = children[i];
            }
        }
        XFree(children);
        if (largest == 0) break;
        window = largest;
    }
    return window;
}

}  // namespace velmora::uitest
