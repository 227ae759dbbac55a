// libFuzzer harness: a hostile LV2 host driven by the fuzzer's bytes. It loads the built
// shared object as a host does (dlopen, lv2_descriptor) and plays one session per input:
// a sample rate, then a program of run calls (0 samples included), control values (NaN,
// infinities, denormals, huge, -0, out of range), ports connected, disconnected, aliased and
// reconnected, activate and deactivate in any order the LV2 rules allow, in-place buffers,
// and audio holding NaN, infinities, denormals and huge values.
//
// It stops the process (so libFuzzer keeps the input) on:
//   - any heap allocation inside activate or run (counted on this thread only);
//   - a non-finite output sample that is not at the index of a bad input sample, or later
//     than the plugin's recovery bound after one (dsp/analysis/InputGuard.h);
//   - a write past the run length into a host buffer;
//   - an instance for a rate the plugin must refuse, or none for a rate it must accept.
// Crashes and sanitizer reports stop it by themselves.
//
// Depth over breadth: each input renders at most kMaxSamplesPerInput samples, and instances are
// kept per sample rate and reused (every input starts with an activate, which clears all audio
// state and repolls every port). VELMORA_FUZZ_FRESH=1 makes a fresh instance per input instead,
// for replaying a saved input in isolation.

#include <dlfcn.h>
#include <lv2/core/lv2.h>
#include <sanitizer/allocator_interface.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dsp/analysis/InputGuard.h"

namespace {

constexpr std::uint32_t kAudioPortCount = 3;  // input, left output, right output
constexpr std::uint32_t kControlCount = 30;
constexpr std::size_t kMaxRun = 4096;
constexpr std::size_t kGuard = 16;  // samples past the run length that must stay untouched
constexpr std::size_t kMaxSamplesPerInput = 8192;
constexpr std::size_t kMaxOperations = 96;
constexpr float kSentinel = 12345.678f;

struct ControlRange {
    float fallback, minimum, maximum;
};

// Default, minimum and maximum of control ports 3 ... 32, in port order.
constexpr std::array<ControlRange, kControlCount> kControls{{
    {0, 0, 11}, {0, 0, 8},                                                       // key, scale
    {9, 0, 14}, {11, 0, 14}, {0, 0, 14}, {4, 0, 14},                             // intervals
    {1, 0, 1}, {0, 0, 1000}, {0, 0, 17}, {-6, -60, 12}, {-60, -100, 100},        // voice 1
    {1, 0, 1}, {0, 0, 1000}, {0, 0, 17}, {-6, -60, 12}, {-20, -100, 100},        // voice 2
    {1, 0, 1}, {0, 0, 1000}, {0, 0, 17}, {-6, -60, 12}, {20, -100, 100},         // voice 3
    {0, 0, 1}, {0, 0, 1000}, {0, 0, 17}, {-6, -60, 12}, {60, -100, 100},         // voice 4
    {0, 0, 1}, {0, -60, 12}, {0, 0, 1}, {120, 40, 300},                          // just, dry, economy, tempo
}};

// The rates of the kept instances, and how often an input picks each (out of 15): the cost
// of an input grows with the rate, through activate's clearing of the voices' delay lines.
constexpr std::array<double, 9> kRates{8000, 16000, 22050, 44100, 48000, 96000, 768000, 0, 3};
constexpr std::array<std::uint8_t, 15> kRatePicks{0, 0, 0, 0, 1, 2, 3, 3, 4, 4, 4, 5, 6, 7, 8};
constexpr double kLargestFreshRate = 96000;  // fuzzed rates above it are not instantiated

[[noreturn]] void fail(const char* what, long long detail = 0)
{
    std::fprintf(stderr, "velmora fuzz: %s (%lld)\n", what, detail);
    std::abort();
}

// ---- Allocation watch: counts heap allocations made on this thread while armed.

thread_local bool watching = false;
thread_local long long watchedAllocations = 0;

void countAllocation(const volatile void*, std::size_t)
{
    if (watching) ++watchedAllocations;
}
void ignoreFree(const volatile void*) {}

template <typename F> void withoutAllocation(const char* what, F&& call)
{
    watchedAllocations = 0;
    watching = true;
    call();
    watching = false;
    if (watchedAllocations != 0) fail(what, watchedAllocations);
}

// ---- Reading the fuzzer's bytes; past the end every read gives 0.

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return position_ >= size_; }
    std::uint8_t byte() { return empty() ? 0 : data_[position_++]; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
    std::uint32_t u32() { return u16() | (static_cast<std::uint32_t>(u16()) << 16); }
    float rawFloat()
    {
        const std::uint32_t bits = u32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    double rawDouble()
    {
        const std::uint64_t bits = u32() | (static_cast<std::uint64_t>(u32()) << 32);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

float specialValue(std::uint8_t which)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                            kInf, -kInf, std::numeric_limits<float>::denorm_min(), -1e-40f, -0.0f,
                            std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 1e30f, -1e18f,
                            1e15f, 1.0000001e15f, 1e6f, -1e6f, 0.0f};
    return values[which % (sizeof values / sizeof values[0])];
}

float controlValue(Bytes& in, std::uint32_t control)
{
    const ControlRange& range = kControls[control];
    switch (in.byte() % 5) {
    case 0: return range.minimum + (range.maximum - range.minimum) * (in.u16() / 65535.0f);
    case 1: return std::round(range.minimum + (range.maximum - range.minimum) * (in.byte() / 255.0f));
    case 2: return specialValue(in.byte());
    case 3: return range.minimum - 1.0f - static_cast<float>(in.u16());  // below the range
    default: return in.rawFloat();
    }
}

// ---- The instances, kept per table rate.

const LV2_Descriptor* descriptor = nullptr;
std::string bundlePath;
std::array<LV2_Handle, kRates.size()> keptInstances{};
bool freshInstances = false;

bool mustAccept(double rate) { return rate >= 0.0 && rate <= 768000.0; }

LV2_Handle instantiate(double rate)
{
    const LV2_Feature* const features[] = {nullptr};
    LV2_Handle handle = descriptor->instantiate(descriptor, rate, bundlePath.c_str(), features);
    if ((handle != nullptr) != mustAccept(rate)) fail(handle ? "instance for a refused rate" : "no instance for a valid rate");
    return handle;
}

// ---- One session: the state of the host between operations.

enum class Link : std::uint8_t { Own, Null, Alias };  // Alias: an output on the input's buffer, or the input on the left output's

class Session {
public:
    Session(LV2_Handle handle, Bytes& in) : handle_(handle), in_(in)
    {
        for (auto& buffer : buffers_) buffer.assign(kMaxRun + kGuard, 0.0f);
        for (std::uint32_t c = 0; c < kControlCount; ++c) {
            controls_[c] = kControls[c].fallback;
            controlTarget_[c] = &controls_[c];
        }
    }

    void play()
    {
        connectAll();
        activate();
        for (std::size_t op = 0; op < kMaxOperations && !in_.empty() && rendered_ < kMaxSamplesPerInput; ++op) step();
        if (active_) deactivate();
    }

private:
    void step()
    {
        const std::uint8_t code = in_.byte();
        switch (code % 12) {
        case 0: case 1: case 2: case 3: case 4: run(runLength(), (code & 0x80) != 0); break;
        case 5: case 6: {
            const std::uint32_t control = in_.byte() % kControlCount;
            controls_[control] = controlValue(in_, control);
            break;
        }
        case 7: connectControl(in_.byte() % kControlCount, in_.byte()); break;
        case 8: links_[in_.byte() % kAudioPortCount] = static_cast<Link>(in_.byte() % 3); connectAudio(buffers_); break;
        case 9: active_ ? deactivate() : activate(); break;
        case 10: signal_ = in_.byte(); frequency_ = 60.0f + 8.0f * in_.byte(); level_ = in_.byte() / 64.0f; break;
        default: badSamples_ = in_.byte() % 8; badKind_ = in_.byte(); break;
        }
    }

    std::size_t runLength()
    {
        static constexpr std::size_t kLengths[] = {0, 1, 2, 3, 64, 127, 128, 129, 255, 256, 512, 1000, 1024, 1280, 2048, 4096};
        const std::uint8_t pick = in_.byte();
        const std::size_t length = pick < 224 ? kLengths[pick % 16] : in_.u16() % (kMaxRun + 1);
        return std::min(length, kMaxSamplesPerInput - rendered_);
    }

    void connectAll()
    {
        connectAudio(buffers_);
        for (std::uint32_t c = 0; c < kControlCount; ++c) connect(kAudioPortCount + c, controlTarget_[c]);
    }

    void connectControl(std::uint32_t control, std::uint8_t how)
    {
        switch (how % 4) {
        case 0: controlTarget_[control] = nullptr; break;
        case 1: controlTarget_[control] = &controls_[(how >> 2) % kControlCount]; break;  // another port's value
        default: controlTarget_[control] = &controls_[control]; break;
        }
        connect(kAudioPortCount + control, controlTarget_[control]);
    }

    // Where each audio port points, given the three buffers the host owns for them.
    std::array<float*, kAudioPortCount> audioTargets(std::array<std::vector<float>, kAudioPortCount>& own) const
    {
        std::array<float*, kAudioPortCount> target{};
        for (std::uint32_t p = 0; p < kAudioPortCount; ++p) {
            if (links_[p] == Link::Own) target[p] = own[p].data();
            if (links_[p] == Link::Alias) target[p] = p == 0 ? own[1].data() : own[0].data();
        }
        if (links_[0] == Link::Alias) {
            // The input on the left output's buffer; an output aliasing the input follows it.
            for (std::uint32_t p = 1; p < kAudioPortCount; ++p) {
                if (links_[p] == Link::Alias) target[p] = own[p].data();
            }
        }
        if (target[1] != nullptr && target[1] == target[2]) target[2] = own[2].data();  // never both outputs on one buffer
        return target;
    }

    void connectAudio(std::array<std::vector<float>, kAudioPortCount>& own)
    {
        audio_ = audioTargets(own);
        for (std::uint32_t p = 0; p < kAudioPortCount; ++p) connect(p, audio_[p]);
    }

    void connect(std::uint32_t port, void* location) { descriptor->connect_port(handle_, port, location); }

    void activate()
    {
        withoutAllocation("allocation inside activate", [&] { descriptor->activate(handle_); });
        active_ = true;
    }

    void deactivate()
    {
        descriptor->deactivate(handle_);
        active_ = false;
    }

    float nextSample()
    {
        phase_ += frequency_ / 48000.0f;
        phase_ -= std::floor(phase_);
        switch (signal_ % 4) {
        case 0: return level_ * std::sin(6.2831853f * phase_) + 0.3f * level_ * std::sin(12.566371f * phase_);
        case 1: noise_ = noise_ * 1664525u + 1013904223u; return level_ * (static_cast<float>(noise_ >> 8) / 8388608.0f - 1.0f);
        case 2: return 0.0f;
        default: return in_.rawFloat();
        }
    }

    void fillInput(float* input, std::size_t length)
    {
        for (std::size_t i = 0; i < length; ++i) input[i] = nextSample();
        // Bad samples at places of their own sequence, so that they take no bytes from the program.
        for (int k = 0; k < badSamples_ && length > 0; ++k) {
            badPlace_ = badPlace_ * 1103515245u + 12345u;
            input[(badPlace_ >> 8) % length] = specialValue(static_cast<std::uint8_t>(badKind_ + k));
        }
    }

    // `exact`: this run gets buffers of exactly its length, connected just for it, so that
    // the address sanitizer sees any access past the end; otherwise the kept buffers, with a
    // guard zone checked after the run.
    void run(std::size_t length, bool exact)
    {
        if (!active_) return;
        std::array<std::vector<float>, kAudioPortCount> fresh;
        if (exact) {
            for (auto& buffer : fresh) buffer.resize(std::max<std::size_t>(length, 1));
            connectAudio(fresh);
        }
        const bool audible = audio_[0] != nullptr && audio_[1] != nullptr && audio_[2] != nullptr;
        if (audio_[0] != nullptr) fillInput(audio_[0], length);
        if (!exact) {
            for (float* buffer : audio_) {
                if (buffer != nullptr) std::fill(buffer + length, buffer + length + kGuard, kSentinel);
            }
        }
        if (audible) input_.assign(audio_[0], audio_[0] + length);

        withoutAllocation("allocation inside run", [&] { descriptor->run(handle_, static_cast<std::uint32_t>(length)); });

        if (!exact) checkGuards(length);
        if (audible) checkOutput(length);
        rendered_ += length;
        if (exact) connectAudio(buffers_);
    }

    void checkGuards(std::size_t length) const
    {
        for (float* buffer : audio_) {
            if (buffer == nullptr) continue;
            for (std::size_t i = length; i < length + kGuard; ++i) {
                if (std::memcmp(&buffer[i], &kSentinel, sizeof(float)) != 0) fail("write past the run length", static_cast<long long>(i));
            }
        }
    }

    void checkOutput(std::size_t length)
    {
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint64_t index = position_ + i;
            if (!velmora::analysable(input_[i])) lastBadInput_ = static_cast<long long>(index);
            if (std::isfinite(audio_[1][i]) && std::isfinite(audio_[2][i])) continue;
            const bool excused = lastBadInput_ >= 0 &&
                                 index - static_cast<std::uint64_t>(lastBadInput_) <= velmora::kBadInputRecoverySamples;
            if (!excused) fail("non-finite output beyond the recovery bound, at sample", static_cast<long long>(index));
        }
        position_ += length;
    }

    LV2_Handle handle_;
    Bytes& in_;
    std::array<std::vector<float>, kAudioPortCount> buffers_;
    std::array<Link, kAudioPortCount> links_{Link::Own, Link::Own, Link::Own};
    std::array<float*, kAudioPortCount> audio_{};
    std::array<float, kControlCount> controls_{};
    std::array<float*, kControlCount> controlTarget_{};
    std::vector<float> input_ = std::vector<float>(kMaxRun);
    bool active_ = false;
    std::size_t rendered_ = 0;
    std::uint64_t position_ = 0;      // samples through the plugin since the session began
    long long lastBadInput_ = -1;     // index of the latest unanalysable input sample
    std::uint8_t signal_ = 0;
    float frequency_ = 220.0f;
    float level_ = 0.5f;
    float phase_ = 0.0f;
    std::uint32_t noise_ = 1;
    std::uint32_t badPlace_ = 1;
    int badSamples_ = 0;
    std::uint8_t badKind_ = 0;
};

// The rate of this input: one of the kept instances, or (one input in 16) a fuzzed rate of
// its own, for which the instance is made and destroyed here.
void playInput(Bytes& in)
{
    const std::uint8_t pick = in.byte() % 16;
    if (pick == kRatePicks.size()) {
        const double rate = in.rawDouble();
        if (mustAccept(rate) && rate > kLargestFreshRate) return;
        LV2_Handle handle = instantiate(rate);
        if (handle == nullptr) return;
        Session(handle, in).play();
        descriptor->cleanup(handle);
        return;
    }
    LV2_Handle& kept = keptInstances[kRatePicks[pick]];
    if (kept == nullptr) kept = instantiate(kRates[kRatePicks[pick]]);
    Session(kept, in).play();
    if (freshInstances) {
        descriptor->cleanup(kept);
        kept = nullptr;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* object = std::getenv("VELMORA_FUZZ_PLUGIN");
    const std::string path = object != nullptr ? object : VELMORA_FUZZ_DEFAULT_PLUGIN;
    bundlePath = path.substr(0, path.rfind('/') + 1);
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "velmora fuzz: %s\n", dlerror());
        std::exit(1);
    }
    using DescriptorFunction = const LV2_Descriptor* (*)(std::uint32_t);
    descriptor = reinterpret_cast<DescriptorFunction>(dlsym(library, "lv2_descriptor"))(0);
    if (descriptor == nullptr) fail("no descriptor");
    const char* fresh = std::getenv("VELMORA_FUZZ_FRESH");
    freshInstances = fresh != nullptr && std::strcmp(fresh, "0") != 0;
    __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes in(data, size);
    playInput(in);
    return 0;
}
