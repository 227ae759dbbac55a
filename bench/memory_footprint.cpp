// velmora_memory RATE [COUNT]: memory of one Velmora instance at RATE Hz, as a host sees it.
// Instantiates COUNT instances through lilv (after one more that loads the shared object),
// activates them and runs a second of a tone through each with all voices on, so that every
// page the plugin uses is touched. Prints one JSON line with, per instance: the growth of the
// process's resident memory, the heap the allocator handed out, and the sum of the sizes the
// instance asked for (every array, the instance record and PFFFT's plans; counted by wrapping
// the C allocator, which the plugin's own operator new also ends in); and, over all
// instances, how many allocations activate and run made (a real-time plugin makes none).
// Run it once per rate in a fresh process: freed memory from another rate would be reused.

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <fstream>
#include <memory>
#include <vector>

#include "BenchHost.h"
#include "dsp/common/Constants.h"

// glibc's allocator under its internal names: the wrappers below count and forward to it.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {

// Allocations made while `tracking` is set, with their requested sizes, so that what is
// freed again before the count is read does not count. Fixed storage: the wrappers must not
// allocate.
struct LiveAllocation {
    void* pointer;
    std::size_t bytes;
};
constexpr std::size_t kMaxTracked = 1 << 16;
LiveAllocation tracked[kMaxTracked];
std::size_t trackedCount = 0;
bool tracking = false;
bool countingCalls = false;
long long allocationCalls = 0;

void* noted(void* p, std::size_t bytes)
{
    if (p == nullptr) return p;
    if (countingCalls) ++allocationCalls;
    if (tracking && trackedCount < kMaxTracked) tracked[trackedCount++] = {p, bytes};
    return p;
}

void forget(void* p)
{
    if (p == nullptr || !tracking) return;
    for (std::size_t i = 0; i < trackedCount; ++i) {
        if (tracked[i].pointer == p) {
            tracked[i] = tracked[--trackedCount];
            return;
        }
    }
}

std::size_t trackedBytes()
{
    std::size_t sum = 0;
    for (std::size_t i = 0; i < trackedCount; ++i) sum += tracked[i].bytes;
    return sum;
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) { return noted(__libc_malloc(size), size); }
void* calloc(std::size_t count, std::size_t size) { return noted(__libc_calloc(count, size), count * size); }
void* realloc(void* p, std::size_t size)
{
    forget(p);
    return noted(__libc_realloc(p, size), size);
}
void* memalign(std::size_t alignment, std::size_t size) { return noted(__libc_memalign(alignment, size), size); }
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    void* p = memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p)
{
    forget(p);
    __libc_free(p);
}
}

namespace {

using velmora::bench::HostedPlugin;

long long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long long size = 0;
    long long resident = 0;
    statm >> size >> resident;
    return resident * static_cast<long long>(sysconf(_SC_PAGESIZE));
}

long long heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

std::unique_ptr<HostedPlugin> allVoices(std::size_t rate, HostedPlugin::When when = HostedPlugin::When::kNow)
{
    auto plugin = std::make_unique<HostedPlugin>(velmora::bench::pluginWorld(), VELMORA_URI, static_cast<double>(rate), velmora::kBlockSize, when);
    plugin->setControl("on4", 1.0f);
    return plugin;
}

void touch(HostedPlugin& plugin, velmora::bench::LoopedSignal& tone, std::size_t rate)
{
    plugin.activate();
    for (std::size_t done = 0; done < rate; done += velmora::kBlockSize) {
        plugin.run(tone.next(velmora::kBlockSize), velmora::kBlockSize);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: velmora_memory RATE [COUNT]\n");
        return 2;
    }
    const auto rate = static_cast<std::size_t>(std::atol(argv[1]));
    const int count = argc > 2 ? std::atoi(argv[2]) : 8;
    velmora::bench::LoopedSignal tone(velmora::bench::Signal::Tone, rate);

    // Loading the library and the first instance's one-off costs stay out of the figures.
    auto first = allVoices(rate);
    touch(*first, tone, rate);

    std::vector<std::unique_ptr<HostedPlugin>> instances;
    instances.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) instances.push_back(allVoices(rate, HostedPlugin::When::kLater));
    // The host's own arrays exist before this point, so the figures below are the plugin's.
    const long long residentBefore = residentBytes();
    const long long heapBefore = heapBytes();
    tracking = true;
    for (auto& instance : instances) instance->instantiate();
    tracking = false;
    const std::size_t requested = trackedBytes();
    const long long heapAfter = heapBytes();
    countingCalls = true;
    for (auto& instance : instances) touch(*instance, tone, rate);
    countingCalls = false;
    const long long residentAfter = residentBytes();

    std::printf("{\"rate\": %zu, \"instances\": %d, \"resident_bytes\": %lld, \"heap_bytes\": %lld, "
                "\"requested_bytes\": %zu, \"allocations_while_running\": %lld}\n",
                rate, count, (residentAfter - residentBefore) / count, (heapAfter - heapBefore) / count,
                requested / static_cast<std::size_t>(count), allocationCalls);
    return 0;
}
