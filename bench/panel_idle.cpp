// What the panel costs a host: the CPU time of one idle call when nothing changed, when a
// host value moves a slider, and when the key changes (keyboard and harmony map), and the
// share of a core that makes at the hosts' idle rates; and, with --cycles, opening and
// closing the panel many times in one process (for valgrind, and the process's size).
// Needs an X server (DISPLAY; scripts/bench-panel.sh starts Xvfb). Loads velmora_ui.so from
// the built bundle, as a host does, inside a parent window of its own.
//
// Usage: velmora_panel_idle [--calls N] [--cycles N] [--keep-loaded]
//   --keep-loaded  does not unload the panel at the end, so that valgrind can name its frames

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct UridMap {
    std::vector<std::string> uris;
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto* self = static_cast<UridMap*>(handle);
        for (std::size_t i = 0; i < self->uris.size(); ++i) {
            if (self->uris[i] == uri) return static_cast<LV2_URID>(i + 1);
        }
        self->uris.emplace_back(uri);
        return static_cast<LV2_URID>(self->uris.size());
    }
};

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

unsigned long writes = 0;
void countWrite(LV2UI_Controller, std::uint32_t, std::uint32_t, std::uint32_t, const void*) { ++writes; }

struct Panel {
    const LV2UI_Descriptor* descriptor;
    const LV2UI_Idle_Interface* idle;
    LV2UI_Handle handle = nullptr;

    void open(Window parent, UridMap& urids, float scale)
    {
        static LV2_URID_Map map;
        map = {&urids, UridMap::map};
        const LV2_URID scaleKey = UridMap::map(&urids, LV2_UI__scaleFactor);
        const LV2_URID floatType = UridMap::map(&urids, "http://lv2plug.in/ns/ext/atom#Float");
        const LV2_Options_Option options[] = {
            {LV2_OPTIONS_INSTANCE, 0, scaleKey, sizeof(float), floatType, &scale},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        };
        const LV2_Feature parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(parent)};
        const LV2_Feature mapFeature = {LV2_URID__map, &map};
        const LV2_Feature optionsFeature = {LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
        const LV2_Feature idleFeature = {LV2_UI__idleInterface, nullptr};
        const LV2_Feature* features[] = {&parentFeature, &mapFeature, &optionsFeature, &idleFeature, nullptr};
        LV2UI_Widget widget = nullptr;
        handle = descriptor->instantiate(descriptor, VELMORA_URI, VELMORA_BUNDLE_DIR, countWrite, nullptr, &widget,
                                         features);
        if (handle == nullptr) {
            std::fprintf(stderr, "panel_idle: the panel did not open\n");
            std::exit(1);
        }
    }

    // Idle calls for a while so that the window shows and the first picture is drawn.
    void settle() const
    {
        for (int i = 0; i < 20; ++i) {
            idle->idle(handle);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void close()
    {
        descriptor->cleanup(handle);
        handle = nullptr;
    }

    void portEvent(std::uint32_t port, float value) const
    {
        descriptor->port_event(handle, port, sizeof value, 0, &value);
    }
};

template <class Step>
double microsecondsPerCall(int calls, Step step)
{
    const double start = cpuSeconds();
    for (int i = 0; i < calls; ++i) step(i);
    return (cpuSeconds() - start) * 1e6 / calls;
}

}  // namespace

int main(int argc, char** argv)
{
    int calls = 20000;
    int cycles = 0;
    bool keepLoaded = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep-loaded") == 0) keepLoaded = true;
        if (i + 1 < argc && std::strcmp(argv[i], "--calls") == 0) calls = std::atoi(argv[i + 1]);
        if (i + 1 < argc && std::strcmp(argv[i], "--cycles") == 0) cycles = std::atoi(argv[i + 1]);
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "panel_idle: no X display (scripts/bench-panel.sh starts one)\n");
        return 77;
    }
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 900, 500, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);

    const std::string path = std::string(VELMORA_BUNDLE_DIR) + "/velmora_ui.so";
    void* so = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (so == nullptr) {
        std::fprintf(stderr, "panel_idle: %s\n", dlerror());
        return 1;
    }
    auto descriptorOf = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(so, "lv2ui_descriptor"));
    Panel panel{descriptorOf(0),
                static_cast<const LV2UI_Idle_Interface*>(descriptorOf(0)->extension_data(LV2_UI__idleInterface))};
    UridMap urids;

    if (cycles > 0) {
        const long before = residentKiB();
        for (int i = 0; i < cycles; ++i) {
            panel.open(parent, urids, 1.0f);
            panel.portEvent(3, static_cast<float>(i % 12));
            panel.idle->idle(panel.handle);
            panel.close();
            if (i == 9 || i == 99 || i == 499) std::printf("after %d openings: %ld KiB resident\n", i + 1, residentKiB());
        }
        std::printf("opened and closed the panel %d times: %ld KiB resident before, %ld KiB after\n", cycles,
                    before, residentKiB());
    } else {
        for (const float scale : {1.0f, 2.0f}) {
            panel.open(parent, urids, scale);
            panel.settle();
            const double nothing = microsecondsPerCall(calls, [&](int) { panel.idle->idle(panel.handle); });
            const double slider = microsecondsPerCall(calls / 20, [&](int i) {
                panel.portEvent(12, i % 2 == 0 ? -12.0f : -6.0f);
                panel.idle->idle(panel.handle);
            });
            const double key = microsecondsPerCall(calls / 20, [&](int i) {
                panel.portEvent(3, static_cast<float>(i % 12));
                panel.idle->idle(panel.handle);
            });
            std::printf("scale %.0f: idle with no change %.2f us (%.4f %% of a core at 60 Hz, %.4f %% at 30 Hz); "
                        "a level from the host %.0f us; a key from the host %.0f us\n",
                        static_cast<double>(scale), nothing, nothing * 60.0 * 1e-4, nothing * 30.0 * 1e-4, slider,
                        key);
            panel.close();
        }
    }
    std::printf("writes: %lu (a host's values must cause none)\n", writes);
    if (!keepLoaded) dlclose(so);
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
    return writes == 0 ? 0 : 1;
}
