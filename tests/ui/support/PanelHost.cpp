/*
 * Plays the host for one LV2 X11 panel, so that tests can drive it with pointer and key events and
 * see what it writes back. The constructor finds the UI in the bundle, loads its library and opens
 * the display; a failure is kept as text in problem_, and open() then refuses. open() builds the
 * features, instantiates the panel and picks up its optional interfaces; close() takes all that
 * down again. The input methods need an open panel: they send their events and then run pump(),
 * where the panel's idle function gets its turn to handle them.
 */
#include "PanelHost.h"

#include <chrono>
#include <cmath>
#include <dlfcn.h>
#include <exception>
#include <limits>
#include <thread>

#include <X11/Xutil.h>
#include "hostkit/PluginWorld.h"
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

namespace velmora::uitest {

namespace {

constexpr int kFallbackWidth = 900;
constexpr int kFallbackHeight = 500;

const LV2UI_Descriptor* asDescriptor(const void* descriptor)
{
    return static_cast<const LV2UI_Descriptor*>(descriptor);
}

}  // namespace

// Holds what the feature pointers given to instantiate refer to. Members point at one another,
// such as an option at scale and resizeFeature at resize, so the store has to stay at one address
// and outlive the panel's handle.
struct PanelHost::FeatureStore {
    LV2UI_Resize resize{};
    float scale = 1.0f;
    LV2_Options_Option options[2]{};
    LV2_Feature mapFeature{LV2_URID__map, nullptr};
    LV2_Feature parentFeature{LV2_UI__parent, nullptr};
    LV2_Feature resizeFeature{LV2_UI__resize, nullptr};
    LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, nullptr};
    std::vector<const LV2_Feature*> list;
};

PanelHost::PanelHost(const std::string& bundleDir, const std::string& pluginUri) : pluginUri_(pluginUri)
{
    hostkit::PluginWorld world;
    try {
        world.loadBundle(bundleDir);
    } catch (const std::exception& error) {
        problem_ = error.what();
        return;
    }
    const LilvPlugin* plugin = world.find(pluginUri);
    if (plugin == nullptr) {
        problem_ = "no plugin " + pluginUri + " in " + bundleDir;
        return;
    }
    for (const hostkit::UiInfo& ui : hostkit::describeUis(plugin)) {
        // The first X11 UI is taken. Its strings are copied into members because world ends with
        // the constructor.
        if (!ui.isA(LV2_UI__X11UI)) continue;
        uiUri_ = ui.uri;
        binaryPath_ = ui.binaryPath;
        bundlePath_ = ui.bundlePath;
        break;
    }
    if (uiUri_.empty()) {
        problem_ = "the bundle declares no ui:X11UI for " + pluginUri;
        return;
    }
    // Kept mapped after dlclose, as a host that loads a UI once per process keeps it: the panel's
    // one-time statics (the C++ runtime's emergency exception pool, linked into it) stay reachable
    // for the leak checker, which then reports only what an instance loses.
    library_ = dlopen(binaryPath_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library_ == nullptr) {
        problem_ = std::string("dlopen: ") + dlerror();
        return;
    }
    using DescriptorFunction = const LV2UI_Descriptor* (*)(uint32_t);
    auto entry = reinterpret_cast<DescriptorFunction>(dlsym(library_, "lv2ui_descriptor"));
    // A library may describe several UIs and ends its list with null. If the symbol is missing,
    // entry is null, the loop does not run and the check below it reports the failure.
    for (uint32_t i = 0; entry != nullptr; ++i) {
        const LV2UI_Descriptor* candidate = entry(i);
        if (candidate == nullptr) break;
        if (uiUri_ == candidate->URI) {
            descriptor_ = candidate;
            break;
        }
    }
    if (descriptor_ == nullptr) {
        problem_ = "no LV2UI_Descriptor for " + uiUri_ + " in " + binaryPath_;
        return;
    }
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) problem_ = "cannot open the X display";
}

PanelHost::~PanelHost()
{
    // Closing the panel runs code from the library and destroys a window on the display, so it
    // comes before both are released.
    close();
    if (display_) XCloseDisplay(display_);
    if (library_) dlclose(library_);
}

int PanelHost::resizeCallback(void* handle, int width, int height)
{
    auto* host = static_cast<PanelHost*>(handle);
    // Requests are logged whatever their size, but X accepts no window of zero width or height, so
    // such a size is not passed on.
    host->resizeRequests_.emplace_back(width, height);
    if (host->parent_ && width > 0 && height > 0)
        XResizeWindow(host->display_, host->parent_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    return 0;
}

void PanelHost::writeFunction(void* controller, uint32_t port, uint32_t bufferSize, uint32_t protocol,
                              const void* buffer)
{
    // NaN marks a write that is not a plain float. The entry is still recorded with its protocol
    // and size, so that a test can reject it.
    float value = std::numeric_limits<float>::quiet_NaN();
    if (protocol == 0 && bufferSize == sizeof(float) && buffer != nullptr) value = *static_cast<const float*>(buffer);
    static_cast<PanelHost*>(controller)->writes_.push_back({port, bufferSize, protocol, value});
}

bool PanelHost::open(const PanelOptions& options)
{
    // Has to come first, because display_ may be null after a failed constructor.
    if (!problem_.empty()) return false;
    // Drops an earlier panel but leaves writes_ alone, so writes from before a reopen stay listed.
    close();
    // For a scale of 0 or less scale_ becomes 1, while the panel is told no scale at all: the
    // options feature is left out below.
    scale_ = options.scale > 0.0f ? options.scale : 1.0f;
    const int screen = DefaultScreen(display_);
    // Keys go to the window under the pointer, as on a desktop before any window took the
    // focus (a panel closed earlier may have left it on nothing).
    XSetInputFocus(display_, PointerRoot, RevertToPointerRoot, CurrentTime);
    if (options.withParent) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = BlackPixel(display_, screen);
        parent_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, kFallbackWidth, kFallbackHeight, 0,
                                CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
        XStoreName(display_, parent_, "velmora panel test host");
        XMapWindow(display_, parent_);
        // Sends the buffered requests and waits for the server, so that the parent window exists
        // before instantiate is given its id.
        XSync(display_, False);
    }

    features_ = std::make_unique<FeatureStore>();
    FeatureStore& f = *features_;
    f.resize = {this, resizeCallback};
    f.scale = options.scale;
    f.options[0] = {LV2_OPTIONS_INSTANCE, 0, urids_.id(LV2_UI__scaleFactor), sizeof(float), urids_.id(LV2_ATOM__Float),
                    &f.scale};
    f.mapFeature.data = urids_.get();
    // An X window is a number, passed here as the pointer value itself; the widget that comes back
    // is read the same way.
    f.parentFeature.data = reinterpret_cast<void*>(static_cast<uintptr_t>(parent_));
    f.resizeFeature.data = &f.resize;
    f.optionsFeature.data = f.options;
    f.list = {&f.mapFeature, &f.idleFeature};
    if (options.withParent) f.list.push_back(&f.parentFeature);
    if (options.withResize) f.list.push_back(&f.resizeFeature);
    if (options.scale > 0.0f) f.list.push_back(&f.optionsFeature);
    f.list.push_back(nullptr);

    LV2UI_Widget widget = nullptr;
    const LV2UI_Descriptor* descriptor = asDescriptor(descriptor_);
    // The panel may already call resizeCallback or writeFunction from in here, so parent_ and
    // features_ have to be ready by now.
    handle_ = descriptor->instantiate(descriptor, pluginUri_.c_str(), bundlePath_.c_str(), writeFunction, this,
                                      &widget, f.list.data());
    if (handle_ == nullptr) {
        // Takes the parent window down again. problem_ is set after it, so a later open() returns
        // false at once.
        close();
        problem_ = "instantiate returned null";
        return false;
    }
    panel_ = static_cast<Window>(reinterpret_cast<uintptr_t>(widget));
    // These interfaces are optional. A pointer left null makes idle() return 0 and show() and
    // hide() do nothing.
    if (descriptor->extension_data) {
        if (auto* idle = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface)))
            idle_ = idle->idle;
        if (auto* show = static_cast<const LV2UI_Show_Interface*>(descriptor->extension_data(LV2_UI__showInterface))) {
            show_ = show->show;
            hide_ = show->hide;
        }
        if (auto* own = static_cast<const LV2UI_Resize*>(descriptor->extension_data(LV2_UI__resize)))
            uiResize_ = own->ui_resize;
    }
    if (parent_) XSync(display_, False);
    if (options.settleMilliseconds > 0) pump(options.settleMilliseconds);
    return true;
}

// May be called with nothing open. The panel is cleaned up while its features and parent window
// still exist; destroying the parent first would take the panel's own window with it.
void PanelHost::close()
{
    if (handle_) {
        asDescriptor(descriptor_)->cleanup(handle_);
        handle_ = nullptr;
    }
    features_.reset();
    idle_ = nullptr;
    show_ = hide_ = nullptr;
    uiResize_ = nullptr;
    panel_ = 0;
    if (parent_) {
        XDestroyWindow(display_, parent_);
        XSync(display_, False);
        parent_ = 0;
    }
    resizeRequests_.clear();
}

std::pair<int, int> PanelHost::panelSize() const
{
    int width = 0, height = 0;
    windowSize(display_, panel_, width, height);
    return {width, height};
}

// Resizes the windows first and then tells the panel, if it has a resize function. Sizes must be
// positive, as the casts would turn a negative one into a huge number.
void PanelHost::resizeTo(int width, int height)
{
    if (parent_) XResizeWindow(display_, parent_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XResizeWindow(display_, panel_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
    if (uiResize_) uiResize_(handle_, width, height);
    pump(60);
}

void PanelHost::portEvent(uint32_t port, float value) { portEventRaw(port, sizeof value, 0, &value); }

void PanelHost::portEventRaw(uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer)
{
    asDescriptor(descriptor_)->port_event(handle_, port, bufferSize, format, buffer);
}

void PanelHost::show()
{
    if (show_) show_(handle_);
}

void PanelHost::hide()
{
    if (hide_) hide_(handle_);
}

int PanelHost::idle() { return idle_ ? idle_(handle_) : 0; }

void PanelHost::pump(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // Runs idle() at least once, even for 0 milliseconds, then again after pauses of 2 ms or more
    // until the time is up.
    do {
        idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
}

void PanelHost::movePointer(int x, int y)
{
    fakeMotion(display_, panel_, x, y);
    pump(15);
}

void PanelHost::press(int button)
{
    // No position is given: the button acts where the last motion left the pointer.
    fakeButton(display_, button, true);
    pump(15);
}

void PanelHost::release(int button)
{
    fakeButton(display_, button, false);
    pump(30);
}

void PanelHost::click(int x, int y, int button)
{
    movePointer(x, y);
    press(button);
    release(button);
    // Two clicks closer than the double-click time would count as one double-click.
    pump(450);
}

void PanelHost::doubleClick(int x, int y)
{
    movePointer(x, y);
    for (int i = 0; i < 2; ++i) {
        // Both halves of a click go out with no pump between them, so the second click follows
        // about 20 ms after the first.
        fakeButton(display_, 1, true);
        fakeButton(display_, 1, false);
        pump(20);
    }
    pump(40);
}

void PanelHost::drag(std::pair<int, int> from, std::pair<int, int> to, int steps, bool keepPressed)
{
    movePointer(from.first, from.second);
    press(1);
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing makes the last step land exactly on the target: from 10 to
        // 25 in 4 steps gives 13, 17, 21 and 25.
        const int x = from.first + (to.first - from.first) * i / steps;
        const int y = from.second + (to.second - from.second) * i / steps;
        movePointer(x, y);
    }
    if (!keepPressed) release(1);
}

void PanelHost::holdKey(unsigned long keysym)
{
    fakeKey(display_, keysym, true);
    pump(10);
}

void PanelHost::releaseKey(unsigned long keysym)
{
    fakeKey(display_, keysym, false);
    pump(10);
}

void PanelHost::key(unsigned long keysym, unsigned long modifierKeysym)
{
    // A modifier of 0 means none. Otherwise it goes down before the key and comes up after it, so
    // that it covers both key events.
    if (modifierKeysym) holdKey(modifierKeysym);
    holdKey(keysym);
    releaseKey(keysym);
    if (modifierKeysym) releaseKey(modifierKeysym);
    pump(20);
}

// Without uitest:: the name would find this member function and not the free one.
Picture PanelHost::capture() const { return uitest::capture(display_, panel_); }

}  // namespace velmora::uitest
