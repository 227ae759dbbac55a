// Waits for a window of the given name on the X server of DISPLAY and writes the pixels of the
// plugin window embedded in it (its largest innermost child) to a PNG file once the picture
// has stopped changing (scripts/panel-screenshot.sh takes the README's
// picture of the panel inside a real host with it).
//
// Usage: velmora_window_snapshot NAME OUT.png [TIMEOUT_SECONDS]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/Pictures.h"
#include "support/XInput.h"

int main(int argc, char** argv)
{
    using namespace velmora::uitest;
    if (argc < 3) {
        std::fprintf(stderr, "usage: velmora_window_snapshot NAME OUT.png [TIMEOUT_SECONDS]\n");
        return 2;
    }
    const double timeout = argc > 3 ? std::atof(argv[3]) : 20.0;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "velmora_window_snapshot: cannot open the display\n");
        return 1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    Picture last;
    int unchanged = 0;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const Window window = findEmbeddedWindow(display, argv[1]);
        if (window == 0) continue;
        Picture picture = capture(display, window);
        if (picture.width <= 1) continue;
        unchanged = picture.pixels == last.pixels && picture.width == last.width ? unchanged + 1 : 0;
        last = std::move(picture);
        if (unchanged >= 3) {
            if (!writePng(last, argv[2])) {
                std::fprintf(stderr, "velmora_window_snapshot: cannot write %s\n", argv[2]);
                return 1;
            }
            std::printf("velmora_window_snapshot: %s, %d x %d\n", argv[2], last.width, last.height);
            XCloseDisplay(display);
            return 0;
        }
    }
    std::fprintf(stderr, "velmora_window_snapshot: no steady window named '%s' within %.0f s\n", argv[1], timeout);
    XCloseDisplay(display);
    return 1;
}
