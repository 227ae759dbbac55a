// Opening and closing the panel many times in one process, as a host does when a user opens
// and closes its window: after the first hundred rounds (which fill the font, glyph and cairo
// caches of every value and scale drawn; they stop growing within some ten rounds),
// the heap, the process's open files, the windows on the X server and the server's resources
// of every client stay exactly where they were. (The sanitizer build runs this too, with its
// leak checker watching the whole process.)

#include "PanelFixture.h"

#include <dirent.h>
#include <unistd.h>

#include <map>

#include <X11/extensions/XRes.h>

#include "support/AllocationCounter.h"

// cairo's X11 backend keeps a block or two of 32 bytes, made while compositing (cairo_fill)
// onto the window, out of reach of any pointer: once per process, not per panel. The leak
// checker's fast stacks end in libcairo, so that is what is named here; the thousand rounds
// below check, in every build, that nothing grows per instance, cairo's objects included.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcairo.so\n"; }

namespace velmora::uitest {
namespace {

int openFiles()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

int windowsUnder(Display* display, Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    int total = static_cast<int>(count);
    for (unsigned i = 0; i < count; ++i) total += windowsUnder(display, children[i]);
    if (children) XFree(children);
    return total;
}

// Every client of the server with the number of resources of each type it holds.
std::map<std::string, long> serverResources(Display* display)
{
    std::map<std::string, long> resources;
    int clientCount = 0;
    XResClient* clients = nullptr;
    XSync(display, False);
    if (!XResQueryClients(display, &clientCount, &clients)) return resources;
    resources["clients"] = clientCount;
    for (int i = 0; i < clientCount; ++i) {
        int typeCount = 0;
        XResType* types = nullptr;
        if (!XResQueryClientResources(display, clients[i].resource_base, &typeCount, &types)) continue;
        for (int t = 0; t < typeCount; ++t) {
            char* name = XGetAtomName(display, types[t].resource_type);
            resources[name ? name : "?"] += types[t].count;
            if (name) XFree(name);
        }
        XFree(types);
    }
    XFree(clients);
    return resources;
}

std::string describe(const std::map<std::string, long>& resources)
{
    std::string text;
    for (const auto& [type, count] : resources) text += type + " " + std::to_string(count) + ", ";
    return text;
}

struct Usage {
    int files;
    int windows;
    std::map<std::string, long> resources;
};

using PanelOpenClose = PanelTest;

TEST_F(PanelOpenClose, AThousandTimesLeavesNothingBehind)
{
    int xres_event = 0, xres_error = 0;
    ASSERT_TRUE(XResQueryExtension(host->display(), &xres_event, &xres_error)) << "the X server has no X-Resource";
    test::AllocationWatch watch;
    long baselineClients = 0;
    auto cycle = [&](int round) {
        PanelOptions options;
        options.scale = round % 3 == 0 ? 2.0f : 1.0f;
        options.settleMilliseconds = 0;
        ASSERT_TRUE(host->open(options)) << host->problem();
        host->portEvent(3, static_cast<float>(round % 12));
        for (int i = 0; i < 3; ++i) host->idle();
        host->close();
    };
    auto usage = [&] {
        // A closed connection leaves the server's list of clients a moment after it is closed.
        Usage u{};
        for (int attempt = 0; attempt < 100; ++attempt) {
            u = {openFiles(), windowsUnder(host->display(), DefaultRootWindow(host->display())),
                 serverResources(host->display())};
            if (u.resources["clients"] <= baselineClients) break;
            usleep(10000);
        }
        return u;
    };
    baselineClients = serverResources(host->display())["clients"];
    constexpr int kWarmUp = 100;
    for (int round = 0; round < kWarmUp; ++round) cycle(round);
    usage();  // the host's own first queries fill Xlib's atom cache
    const Usage before = usage();
    // Taken while `before` holds its memory, as it does at the end.
    const long long heapBefore = watch.stats().outstandingBytes;
    for (int round = kWarmUp; round < 1000; ++round) {
        cycle(round);
        if (HasFatalFailure()) return;
    }
    const long long heapAfter = watch.stats().outstandingBytes;
    const Usage after = usage();
    // Caches may shed entries (they do in the sanitized build); they may not grow.
    EXPECT_LE(heapAfter, heapBefore) << "bytes still allocated after " << 1000 - kWarmUp << " more rounds";
    EXPECT_EQ(after.files, before.files);
    EXPECT_EQ(after.windows, before.windows);
    EXPECT_EQ(after.resources, before.resources) << "before: " << describe(before.resources)
                                                 << "\nafter: " << describe(after.resources);
}

}  // namespace
}  // namespace velmora::uitest
