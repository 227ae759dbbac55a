// The panel's LV2 UI glue: an X11 window (inside the host's parent window when given one),
// drawn with cairo from a buffer of its own. No thread: the host's idle calls handle the
// window's events and draw what changed, never blocking. Values reach the plugin only
// through the host's write_function, and only when the musician changed them.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include <cairo.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include "ui/PanelInput.h"
#include "ui/PanelLayout.h"
#include "ui/PanelModel.h"
#include "ui/PanelView.h"
#include "ui/Theme.h"

// Last: Xlib defines macros (None, Status, ...) that would clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>

namespace velmora::ui {
namespace {

constexpr std::uint32_t kFloatProtocol = 0;  // port_event format of a control port's float

// Errors on the panel's own X connection (a window the host destroyed before closing the
// panel, and the requests cairo then still makes for it) must not reach Xlib's default
// handler, which ends the host's process. While a call of the panel runs, the errors of its
// connection are dropped; those of any other connection go on to the handler in place.
class OwnErrors {
public:
    explicit OwnErrors(Display* display) : outer_(guarded_), outerForward_(forward_)
    {
        guarded_ = display;
        forward_ = XSetErrorHandler(&drop);
        saved_ = forward_;
    }
    // Every Xlib call on the panel's connection happens inside one of these scopes, so its
    // errors, which Xlib reports whenever it next reads from the server, are always dropped.
    ~OwnErrors()
    {
        XSetErrorHandler(saved_);
        guarded_ = outer_;
        forward_ = outerForward_;
    }
    OwnErrors(const OwnErrors&) = delete;
    OwnErrors& operator=(const OwnErrors&) = delete;

private:
    static int drop(Display* display, XErrorEvent* error)
    {
        if (display == guarded_ || forward_ == nullptr) return 0;
        return forward_(display, error);
    }

    static inline Display* guarded_ = nullptr;
    static inline XErrorHandler forward_ = nullptr;
    Display* outer_;
    XErrorHandler outerForward_;
    XErrorHandler saved_ = nullptr;
};

class PanelWindow {
public:
    PanelWindow(Display* display, Window parent, double scale, LV2UI_Write_Function write,
                LV2UI_Controller controller, const LV2UI_Resize* resize);
    ~PanelWindow();
    PanelWindow(const PanelWindow&) = delete;
    PanelWindow& operator=(const PanelWindow&) = delete;

    Window window() const { return window_; }
    Display* display() const { return display_; }
    void portEvent(std::uint32_t port, float value) { input_.hostValue(port, value); }
    int idle();
    void show();
    void hide();
    void setScale(double scale);

private:
    void handle(XEvent& event);
    void resizeTo(int width, int height);
    void redraw();
    void releaseSurfaces();
    static Key keyOf(KeySym symbol, unsigned int state);
    static Modifiers modifiersOf(unsigned int state);

    Display* display_;
    Window window_ = 0;
    bool topLevel_;
    Atom deleteWindow_ = 0;
    double scale_;
    int width_;
    int height_;
    bool mapped_ = false;
    bool closed_ = false;
    cairo_surface_t* front_ = nullptr;  // the window
    cairo_surface_t* back_ = nullptr;   // the panel as drawn; copied to the window
    std::uint32_t pending_ = kSectionAll;  // sections to draw once the window shows
    Rect exposed_;                       // area to copy again after an Expose
    PanelModel model_;
    PanelView view_;
    PanelInput input_;
};

PanelWindow::PanelWindow(Display* display, Window parent, double scale, LV2UI_Write_Function write,
                         LV2UI_Controller controller, const LV2UI_Resize* resize)
    : display_(display),
      topLevel_(parent == 0),
      scale_(usableScale(scale)),
      width_(defaultPixelSize(scale_).width),
      height_(defaultPixelSize(scale_).height),
      input_(model_, [write, controller](std::uint32_t port, float value) {
          write(controller, port, sizeof value, kFloatProtocol, &value);
      })
{
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    const Colour back = theme::kBackground;
    attributes.background_pixel = (static_cast<unsigned long>(back.r * 255.0 + 0.5) << 16) |
                                  (static_cast<unsigned long>(back.g * 255.0 + 0.5) << 8) |
                                  static_cast<unsigned long>(back.b * 255.0 + 0.5);
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                            StructureNotifyMask | FocusChangeMask;
    window_ = XCreateWindow(display_, topLevel_ ? RootWindow(display_, screen) : parent, 0, 0,
                            static_cast<unsigned int>(width_), static_cast<unsigned int>(height_), 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);

    // Hosts that embed X11 windows read the size hints for the smallest size they may give.
    XSizeHints* hints = XAllocSizeHints();
    if (hints != nullptr) {
        const PixelSize minimum = minimumPixelSize(scale_);
        hints->flags = PMinSize | PBaseSize;
        hints->min_width = minimum.width;
        hints->min_height = minimum.height;
        hints->base_width = width_;
        hints->base_height = height_;
        XSetWMNormalHints(display_, window_, hints);
        XFree(hints);
    }
    if (topLevel_) {
        XStoreName(display_, window_, "Velmora");
        deleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display_, window_, &deleteWindow_, 1);
    }
    resizeTo(width_, height_);
    XMapRaised(display_, window_);
    if (resize != nullptr) resize->ui_resize(resize->handle, width_, height_);
    XFlush(display_);
}

PanelWindow::~PanelWindow()
{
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

void PanelWindow::resizeTo(int width, int height)
{
    width_ = width > 0 ? width : 1;
    height_ = height > 0 ? height : 1;
    if (front_ != nullptr) {
        cairo_xlib_surface_set_size(front_, width_, height_);
    } else {
        const int screen = DefaultScreen(display_);
        front_ = cairo_xlib_surface_create(display_, window_, DefaultVisual(display_, screen), width_, height_);
    }
    if (back_ != nullptr) cairo_surface_destroy(back_);
    back_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    input_.setGeometry(panelGeometry(width_, height_, scale_));
}

void PanelWindow::setScale(double scale)
{
    const double usable = usableScale(scale);
    if (usable == scale_) return;
    scale_ = usable;
    input_.setGeometry(panelGeometry(width_, height_, scale_));
}

void PanelWindow::show()
{
    if (window_ == 0) return;
    XMapRaised(display_, window_);
    XFlush(display_);
}

void PanelWindow::hide()
{
    if (window_ == 0) return;
    XUnmapWindow(display_, window_);
    XFlush(display_);
}

Modifiers PanelWindow::modifiersOf(unsigned int state)
{
    Modifiers m;
    m.shift = (state & ShiftMask) != 0;
    m.control = (state & ControlMask) != 0;
    return m;
}

Key PanelWindow::keyOf(KeySym symbol, unsigned int state)
{
    switch (symbol) {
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

void PanelWindow::handle(XEvent& event)
{
    switch (event.type) {
    case Expose: {
        const Rect area{static_cast<double>(event.xexpose.x), static_cast<double>(event.xexpose.y),
                        static_cast<double>(event.xexpose.width), static_cast<double>(event.xexpose.height)};
        if (exposed_.empty()) {
            exposed_ = area;
        } else {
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
            window_ = 0;
            mapped_ = false;
        }
        return;
    case UnmapNotify: mapped_ = false; return;
    case ConfigureNotify:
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
            input_.wheel(b.x, b.y, b.button == Button4 ? 1 : -1, modifiersOf(b.state));
        }
        return;
    }
    case ButtonRelease:
        if (event.xbutton.button == Button1) input_.release();
        return;
    case MotionNotify: {
        // Only the latest position of a burst of motion counts.
        while (XCheckTypedWindowEvent(display_, window_, MotionNotify, &event)) {
        }
        input_.motion(event.xmotion.x, event.xmotion.y, modifiersOf(event.xmotion.state));
        return;
    }
    case KeyPress: {
        const KeySym symbol = XLookupKeysym(&event.xkey, 0);
        input_.key(keyOf(symbol, event.xkey.state), modifiersOf(event.xkey.state));
        return;
    }
    case ClientMessage:
        if (topLevel_ && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow_) closed_ = true;
        return;
    default: return;
    }
}

void PanelWindow::redraw()
{
    pending_ |= input_.takeDirty();
    if (!mapped_ || front_ == nullptr || back_ == nullptr) return;
    Rect copy = exposed_;
    exposed_ = {};
    if (pending_ != 0) {
        cairo_t* cr = cairo_create(back_);
        view_.draw(cr, input_.geometry(), model_, input_.focusedPort(), pending_);
        cairo_destroy(cr);
        cairo_surface_flush(back_);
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
    if (copy.empty()) return;
    cairo_t* cr = cairo_create(front_);
    cairo_set_source_surface(cr, back_, 0.0, 0.0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(cr, copy.x, copy.y, copy.w, copy.h);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(front_);
    XFlush(display_);
}

int PanelWindow::idle()
{
    // XPending reads what the server sent without waiting; nothing here blocks.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.xany.window == window_) handle(event);
    }
    redraw();
    return closed_ ? 1 : 0;
}

// ---- LV2 entry points ----

const void* featureData(const LV2_Feature* const* features, const char* uri)
{
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        if (std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
    }
    return nullptr;
}

bool hasFeature(const LV2_Feature* const* features, const char* uri)
{
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        if (std::strcmp((*f)->URI, uri) == 0) return true;
    }
    return false;
}

// The scale factor among the host's options, or 1.
double scaleFactorOf(const LV2_Options_Option* options, const LV2_URID_Map* map)
{
    if (options == nullptr || map == nullptr) return 1.0;
    const LV2_URID key = map->map(map->handle, LV2_UI__scaleFactor);
    const LV2_URID floatType = map->map(map->handle, "http://lv2plug.in/ns/ext/atom#Float");
    for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o) {
        if (o->key == key && o->type == floatType && o->size == sizeof(float) && o->value != nullptr) {
            return static_cast<double>(*static_cast<const float*>(o->value));
        }
    }
    return 1.0;
}

struct PanelHandle {
    PanelWindow* window;
    const LV2_URID_Map* map;
};

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    if (write == nullptr || widget == nullptr) return nullptr;
    const auto parent = reinterpret_cast<std::uintptr_t>(featureData(features, LV2_UI__parent));
    if (parent == 0 && hasFeature(features, LV2_UI__parent)) return nullptr;  // a parent of none
    const auto* map = static_cast<const LV2_URID_Map*>(featureData(features, LV2_URID__map));
    const auto* options = static_cast<const LV2_Options_Option*>(featureData(features, LV2_OPTIONS__options));
    const auto* resize = static_cast<const LV2UI_Resize*>(featureData(features, LV2_UI__resize));
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    const OwnErrors guard(display);
    auto* handle = new (std::nothrow) PanelHandle{nullptr, map};
    if (handle == nullptr) {
        XCloseDisplay(display);
        return nullptr;
    }
    try {
        handle->window = new PanelWindow(display, static_cast<Window>(parent), scaleFactorOf(options, map), write,
                                         controller, resize);
    } catch (...) {
        XCloseDisplay(display);
        delete handle;
        return nullptr;
    }
    *widget = reinterpret_cast<LV2UI_Widget>(static_cast<std::uintptr_t>(handle->window->window()));
    return handle;
}

void cleanup(LV2UI_Handle ui)
{
    auto* handle = static_cast<PanelHandle*>(ui);
    const OwnErrors guard(handle->window->display());
    delete handle->window;
    delete handle;
}

void portEvent(LV2UI_Handle ui, std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
{
    if (format != kFloatProtocol || size != sizeof(float) || buffer == nullptr) return;
    float value;
    std::memcpy(&value, buffer, sizeof value);
    static_cast<PanelHandle*>(ui)->window->portEvent(port, value);
}

int idle(LV2UI_Handle ui)
{
    PanelWindow* window = static_cast<PanelHandle*>(ui)->window;
    const OwnErrors guard(window->display());
    return window->idle();
}

int show(LV2UI_Handle ui)
{
    PanelWindow* window = static_cast<PanelHandle*>(ui)->window;
    const OwnErrors guard(window->display());
    window->show();
    return 0;
}

int hide(LV2UI_Handle ui)
{
    PanelWindow* window = static_cast<PanelHandle*>(ui)->window;
    const OwnErrors guard(window->display());
    window->hide();
    return 0;
}

std::uint32_t optionsGet(LV2_Handle, LV2_Options_Option*) { return LV2_OPTIONS_ERR_BAD_KEY; }

std::uint32_t optionsSet(LV2_Handle ui, const LV2_Options_Option* options)
{
    auto* handle = static_cast<PanelHandle*>(ui);
    if (handle->map == nullptr) return LV2_OPTIONS_ERR_BAD_KEY;
    const LV2_URID key = handle->map->map(handle->map->handle, LV2_UI__scaleFactor);
    std::uint32_t status = LV2_OPTIONS_SUCCESS;
    for (const LV2_Options_Option* o = options; o != nullptr && (o->key != 0 || o->value != nullptr); ++o) {
        if (o->key == key && o->size == sizeof(float) && o->value != nullptr) {
            handle->window->setScale(static_cast<double>(*static_cast<const float*>(o->value)));
        } else {
            status |= LV2_OPTIONS_ERR_BAD_KEY;
        }
    }
    return status;
}

const LV2UI_Idle_Interface kIdle = {idle};
const LV2UI_Show_Interface kShow = {show, hide};
const LV2_Options_Interface kOptions = {optionsGet, optionsSet};

const void* extensionData(const char* uri)
{
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdle;
    if (std::strcmp(uri, LV2_UI__showInterface) == 0) return &kShow;
    if (std::strcmp(uri, LV2_OPTIONS__interface) == 0) return &kOptions;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor = {VELMORA_URI "#panel", instantiate, cleanup, portEvent, extensionData};

}  // namespace
}  // namespace velmora::ui

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index)
{
    return index == 0 ? &velmora::ui::kDescriptor : nullptr;
}
