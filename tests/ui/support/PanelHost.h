// A host of the panel, for tests and benchmarks, doing what a desktop host does: finds the
// plugin's X11 UI in the built bundle through the host kit, loads its binary, instantiates it inside a
// window of its own (ui:parent) with urid:map, ui:resize and the scale-factor option, calls
// its idle interface, sends it port events, and records every write_function call. Pointer and
// key input reaches the panel through the X server (XTest), as a user's would.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <X11/Xlib.h>

#include "XInput.h"
#include "hostkit/UridMap.h"

namespace velmora::uitest {

// One write_function call.
struct PortWrite {
    std::uint32_t port;
    std::uint32_t bufferSize;
    std::uint32_t protocol;  // 0: a float control value
    float value;             // the float, when bufferSize is 4 and protocol 0; NaN otherwise
};

struct PanelOptions {
    float scale = 1.0f;      // ui:scaleFactor; <= 0 leaves the option out
    bool withParent = true;  // ui:parent (else the panel makes a top-level window)
    bool withResize = true;  // ui:resize
    int settleMilliseconds = 30;  // idle calls after instantiating, for the first drawing
};

class PanelHost {
public:
    // Loads the UI of `pluginUri` from `bundleDir` and connects to the X server of DISPLAY.
    PanelHost(const std::string& bundleDir, const std::string& pluginUri);
    ~PanelHost();
    PanelHost(const PanelHost&) = delete;
    PanelHost& operator=(const PanelHost&) = delete;

    // Empty when the UI is loaded and the display open; else the reason.
    const std::string& problem() const { return problem_; }
    std::string uiUri() const { return uiUri_; }
    Display* display() const { return display_; }

    // Instantiates the panel (and the parent window, sized to what the panel asks through
    // ui:resize, or 900 x 500 until it asks). Returns false, with problem() set, on failure.
    bool open(const PanelOptions& options = {});
    // Cleans up the instance and destroys the parent window. Safe when not open.
    void close();
    bool isOpen() const { return handle_ != nullptr; }

    Window parent() const { return parent_; }
    Window panel() const { return panel_; }  // the widget the panel handed back
    // The panel window's size as the X server has it now.
    std::pair<int, int> panelSize() const;
    // Sizes asked for through ui:resize, in order.
    const std::vector<std::pair<int, int>>& resizeRequests() const { return resizeRequests_; }
    // Resizes the host's window and the panel's window in it, as embedding hosts do, and tells
    // the panel through its own resize interface if it has one.
    void resizeTo(int width, int height);

    // port_event with a float (format 0), or anything else.
    void portEvent(std::uint32_t port, float value);
    void portEventRaw(std::uint32_t port, std::uint32_t bufferSize, std::uint32_t format, const void* buffer);
    bool hasShowInterface() const { return show_ != nullptr; }
    void show();
    void hide();

    // One idle call; returns its result (non-zero: the panel asks to be closed).
    int idle();
    // Idle calls every 2 ms for `milliseconds`, so that X events sent before reach the panel.
    void pump(int milliseconds = 60);

    const std::vector<PortWrite>& writes() const { return writes_; }
    void clearWrites() { writes_.clear(); }

    // Input through XTest, at coordinates of the panel window; each call pumps afterwards.
    void movePointer(int x, int y);
    void press(int button = 1);
    void release(int button = 1);
    void click(int x, int y, int button = 1);
    void doubleClick(int x, int y);
    // Presses at `from`, moves in `steps` steps to `to`, releases (unless keepPressed).
    void drag(std::pair<int, int> from, std::pair<int, int> to, int steps = 10, bool keepPressed = false);
    // Presses and releases a key; `modifierKeysym` (e.g. XK_Shift_L) is held around it when non-zero.
    void key(unsigned long keysym, unsigned long modifierKeysym = 0);
    void holdKey(unsigned long keysym);
    void releaseKey(unsigned long keysym);

    Picture capture() const;

private:
    static void writeFunction(void* controller, std::uint32_t port, std::uint32_t bufferSize,
                              std::uint32_t protocol, const void* buffer);
    static int resizeCallback(void* handle, int width, int height);

    std::string problem_;
    std::string uiUri_;
    std::string binaryPath_;
    std::string bundlePath_;
    std::string pluginUri_;
    void* library_ = nullptr;
    const void* descriptor_ = nullptr;  // LV2UI_Descriptor
    Display* display_ = nullptr;
    Window parent_ = 0;
    Window panel_ = 0;
    void* handle_ = nullptr;  // LV2UI_Handle
    int (*idle_)(void*) = nullptr;
    int (*show_)(void*) = nullptr;
    int (*hide_)(void*) = nullptr;
    int (*uiResize_)(void*, int, int) = nullptr;
    struct FeatureStore;  // what the features point at, alive as long as the instance
    std::unique_ptr<FeatureStore> features_;
    hostkit::UridMap urids_;
    std::vector<PortWrite> writes_;
    std::vector<std::pair<int, int>> resizeRequests_;
    float scale_ = 1.0f;
};

}  // namespace velmora::uitest
