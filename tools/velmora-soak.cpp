// velmora-soak: runs the plugin, loaded through lilv, for a long stretch of audio under random
// automation, with now and then a burst of unusable input samples, and checks that it holds
// up: every output sample finite and bounded (but the dry copies of the unusable ones), the
// heap and the resident memory flat after the first window, and the processing cost flat from
// the first quarter of the run to the last. The last quarter's windows replay the input, the
// automation and the call lengths of the first quarter's, so that the two costs differ only
// by what time has done to the plugin (and by the machine's noise), not by what was played.
// A plain host on the main thread; all its buffers are made before the run, so that the
// process's memory moves only if the plugin's does.
//
//   velmora-soak [--seconds S] [--rate HZ] [--seed N] [--window S] [--bundle PATH]

#include <fcntl.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "hostkit/HostedPlugin.h"
#include "hostkit/Signals.h"
#include "plugin/PortFacts.h"

namespace {

const char* const kUsage =
    "usage: velmora-soak [--seconds S] [--rate HZ] [--seed N] [--window S] [--bundle PATH]\n"
    "  --seconds S    audio to run, in seconds (default 300)\n"
    "  --rate HZ      sample rate (default 48000)\n"
    "  --seed N       seed of the automation and the input (default 1)\n"
    "  --window S     audio per measurement window, in seconds (default 10)\n"
    "  --bundle PATH  load the plugin from this bundle directory\n";

// The largest output magnitude a sound plugin state can give: input within full scale, the
// dry path and four voices at +12 dB each, with room for resynthesis overshoot.
constexpr float kLargestSaneOutput = 1000.0f;
// The cost of the last quarter may exceed the first quarter's by this factor, no more: the
// margin covers a busy machine, while a slowdown that grows with time (denormals, work that
// accumulates) exceeds it.
constexpr double kLargestCostGrowth = 2.0;
// Resident memory may grow by this much after the first window (the loader, the C library's
// own buffers); the heap may not grow at all.
constexpr long kLargestResidentGrowthKiB = 256;

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "velmora-soak: %s\n", message.c_str());
    std::exit(1);
}

[[noreturn]] void usageError(const std::string& message)
{
    std::fprintf(stderr, "velmora-soak: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

struct Options {
    double seconds = 300.0;
    double rate = 48000.0;
    std::uint32_t seed = 1;
    double window = 10.0;
    std::string bundle;
};

double positiveNumber(const std::string& flag, const char* text)
{
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value > 0.0) || !std::isfinite(value)) {
        usageError(flag + " needs a positive number, not '" + text + "'");
    }
    return value;
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) usageError(arg + (arg.rfind("--", 0) == 0 ? " needs a value" : ": unknown argument"));
        const char* value = argv[++i];
        if (arg == "--seconds") {
            options.seconds = positiveNumber(arg, value);
        } else if (arg == "--rate") {
            options.rate = positiveNumber(arg, value);
        } else if (arg == "--seed") {
            options.seed = static_cast<std::uint32_t>(positiveNumber(arg, value));
        } else if (arg == "--window") {
            options.window = positiveNumber(arg, value);
        } else if (arg == "--bundle") {
            options.bundle = value;
        } else {
            usageError("unknown option " + arg);
        }
    }
    if (options.window * 5 > options.seconds) usageError("--seconds must hold at least five windows");
    return options;
}

// The bundle given, else the build tree's, else whatever lilv finds installed.
const LilvPlugin* findPlugin(velmora::hostkit::PluginWorld& world, const std::string& bundleOption)
{
    using velmora::hostkit::isBundle;
    const std::string bundle =
        bundleOption.empty() && isBundle(VELMORA_BUILD_BUNDLE) ? VELMORA_BUILD_BUNDLE : bundleOption;
    if (!bundle.empty()) {
        if (!isBundle(bundle)) fail(bundle + " is not an LV2 bundle (no manifest.ttl)");
        try {
            world.loadBundle(bundle);
        } catch (const std::exception& error) {
            fail(error.what());
        }
    } else {
        world.loadInstalled();
    }
    const LilvPlugin* plugin = world.find(VELMORA_URI);
    if (plugin == nullptr) fail("plugin " VELMORA_URI " not found");
    return plugin;
}

struct ControlPort {
    std::uint32_t index;
    float minimum;
    float maximum;
    float defaultValue;
};

std::vector<ControlPort> controlInputs(const std::vector<velmora::hostkit::PortInfo>& described)
{
    std::vector<ControlPort> ports;
    for (const velmora::hostkit::PortInfo& port : described) {
        if (port.type == velmora::hostkit::PortType::kControl && port.input) {
            ports.push_back({port.index, port.minimum, port.maximum, port.defaultValue});
        }
    }
    return ports;
}

// Random automation of every control input: each port changes after a random wait, mostly to a
// value in its range, sometimes to an end of it, now and then to nonsense (NaN, infinities,
// huge values, denormals, -0); now and then one port is swept at every call for a while.
class Automation {
public:
    Automation(std::vector<ControlPort> ports, double rate, std::uint32_t seed)
        : ports_(std::move(ports)), values_(ports_.size()), due_(ports_.size(), 0), rate_(rate), rng_(seed)
    {
        for (std::size_t p = 0; p < ports_.size(); ++p) values_[p] = ports_[p].defaultValue;
    }

    float* location(std::size_t p) { return &values_[p]; }
    std::size_t size() const { return ports_.size(); }
    std::uint32_t portIndex(std::size_t p) const { return ports_[p].index; }

    // Starts over from `seed` at `position`: every port changes at once.
    void restart(std::uint32_t seed, std::uint64_t position)
    {
        rng_.seed(seed);
        std::fill(due_.begin(), due_.end(), position);
        sweepEnd_ = position;
    }

    // Changes what is due at `position` (in samples).
    void advance(std::uint64_t position)
    {
        if (position >= sweepEnd_ && std::uniform_int_distribution<int>(0, 2000)(rng_) == 0) {
            swept_ = std::uniform_int_distribution<std::size_t>(0, ports_.size() - 1)(rng_);
            sweepEnd_ = position + static_cast<std::uint64_t>(2.0 * rate_);
        }
        for (std::size_t p = 0; p < ports_.size(); ++p) {
            const bool sweeping = position < sweepEnd_ && p == swept_;
            if (!sweeping && position < due_[p]) continue;
            values_[p] = randomValue(ports_[p]);
            due_[p] = position + static_cast<std::uint64_t>(wait_(rng_) * rate_);
        }
    }

private:
    float randomValue(const ControlPort& port)
    {
        const int kind = std::uniform_int_distribution<int>(0, 99)(rng_);
        if (kind < 85) return std::uniform_real_distribution<float>(port.minimum, port.maximum)(rng_);
        if (kind < 95) return kind % 2 ? port.minimum : port.maximum;
        const float nonsense[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f,
                                  std::numeric_limits<float>::denorm_min(), -0.0f, port.maximum * 10.0f + 1.0f};
        return nonsense[kind % 8];
    }

    std::vector<ControlPort> ports_;
    std::vector<float> values_;
    std::vector<std::uint64_t> due_;
    double rate_;
    std::mt19937 rng_;
    std::exponential_distribution<double> wait_{2.0};  // seconds, mean 0.5
    std::size_t swept_ = 0;
    std::uint64_t sweepEnd_ = 0;
};

// Resident set size in KiB, read without the C library's buffered streams.
long residentKiB()
{
    char text[4096];
    const int fd = open("/proc/self/status", O_RDONLY);
    if (fd < 0) return -1;
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0) return -1;
    text[length] = '\0';
    const char* line = std::strstr(text, "VmRSS:");
    return line ? std::strtol(line + 6, nullptr, 10) : -1;
}

// Bytes the heap has handed out and not had back (mmapped blocks included).
long long heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

double threadSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1.0e-9 * static_cast<double>(now.tv_nsec);
}

struct Window {
    double cost;  // processing seconds per second of audio
    long residentKiB;
    long long heapBytes;
};

// Now and then a burst of samples that no analysis can use (NaN, infinities, 1e20), as a faulty
// upstream plugin sends: they may spoil their own output samples (the dry path), no others.
std::uint64_t spoilSomeSamples(float* input, std::size_t count, std::mt19937& rng)
{
    if (count == 0 || std::uniform_int_distribution<int>(0, 499)(rng) != 0) return 0;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1.0e20f};
    const std::size_t begin = std::uniform_int_distribution<std::size_t>(0, count - 1)(rng);
    const std::size_t end = std::min(count, begin + std::uniform_int_distribution<std::size_t>(1, 64)(rng));
    for (std::size_t i = begin; i < end; ++i) input[i] = bad[std::uniform_int_distribution<int>(0, 3)(rng)];
    return end - begin;
}

// Run-call lengths a host might use: mostly its period, now and then anything, 0 included.
std::size_t callLength(std::mt19937& rng, std::size_t largest)
{
    static const std::size_t periods[] = {64, 128, 256, 512, 1024};
    const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
    if (kind < 7) return periods[std::uniform_int_distribution<int>(0, 4)(rng)];
    return std::uniform_int_distribution<std::size_t>(0, largest)(rng);
}

}  // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    velmora::hostkit::PluginWorld world;
    const LilvPlugin* plugin = findPlugin(world, options.bundle);
    velmora::hostkit::HostedPlugin instance(world, plugin, options.rate);
    if (!instance.valid()) fail("instantiation failed");
    Automation automation(controlInputs(instance.ports()), options.rate, options.seed);
    for (std::size_t p = 0; p < automation.size(); ++p) instance.connect(automation.portIndex(p), automation.location(p));

    constexpr std::size_t kLargestCall = 4096;
    std::vector<float> input(kLargestCall), left(kLargestCall), right(kLargestCall);
    instance.connect(velmora::kInputPort, input.data());
    instance.connect(velmora::kLeftOutputPort, left.data());
    instance.connect(velmora::kRightOutputPort, right.data());

    const auto windowLength = static_cast<std::uint64_t>(options.window * options.rate);
    const auto windowCount = static_cast<std::size_t>(options.seconds / options.window);
    const std::size_t quarter = std::max<std::size_t>(1, (windowCount - 1) / 4);
    // Window 0 is the warm-up; windows 1 ... quarter are replayed by the last quarter.
    const auto windowSeed = [&](std::size_t w) {
        const std::size_t played = w + quarter >= windowCount ? w + quarter + 1 - windowCount : w;
        return static_cast<std::uint32_t>(options.seed * 1000003u + played);
    };
    std::vector<Window> windows;
    windows.reserve(windowCount);
    velmora::hostkit::SingingSource source(options.rate, options.seed);
    std::mt19937 callRng(options.seed), reactivationRng(options.seed + 1u);
    std::uint64_t position = 0, nonFinite = 0, firstNonFinite = 0, reactivations = 0, spoiled = 0;
    std::uint64_t nextReactivation = static_cast<std::uint64_t>(30.0 * options.rate);
    float peak = 0.0f;
    const double started = threadSeconds();

    instance.activate();
    for (std::size_t w = 0; w < windowCount; ++w) {
        source.restart(windowSeed(w));
        automation.restart(windowSeed(w), position);
        callRng.seed(windowSeed(w));
        double cost = 0.0;
        for (std::uint64_t played = 0; played < windowLength;) {
            if (position >= nextReactivation) {
                // As a host does when the user bypasses and re-enables the plugin.
                instance.deactivate();
                instance.activate();
                ++reactivations;
                nextReactivation += static_cast<std::uint64_t>(
                    std::uniform_real_distribution<double>(10.0, 60.0)(reactivationRng) * options.rate);
            }
            automation.advance(position);
            const std::size_t count = std::min<std::uint64_t>(callLength(callRng, kLargestCall), windowLength - played);
            source.fill(input.data(), count);
            spoiled += spoilSomeSamples(input.data(), count, callRng);
            const double before = threadSeconds();
            instance.run(static_cast<std::uint32_t>(count));
            cost += threadSeconds() - before;
            for (std::size_t i = 0; i < count; ++i) {
                const float magnitude = std::max(std::fabs(left[i]), std::fabs(right[i]));
                const bool inputSpoiled = !(std::fabs(input[i]) <= 1.0f);
                if (inputSpoiled) continue;
                if (!(magnitude <= kLargestSaneOutput)) {
                    if (nonFinite++ == 0) firstNonFinite = position + i;
                } else {
                    peak = std::max(peak, magnitude);
                }
            }
            position += count;
            played += count;
        }
        windows.push_back({cost / options.window, residentKiB(), heapInUse()});
    }
    const double elapsed = threadSeconds() - started;
    instance.deactivate();

    double early = 0.0, late = 0.0;
    for (std::size_t w = 1; w <= quarter; ++w) early += windows[w].cost / static_cast<double>(quarter);
    for (std::size_t w = windowCount - quarter; w < windowCount; ++w) late += windows[w].cost / static_cast<double>(quarter);
    const double costGrowth = late / early;
    const Window& first = windows.front();
    const Window& last = windows.back();
    long largestResident = 0;
    for (const Window& w : windows) largestResident = std::max(largestResident, w.residentKiB);

    std::printf("velmora-soak: %.0f s of audio at %.0f Hz (seed %u) in %.1f s of processor time, %llu reactivations\n",
                options.seconds, options.rate, options.seed, elapsed, static_cast<unsigned long long>(reactivations));
    std::printf("velmora-soak: output %s, peak %.3g, besides the dry copies of %llu spoilt input samples\n",
                nonFinite ? "NOT FINITE" : "finite", peak, static_cast<unsigned long long>(spoiled));
    std::printf("velmora-soak: resident %ld KiB after the first window, %ld KiB at the end, %ld KiB at most\n",
                first.residentKiB, last.residentKiB, largestResident);
    std::printf("velmora-soak: heap in use %lld bytes after the first window, %lld bytes at the end\n",
                first.heapBytes, last.heapBytes);
    std::printf("velmora-soak: cost %.3f %% of real time in the first quarter, %.3f %% in its replay at the end (x%.2f)\n",
                100.0 * early, 100.0 * late, costGrowth);

    bool passed = true;
    if (nonFinite) {
        std::fprintf(stderr, "velmora-soak: %llu output frames non-finite or beyond %g, the first at sample %llu\n",
                     static_cast<unsigned long long>(nonFinite), kLargestSaneOutput,
                     static_cast<unsigned long long>(firstNonFinite));
        passed = false;
    }
    if (largestResident - first.residentKiB > kLargestResidentGrowthKiB) {
        std::fprintf(stderr, "velmora-soak: resident memory grew by %ld KiB\n", largestResident - first.residentKiB);
        passed = false;
    }
    for (const Window& w : windows) {
        if (w.heapBytes != first.heapBytes) {
            std::fprintf(stderr, "velmora-soak: the heap moved from %lld to %lld bytes\n", first.heapBytes, w.heapBytes);
            passed = false;
            break;
        }
    }
    if (costGrowth > kLargestCostGrowth) {
        std::fprintf(stderr, "velmora-soak: the cost grew by a factor of %.2f\n", costGrowth);
        passed = false;
    }
    return passed ? 0 : 1;
}
