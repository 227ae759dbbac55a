// What the panel costs the host while nothing changes: the processor time of its idle calls,
// called back to back on an open panel under a private X server, given per call and as the
// share of one core at the rate desktop hosts call it (60 calls a second is the most any of
// them uses). For comparison, the same with the host changing one value before every call,
// which makes the panel redraw that control each time.
//
// Usage: velmora_panel_idle [CALLS]   (Xvfb must be installed; scripts/bench.sh runs it)

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "support/PanelHost.h"
#include "support/PrivateDisplay.h"

namespace {

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

constexpr double kHostCallsPerSecond = 60.0;

}  // namespace

int main(int argc, char** argv)
{
    const long calls = argc > 1 ? std::atol(argv[1]) : 200000;
    velmora::uitest::PrivateDisplay display;
    if (!display.available()) {
        std::fprintf(stderr, "velmora_panel_idle: %s\n", display.why().c_str());
        return 1;
    }
    velmora::uitest::PanelHost host(VELMORA_BUNDLE_DIR, VELMORA_URI);
    if (!host.problem().empty()) {
        std::fprintf(stderr, "velmora_panel_idle: %s\n", host.problem().c_str());
        return 1;
    }
    std::printf("| scale | host changes | µs per idle call | share of a core at %.0f calls/s |\n|---|---|---|---|\n",
                kHostCallsPerSecond);
    for (float scale : {1.0f, 2.0f}) {
        velmora::uitest::PanelOptions options;
        options.scale = scale;
        options.settleMilliseconds = 300;
        if (!host.open(options)) {
            std::fprintf(stderr, "velmora_panel_idle: %s\n", host.problem().c_str());
            return 1;
        }
        for (bool changing : {false, true}) {
            const long n = changing ? calls / 20 : calls;
            double best = 1e30;
            for (int repetition = 0; repetition < 5; ++repetition) {
                const double start = threadSeconds();
                for (long i = 0; i < n; ++i) {
                    if (changing) host.portEvent(32, 100.0f + float(i % 100));  // tempo
                    host.idle();
                }
                const double perCall = (threadSeconds() - start) / double(n);
                if (perCall < best) best = perCall;
            }
            std::printf("| %.0f | %s | %.3g | %.3g %% |\n", scale, changing ? "one value before each call" : "none",
                        best * 1e6, best * kHostCallsPerSecond * 100.0);
        }
        host.close();
    }
    if (!host.writes().empty()) {
        std::fprintf(stderr, "velmora_panel_idle: the panel wrote %zu values nobody changed\n", host.writes().size());
        return 1;
    }
    return 0;
}
