#pragma once
// The panel's X11 window: created inside the host's parent window (or as a window of its
// own), its events turned into gestures, the panel drawn into a buffer of its own and copied
// to the window, only what changed and only when something did. All of it runs in the
// host's idle calls on the UI thread; nothing waits for the X server.

#include <cstdint>

#include <cairo.h>

#include "ui/PanelInput.h"
#include "ui/PanelLayout.h"
#include "ui/PanelModel.h"
#include "ui/PanelView.h"

// Xlib's types without its macros (None, Status, ...), which would clash with names here.
struct _XDisplay;
union _XEvent;

namespace velmora::ui {

using XDisplay = _XDisplay;
using XWindow = unsigned long;

// Errors on the panel's own X connection (a window the host destroyed before closing the
// panel, and the requests cairo then still makes for it) must not reach Xlib's default
// handler, which ends the host's process. While a call of the panel runs, the errors of its
// connection are dropped; those of any other connection go on to the handler in place.
// Every Xlib call on the panel's connection happens inside one of these scopes, so its
// errors, which Xlib reports whenever it next reads from the server, are always dropped.
class XErrorScope {
public:
    explicit XErrorScope(XDisplay* display);
    ~XErrorScope();
    XErrorScope(const XErrorScope&) = delete;
    XErrorScope& operator=(const XErrorScope&) = delete;

    // Xlib's XErrorHandler, whose event type cannot be named without Xlib's header.
    using Handler = int (*)(XDisplay*, void*);

private:
    XDisplay* outer_;
    Handler outerForward_;
    Handler saved_;
};

class PanelWindow {
public:
    // Takes the connection over (closed with the window). `parent` 0: a top-level window.
    PanelWindow(XDisplay* display, XWindow parent, double scale, PanelInput::Writer writer);
    ~PanelWindow();
    PanelWindow(const PanelWindow&) = delete;
    PanelWindow& operator=(const PanelWindow&) = delete;

    XWindow window() const { return window_; }
    XDisplay* display() const { return display_; }
    int width() const { return width_; }
    int height() const { return height_; }
    void portEvent(std::uint32_t port, float value) { input_.hostValue(port, value); }
    // Handles what the server sent and draws what changed; true once a top-level window
    // was closed by its user.
    bool idle();
    void show();
    void hide();
    // The size the host gives the window, in pixels; false for one that is no size.
    bool resize(int width, int height);
    // A new scale factor from the host; true when it changed the layout (the host may then
    // give the window the default size at that scale).
    bool setScale(double scale);

private:
    void handle(_XEvent& event);
    void resizeTo(int width, int height);
    void declareSizes();
    void redraw();
    void releaseSurfaces();

    XDisplay* display_;
    XWindow window_ = 0;
    bool topLevel_;
    unsigned long deleteWindow_ = 0;  // the WM_DELETE_WINDOW atom
    double scale_;
    int width_;
    int height_;
    bool mapped_ = false;
    bool closed_ = false;
    cairo_surface_t* front_ = nullptr;     // the window
    cairo_surface_t* back_ = nullptr;      // the panel as drawn; copied to the window
    std::uint32_t pending_ = kSectionAll;  // sections to draw once the window shows
    Rect exposed_;                         // area to copy again after an Expose
    PanelModel model_;
    PanelView view_;
    PanelInput input_;
};

}  // namespace velmora::ui
