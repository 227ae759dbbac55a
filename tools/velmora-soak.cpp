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

#include <lilv/lilv.h>
#include <malloc.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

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

bool isBundle(const std::string& path)
{
    struct stat info;
    return stat((path + "/manifest.ttl").c_str(), &info) == 0;
}

// The bundle given, else the build tree's, else whatever lilv finds installed.
const LilvPlugin* findPlugin(LilvWorld* world, const std::string& bundleOption)
{
    std::string bundle = bundleOption.empty() && isBundle(VELMORA_BUILD_BUNDLE) ? VELMORA_BUILD_BUNDLE : bundleOption;
    if (!bundle.empty()) {
        if (!isBundle(bundle)) fail(bundle + " is not an LV2 bundle (no manifest.ttl)");
        char* absolute = realpath(bundle.c_str(), nullptr);
        LilvNode* uri = lilv_new_file_uri(world, nullptr, (std::string(absolute) + "/").c_str());
        std::free(absolute);
        lilv_world_load_bundle(world, uri);
        lilv_node_free(uri);
    } else {
        lilv_world_load_all(world);
    }
    LilvNode* uri = lilv_new_uri(world, VELMORA_URI);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    if (plugin == nullptr) fail("plugin " VELMORA_URI " not found");
    return plugin;
}

struct ControlPort {
    std::uint32_t index;
    float minimum;
    float maximum;
    float defaultValue;
};

std::vector<ControlPort> controlInputs(LilvWorld* world, const LilvPlugin* plugin)
{
    const std::uint32_t count = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(count), maximum(count), defaults(count);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    LilvNode* controlClass = lilv_new_uri(world, LILV_URI_CONTROL_PORT);
    LilvNode* inputClass = lilv_new_uri(world, LILV_URI_INPUT_PORT);
    std::vector<ControlPort> ports;
    for (std::uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        if (lilv_port_is_a(plugin, port, controlClass) && lilv_port_is_a(plugin, port, inputClass)) {
            ports.push_back({i, minimum[i], maximum[i], defaults[i]});
        }
    }
    lilv_node_free(controlClass);
    lilv_node_free(inputClass);
    return ports;
}

// A sung-like input: notes of a few harmonics with vibrato and a little breath, rests short
// and long (long enough for the plugin to idle), levels from a whisper to full scale.
class SingingSource {
public:
    SingingSource(double rate, std::uint32_t seed) : rate_(rate), rng_(seed) {}

    // Starts over with a new note drawn from `seed`.
    void restart(std::uint32_t seed)
    {
        rng_.seed(seed);
        remaining_ = 0;
        phase_ = vibrato_ = 0.0;
    }

    void fill(float* out, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            if (remaining_ == 0) nextNote();
            --remaining_;
            out[i] = resting_ ? 0.0f : static_cast<float>(next());
        }
    }

private:
    void nextNote()
    {
        resting_ = std::uniform_int_distribution<int>(0, 5)(rng_) == 0;
        const double seconds = resting_ ? std::uniform_real_distribution<double>(0.05, 1.5)(rng_)
                                        : std::uniform_real_distribution<double>(0.1, 1.2)(rng_);
        remaining_ = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(seconds * rate_));
        const int note = std::uniform_int_distribution<int>(40, 84)(rng_);
        frequency_ = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        level_ = std::pow(10.0, std::uniform_real_distribution<double>(-100.0, 0.0)(rng_) / 20.0);
    }

    // Five harmonics of falling level by the Chebyshev recurrence from one sine and cosine.
    double next()
    {
        vibrato_ += 5.0 / rate_;
        if (vibrato_ >= 1.0) vibrato_ -= 1.0;
        const double f = frequency_ * (1.0 + 0.006 * std::sin(6.283185307179586 * vibrato_));
        phase_ += f / rate_;
        if (phase_ >= 1.0) phase_ -= 1.0;
        const double s1 = std::sin(6.283185307179586 * phase_), c1 = std::cos(6.283185307179586 * phase_);
        double previous = 0.0, current = s1, sum = 0.0;
        for (int k = 1; k <= 5; ++k) {
            sum += current / k;
            const double following = 2.0 * c1 * current - previous;
            previous = current;
            current = following;
        }
        return level_ * (0.4 * sum + breath_(rng_));
    }

    double rate_;
    std::mt19937 rng_;
    std::uniform_real_distribution<double> breath_{-0.01, 0.01};
    bool resting_ = true;
    std::uint64_t remaining_ = 0;
    double frequency_ = 220.0, level_ = 0.0, phase_ = 0.0, vibrato_ = 0.0;
};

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
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = findPlugin(world, options.bundle);
    Automation automation(controlInputs(world, plugin), options.rate, options.seed);
    LilvInstance* instance = lilv_plugin_instantiate(plugin, options.rate, nullptr);
    if (instance == nullptr) fail("instantiation failed");
    for (std::size_t p = 0; p < automation.size(); ++p) {
        lilv_instance_connect_port(instance, automation.portIndex(p), automation.location(p));
    }

    constexpr std::size_t kLargestCall = 4096;
    std::vector<float> input(kLargestCall), left(kLargestCall), right(kLargestCall);
    lilv_instance_connect_port(instance, 0, input.data());
    lilv_instance_connect_port(instance, 1, left.data());
    lilv_instance_connect_port(instance, 2, right.data());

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
    SingingSource source(options.rate, options.seed);
    std::mt19937 callRng(options.seed), reactivationRng(options.seed + 1u);
    std::uint64_t position = 0, nonFinite = 0, firstNonFinite = 0, reactivations = 0, spoiled = 0;
    std::uint64_t nextReactivation = static_cast<std::uint64_t>(30.0 * options.rate);
    float peak = 0.0f;
    const double started = threadSeconds();

    lilv_instance_activate(instance);
    for (std::size_t w = 0; w < windowCount; ++w) {
        source.restart(windowSeed(w));
        automation.restart(windowSeed(w), position);
        callRng.seed(windowSeed(w));
        double cost = 0.0;
        for (std::uint64_t played = 0; played < windowLength;) {
            if (position >= nextReactivation) {
                // As a host does when the user bypasses and re-enables the plugin.
                lilv_instance_deactivate(instance);
                lilv_instance_activate(instance);
                ++reactivations;
                nextReactivation += static_cast<std::uint64_t>(
                    std::uniform_real_distribution<double>(10.0, 60.0)(reactivationRng) * options.rate);
            }
            automation.advance(position);
            const std::size_t count = std::min<std::uint64_t>(callLength(callRng, kLargestCall), windowLength - played);
            source.fill(input.data(), count);
            spoiled += spoilSomeSamples(input.data(), count, callRng);
            const double before = threadSeconds();
            lilv_instance_run(instance, static_cast<std::uint32_t>(count));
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
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    lilv_world_free(world);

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
