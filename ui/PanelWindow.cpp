// The panel's X11 window: creation, events, drawing and copying to the screen.

#include "ui/PanelWindow.h"

#include <algorithm>
#include <utility>

#include "ui/Theme.h"

// Last: Xlib defines macros (None, Status, ...) that would clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>

namespace velmora::ui {

namespace {

// Xlib's error handler is one per process and gets no user pointer, so the scope in force passes
// its state to dropOwnErrors through these globals.
XDisplay* guarded = nullptr;         // the connection of the scope in force
XErrorHandler forwardTo = nullptr;   // the handler for every other connection

// Xlib calls this for errors on whichever connection reports one, so it tells them apart by
// display. Xlib ignores the returned value; returning at all is what keeps the process alive.
int dropOwnErrors(Display* display, XErrorEvent* error)
{
    if (display == guarded || forwardTo == nullptr) return 0;
    return forwardTo(display, error);
}

Modifiers modifiersOf(unsigned int state)
{
    Modifiers m;
    m.shift = (state & ShiftMask) != 0;
    m.control = (state & ControlMask) != 0;
    return m;
}

// Maps a keysym to the panel's keys. Keypad keys count as their main-block twins, and both Delete
// and BackSpace give Key::Delete. What is not listed becomes Key::Other.
Key keyOf(KeySym symbol, unsigned int state)
{
    switch (symbol) {
    // The caller looks the keysym up without Shift applied, so Shift+Tab arrives here as XK_Tab
    // and only the state tells it from Tab.
    case XK_Tab: return (state & ShiftMask) != 0 ? Key::BackTab : Key::Tab;
    case XK_ISO_Left_Tab: return Key::BackTab;
    case XK_Up:
    case XK_KP_Up: return Key::Up;
    case XK_Down:
    case XK_KP_Down: return Key::Down;
    case XK_Left:
    case XK_KP_Left: return Key::Left;
    case XK_Right:
    case XK_KP_Right: return Key::Right;
    case XK_Page_Up:
    case XK_KP_Page_Up: return Key::PageUp;
    case XK_Page_Down:
    case XK_KP_Page_Down: return Key::PageDown;
    case XK_Home:
    case XK_KP_Home: return Key::Home;
    case XK_End:
    case XK_KP_End: return Key::End;
    case XK_Escape: return Key::Escape;
    case XK_space: return Key::Space;
    case XK_Return:
    case XK_KP_Enter: return Key::Return;
    case XK_Delete:
    case XK_KP_Delete:
    case XK_BackSpace: return Key::Delete;
    default: return Key::Other;
    }
}

}  // namespace

// Remembers the globals as they were, so that the destructor can put them back. Scopes must
// therefore end in the reverse order of their creation, as local objects do.
XErrorScope::XErrorScope(XDisplay* display)
    : outer_(guarded), outerForward_(reinterpret_cast<Handler>(forwardTo))
{
    // Set before the handler goes in, so dropOwnErrors never runs with the connection of an
    // earlier scope.
    guarded = display;
    forwardTo = XSetErrorHandler(&dropOwnErrors);
    // Kept under the header's Handler type, which has void* for the event; it is cast back to
    // XErrorHandler before use.
    saved_ = reinterpret_cast<Handler>(forwardTo);
}

XErrorScope::~XErrorScope()
{
    // The handler goes back first; the globals it reads change only once it is no longer installed
    // by this scope.
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(saved_));
    guarded = outer_;
    forwardTo = reinterpret_cast<XErrorHandler>(outerForward_);
}


// Members are initialised in the order the class declares them: scale_ must come before width_ and
// height_, which are computed from it, and model_ before input_, which is given it.
PanelWindow::PanelWindow(XDisplay* display, XWindow parent, double scale, PanelInput::Writer writer)
    : display_(display),
      topLevel_(parent == 0),
      scale_(usableScale(scale)),
      width_(defaultPixelSize(scale_).width),
      height_(defaultPixelSize(scale_).height),
      input_(model_, std::move(writer))
{
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    const Colour back = theme::kBackground;
    // Packs the colour as 0xRRGGBB. Adding 0.5 rounds instead of truncating: red 0x12 is stored as
    // 18/255, gives 18.5 here and is cut back to 18. The server fills exposed areas with this
    // pixel until the panel is copied over them.
    attributes.background_pixel = (static_cast<unsigned long>(back.r * 255.0 + 0.5) << 16) |
                                  (static_cast<unsigned long>(back.g * 255.0 + 0.5) << 8) |
                                  static_cast<unsigned long>(back.b * 255.0 + 0.5);
    // StructureNotifyMask brings the map, unmap, configure and destroy events from which handle()
    // keeps mapped_, the size and window_ up to date.
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                            StructureNotifyMask | FocusChangeMask;
    // XCreateWindow returns an id at once even if the server later refuses the request, so a
    // nonzero window_ proves nothing until resizeTo() has asked for its attributes.
    window_ = XCreateWindow(display_, topLevel_ ? RootWindow(display_, screen) : parent, 0, 0,
                            static_cast<unsigned int>(width_), static_cast<unsigned int>(height_), 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);

    declareSizes();
    if (topLevel_) {
        XStoreName(display_, window_, "Velmora");
        // Without this protocol a window manager would usually cut the connection when the user
        // closes the window; with it, handle() gets a ClientMessage instead.
        deleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        Atom protocols[] = {deleteWindow_};
        XSetWMProtocols(display_, window_, protocols, 1);
    }
    // Creates both surfaces and the first layout, and sets window_ to 0 if the window turns out
    // not to exist, hence the check after it.
    resizeTo(width_, height_);
    if (window_ == 0) return;
    XMapRaised(display_, window_);
    XFlush(display_);
}

PanelWindow::~PanelWindow()
{
    // The window surface draws through the connection, so it has to go before the window and the
    // connection do.
    releaseSurfaces();
    if (window_ != 0) XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

void PanelWindow::releaseSurfaces()
{
    if (front_ != nullptr) {
        // Let cairo drop what it keeps for this display before the connection closes.
        cairo_device_t* device = cairo_surface_get_device(front_);
        cairo_surface_destroy(front_);
        if (device != nullptr) cairo_device_finish(device);
        front_ = nullptr;
    }
    if (back_ != nullptr) cairo_surface_destroy(back_);
    back_ = nullptr;
}

// Fits surfaces and layout to a size the window already has; it asks the server for no change. The
// first call also creates front_.
void PanelWindow::resizeTo(int width, int height)
{
    // Keeps both sides at least 1 pixel, so the buffer is never empty.
    width_ = width > 0 ? width : 1;
    height_ = height > 0 ? height : 1;
    if (front_ != nullptr) {
        // Cairo does not learn of a window's new size by itself; without this it would go on
        // clipping to the old one.
        cairo_xlib_surface_set_size(front_, width_, height_);
    } else {
        // The window took its parent's visual, which need not be the screen's default. The
        // one round trip of the panel's life, at its creation; it also finds a parent that
        // was no window (the creation failed and the window does not exist).
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, window_, &attributes) == 0 || attributes.visual == nullptr) {
            // With front_ and back_ still null, redraw() does nothing from here on, and the other
            // methods skip their requests when window_ is 0.
            window_ = 0;
            return;
        }
        front_ = cairo_xlib_surface_create(display_, window_, attributes.visual, width_, height_);
    }
    // An image surface cannot change its size, so the buffer is replaced.
    if (back_ != nullptr) cairo_surface_destroy(back_);
    back_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    input_.setGeometry(panelGeometry(width_, height_, scale_));
}

void PanelWindow::declareSizes()
{
    // Hosts that embed X11 windows read the size hints for the smallest size they may give.
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) return;
    const PixelSize minimum = minimumPixelSize(scale_);
    const PixelSize base = defaultPixelSize(scale_);
    hints->flags = PMinSize | PBaseSize;
    hints->min_width = minimum.width;
    hints->min_height = minimum.height;
    hints->base_width = base.width;
    hints->base_height = base.height;
    XSetWMNormalHints(display_, window_, hints);
    // The hints were copied into the window's property, so the structure can be freed at once.
    XFree(hints);
}

bool PanelWindow::resize(int width, int height)
{
    if (width <= 0 || height <= 0) return false;
    // The size itself is valid, so the answer is true even though no window is left to take it.
    if (window_ == 0) return true;
    // The layout follows when the server reports the new size (ConfigureNotify).
    XResizeWindow(display_, window_, static_cast<unsigned int>(width), static_cast<unsigned int>(height));
    XFlush(display_);
    return true;
}

bool PanelWindow::setScale(double scale)
{
    const double usable = usableScale(scale);
    // Compares the usable value, not the one passed in: a different request that ends at the same
    // usable scale changes nothing and reports false.
    if (usable == scale_) return false;
    scale_ = usable;
    // Lays the panel out anew at the present pixel size; if the window then changes size,
    // ConfigureNotify leads to another layout.
    input_.setGeometry(panelGeometry(width_, height_, scale_));
    if (window_ == 0) return true;
    // Minimum and base size both depend on scale_, so the hints have to be written again.
    declareSizes();
    // A window of its own takes the new default size at once; an embedded one asks its host.
    if (topLevel_) {
        const PixelSize size = defaultPixelSize(scale_);
        XResizeWindow(display_, window_, static_cast<unsigned int>(size.width), static_cast<unsigned int>(size.height));
        XFlush(display_);
    }
    return true;
}

void PanelWindow::show()
{
    closed_ = false;  // a host may show a window its user closed
    if (window_ == 0) return;
    XMapRaised(display_, window_);
    XFlush(display_);
}

void PanelWindow::hide()
{
    if (window_ == 0) return;
    // redraw() stops once the UnmapNotify for this has been handled; sections that change
    // meanwhile gather in pending_.
    XUnmapWindow(display_, window_);
    XFlush(display_);
}



// Expects an event for window_, as idle() checks. The event is not const because a MotionNotify
// may be overwritten by a later one.
void PanelWindow::handle(XEvent& event)
{
    switch (event.type) {
    case Expose: {
        const Rect area{static_cast<double>(event.xexpose.x), static_cast<double>(event.xexpose.y),
                        static_cast<double>(event.xexpose.width), static_cast<double>(event.xexpose.height)};
        // An empty rectangle must be replaced, not merged: its corner at 0,0 would stretch the
        // area to the window's origin.
        if (exposed_.empty()) {
            exposed_ = area;
        } else {
            // Grows exposed_ to the box around both areas: 0,0 sized 10x10 and 20,30 sized 5x5
            // give 0,0 sized 25x35. No section is marked for drawing, as back_ still holds the
            // pixels.
            const double x = std::min(exposed_.x, area.x);
            const double y = std::min(exposed_.y, area.y);
            exposed_ = {x, y, std::max(exposed_.right(), area.right()) - x, std::max(exposed_.bottom(), area.bottom()) - y};
        }
        return;
    }
    case MapNotify: mapped_ = true; return;
    case DestroyNotify:
        // The host destroyed the window (with its own) before closing the panel.
        if (event.xdestroywindow.window == window_) {
            // The id is no longer valid; clearing it keeps the destructor from destroying the
            // window again, and idle() from handling later events for it.
            window_ = 0;
            mapped_ = false;
        }
        return;
    case UnmapNotify: mapped_ = false; return;
    case ConfigureNotify:
        // A ConfigureNotify also comes when the window only moves; the buffer is rebuilt just for
        // a new size.
        if (event.xconfigure.width != width_ || event.xconfigure.height != height_) {
            resizeTo(event.xconfigure.width, event.xconfigure.height);
        }
        return;
    case ButtonPress: {
        const XButtonEvent& b = event.xbutton;
        if (b.button == Button1) {
            // Keys go to the panel once it has been clicked.
            XSetInputFocus(display_, window_, RevertToParent, b.time);
            input_.press(b.x, b.y, modifiersOf(b.state), static_cast<std::uint32_t>(b.time));
        } else if (b.button == Button4 || b.button == Button5) {
            // X reports wheel steps as presses of button 4 (up) and button 5 (down).
            input_.wheel(b.x, b.y, b.button == Button4 ? 1 : -1, modifiersOf(b.state));
        }
        return;
    }
    case ButtonRelease:
        if (event.xbutton.button == Button1) input_.release();
        return;
    case MotionNotify: {
        // Only the latest of the motions queued one after the other counts; a release or a
        // key behind them keeps its place.
        XEvent next;
        // QueuedAlready looks only at events already read, so this never waits. With motion A,
        // motion B, release, motion C queued, B is handled, then the release, then C.
        while (XEventsQueued(display_, QueuedAlready) > 0) {
            XPeekEvent(display_, &next);
            if (next.type != MotionNotify || next.xany.window != window_) break;
            XNextEvent(display_, &event);
        }
        input_.motion(event.xmotion.x, event.xmotion.y, modifiersOf(event.xmotion.state));
        return;
    }
    case KeyPress: {
        // Index 0 gives the unshifted symbol of the key; Shift and Control reach keyOf() and the
        // input through the state.
        const KeySym symbol = XLookupKeysym(&event.xkey, 0);
        input_.key(keyOf(symbol, event.xkey.state), modifiersOf(event.xkey.state));
        return;
    }
    case ClientMessage:
        // topLevel_ is tested first because deleteWindow_ stays 0 in an embedded window and a
        // message carrying 0 would match. The window is not destroyed here: idle() reports closed_
        // until show() clears it.
        if (topLevel_ && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow_) closed_ = true;
        return;
    default: return;
    }
}

void PanelWindow::redraw()
{
    // Collected before the early return, so changes made while the window is unmapped are kept and
    // drawn once it shows.
    pending_ |= input_.takeDirty();
    if (!mapped_ || front_ == nullptr || back_ == nullptr) return;
    // Taken over only when copying is possible; until then the exposed area stays recorded.
    Rect copy = exposed_;
    exposed_ = {};
    if (pending_ != 0) {
        cairo_t* cr = cairo_create(back_);
        // Draws into the buffer only the pending sections; the others keep their pixels from
        // earlier drawings.
        view_.draw(cr, input_.geometry(), model_, input_.focusedPort(), pending_);
        cairo_destroy(cr);
        cairo_surface_flush(back_);
        // Extends the area to copy by each drawn section, one bit at a time. When everything is
        // pending, the first pass takes the whole window and the loop ends.
        for (std::uint32_t bit = 1; bit <= kSectionAll; bit <<= 1) {
            if ((pending_ & bit) == 0 && pending_ != kSectionAll) continue;
            const Rect area = PanelView::sectionRect(input_.geometry(), pending_ == kSectionAll ? kSectionAll : bit);
            if (copy.empty()) {
                copy = area;
            } else {
                const double x = std::min(copy.x, area.x);
                const double y = std::min(copy.y, area.y);
                copy = {x, y, std::max(copy.right(), area.right()) - x, std::max(copy.bottom(), area.bottom()) - y};
            }
            if (pending_ == kSectionAll) break;
        }
        pending_ = 0;
    }
    // Nothing was drawn or exposed, so an idle call without changes sends no drawing to the
    // server.
    if (copy.empty()) return;
    cairo_t* cr = cairo_create(front_);
    cairo_set_source_surface(cr, back_, 0.0, 0.0);
    // Replaces the window's pixels with the buffer's instead of blending them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(cr, copy.x, copy.y, copy.w, copy.h);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(front_);
    XFlush(display_);
}

// Empties the event queue first and draws once afterwards, so a burst of events costs a single
// drawing.
bool PanelWindow::idle()
{
    // XPending reads what the server sent without waiting; nothing here blocks.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.xany.window == window_) handle(event);
    }
    redraw();
    return closed_;
}

}  // namespace velmora::ui
