// The panel's LV2 UI glue: an X11 window (inside the host's parent window when given one),
// drawn with cairo from a buffer of its own. No thread: the host's idle calls handle the
// window's events and draw what changed, never blocking. Values reach the plugin only
// through the host's write_function, and only when the musician changed them.

#include <cstdint>
#include <cstring>
#include <new>

#include <cairo.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include "ui/PanelWindow.h"

// Last: Xlib defines macros (None, Status, ...) that would clash with names above.
#include <X11/Xlib.h>

namespace velmora::ui {
namespace {

constexpr std::uint32_t kFloatProtocol = 0;  // port_event format of a control port's float

// Returns the data of the first feature with this URI. Null can mean either that the feature is
// absent or that it came with null data; hasFeature tells the two apart.
const void* featureData(const LV2_Feature* const* features, const char* uri)
{
    // The feature array ends at a null pointer, and a null array is read as an empty one.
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
    // Option keys and types are numbers handed out by the host's map, so both URIs have to be
    // mapped before anything can be compared.
    const LV2_URID key = map->map(map->handle, LV2_UI__scaleFactor);
    const LV2_URID floatType = map->map(map->handle, "http://lv2plug.in/ns/ext/atom#Float");
    // The list ends at an entry whose key is 0 and whose value is null; an entry with just one of
    // the two is stepped over.
    for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o) {
        // Type and size are both checked before the cast, so a scale sent as a double, for
        // example, is passed over and the result stays 1.
        if (o->key == key && o->type == floatType && o->size == sizeof(float) && o->value != nullptr) {
            return static_cast<double>(*static_cast<const float*>(o->value));
        }
    }
    return 1.0;
}

// What the host holds as the UI handle. The window is owned and deleted by cleanup; map and resize
// belong to the host, may be null, and are kept because optionsSet needs them after instantiate
// has returned.
struct PanelHandle {
    PanelWindow* window;
    const LV2_URID_Map* map;
    const LV2UI_Resize* resize;
};

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    if (write == nullptr || widget == nullptr) return nullptr;
    const auto parent = reinterpret_cast<std::uintptr_t>(featureData(features, LV2_UI__parent));
    // A host that offers no parent feature gets a window of its own, but one that offers the
    // feature with a zero window is refused.
    if (parent == 0 && hasFeature(features, LV2_UI__parent)) return nullptr;  // a parent of none
    const auto* map = static_cast<const LV2_URID_Map*>(featureData(features, LV2_URID__map));
    const auto* options = static_cast<const LV2_Options_Option*>(featureData(features, LV2_OPTIONS__options));
    const auto* resize = static_cast<const LV2UI_Resize*>(featureData(features, LV2_UI__resize));
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    const XErrorScope guard(display);
    // The nothrow form gives null instead of throwing, as this line stands outside the try block.
    auto* handle = new (std::nothrow) PanelHandle{nullptr, map, resize};
    if (handle == nullptr) {
        XCloseDisplay(display);
        return nullptr;
    }
    try {
        // write and controller are captured by value, because the callback is used long after this
        // call's parameters are gone.
        handle->window = new PanelWindow(display, static_cast<XWindow>(parent), scaleFactorOf(options, map),
                                         [write, controller](std::uint32_t port, float value) {
                                             write(controller, port, sizeof value, kFloatProtocol, &value);
                                         });
    } catch (...) {
        // No exception may pass into the host's C code. handle->window is still null here, so only
        // the display and the handle are left to release.
        XCloseDisplay(display);
        delete handle;
        return nullptr;
    }
    if (handle->window->window() == 0) {  // the parent given was no window
        delete handle->window;
        delete handle;
        return nullptr;
    }
    // The resize feature is optional; when present, it lets the host fit its container to the
    // panel's first size.
    if (resize != nullptr) resize->ui_resize(resize->handle, handle->window->width(), handle->window->height());
    *widget = reinterpret_cast<LV2UI_Widget>(static_cast<std::uintptr_t>(handle->window->window()));
    return handle;
}

void cleanup(LV2UI_Handle ui)
{
    auto* handle = static_cast<PanelHandle*>(ui);
    const XErrorScope guard(handle->window->display());
    // The window goes first, since the handle holds the only pointer to it here.
    delete handle->window;
    delete handle;
}

void portEvent(LV2UI_Handle ui, std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
{
    // Events in another format or size are dropped, so the copy below reads exactly one float.
    if (format != kFloatProtocol || size != sizeof(float) || buffer == nullptr) return;
    float value;
    // Copying the bytes avoids assuming that the host's buffer is aligned for a float.
    std::memcpy(&value, buffer, sizeof value);
    static_cast<PanelHandle*>(ui)->window->portEvent(port, value);
}

int idle(LV2UI_Handle ui)
{
    PanelWindow* window = static_cast<PanelHandle*>(ui)->window;
    const XErrorScope guard(window->display());
    // A nonzero result tells the host that the UI has closed and needs no more idle calls.
    return window->idle() ? 1 : 0;
}

int show(LV2UI_Handle ui)
{
    PanelWindow* window = static_cast<PanelHandle*>(ui)->window;
    const XErrorScope guard(window->display());
    window->show();
    return 0;
}

int hide(LV2UI_Handle ui)
{
    PanelWindow* window = static_cast<PanelHandle*>(ui)->window;
    const XErrorScope guard(window->display());
    window->hide();
    return 0;
}

// No option can be read back, so every request is answered as a bad key and the array is left
// untouched.
std::uint32_t optionsGet(LV2_Handle, LV2_Options_Option*) { return LV2_OPTIONS_ERR_BAD_KEY; }

std::uint32_t optionsSet(LV2_Handle ui, const LV2_Options_Option* options)
{
    auto* handle = static_cast<PanelHandle*>(ui);
    // Without the map the scale factor's key can't be known, so no option could be recognised.
    if (handle->map == nullptr) return LV2_OPTIONS_ERR_BAD_KEY;
    const LV2_URID key = handle->map->map(handle->map->handle, LV2_UI__scaleFactor);
    std::uint32_t status = LV2_OPTIONS_SUCCESS;
    // A null list skips the loop and reports success.
    for (const LV2_Options_Option* o = options; o != nullptr && (o->key != 0 || o->value != nullptr); ++o) {
        if (o->key == key && o->size == sizeof(float) && o->value != nullptr) {
            const XErrorScope guard(handle->window->display());
            const bool changed = handle->window->setScale(static_cast<double>(*static_cast<const float*>(o->value)));
            // The host is asked for a new size only when setScale reports a change, so repeating
            // the same scale causes no resize request.
            if (changed && handle->resize != nullptr) {
                const PixelSize size = defaultPixelSize(static_cast<double>(*static_cast<const float*>(o->value)));
                handle->resize->ui_resize(handle->resize->handle, size.width, size.height);
            }
        } else {
            // The status is a set of flags, so one unknown option doesn't stop the others: given a
            // scale and a foreign key, the scale is applied and the result still carries the bad
            // key flag.
            status |= LV2_OPTIONS_ERR_BAD_KEY;
        }
    }
    return status;
}

const LV2UI_Idle_Interface kIdle = {idle};
// A host that sizes the panel's window itself tells the panel through this.
int resizeTo(LV2UI_Feature_Handle ui, int width, int height)
{
    PanelWindow* window = static_cast<PanelHandle*>(ui)->window;
    const XErrorScope guard(window->display());
    // LV2 expects 0 for success, hence the inverted result.
    return window->resize(width, height) ? 0 : 1;
}

const LV2UI_Show_Interface kShow = {show, hide};
// The handle is null because the host passes the UI's own handle when calling resizeTo, which
// relies on that for its cast.
const LV2UI_Resize kResize = {nullptr, resizeTo};
const LV2_Options_Interface kOptions = {optionsGet, optionsSet};

// The host casts each result to the interface named by the URI, so every URI must stay paired with
// its own struct. These are constants with static lifetime, so the pointers stay valid after the
// call.
const void* extensionData(const char* uri)
{
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdle;
    if (std::strcmp(uri, LV2_UI__showInterface) == 0) return &kShow;
    if (std::strcmp(uri, LV2_UI__resize) == 0) return &kResize;
    if (std::strcmp(uri, LV2_OPTIONS__interface) == 0) return &kOptions;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor = {VELMORA_URI "#panel", instantiate, cleanup, portEvent, extensionData};

}  // namespace
}  // namespace velmora::ui

// The host looks this symbol up by name, so it needs C linkage and default visibility. It asks for
// index 0, 1 and so on until it gets null, which here comes at 1.
extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index)
{
    return index == 0 ? &velmora::ui::kDescriptor : nullptr;
}
