// velmora_count: renders a number of 128-sample blocks of a steady job, so that an instruction
// counter run over the whole process (callgrind, or an emulator's execution log) gives the
// cost of one block as the difference of a run of K blocks and one of 2K blocks, divided by K:
// everything else (start-up, loading, instantiation, warm-up, exit) is the same in both runs.
// scripts/count-instructions.sh drives it.
//
//   velmora_count floor N ordered|unordered BLOCKS
//       one forward and four inverse transforms of N points per block (FftFloor.h)
//   velmora_count plugin SHARED_OBJECT normal|economy VOICES tone|noise WARMUP BLOCKS
//       the plugin's shared object, opened as a host opens it, at 48 kHz in 128-sample calls,
//       voices 1 ... VOICES on, every other control at its default; WARMUP blocks before the
//       counted ones (the voices fade in, the note is tracked)
//
// Both print the loaded objects and their load addresses first (`object ADDRESS PATH`), so
// that counted addresses can be mapped to the objects' symbols. The inputs are cheap to make:
// under emulation every instruction of the run is logged, set-up included.

#include <dlfcn.h>
#include <link.h>

#include <lv2/core/lv2.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FftFloor.h"
#include "plugin/PortFacts.h"

namespace {

constexpr std::size_t kBlock = 128;
constexpr double kRate = 48000.0;

int printObject(dl_phdr_info* info, std::size_t, void*)
{
    const char* name = info->dlpi_name;
    if (name == nullptr || *name == '\0') name = "[main]";
    std::printf("object %#llx %s\n", static_cast<unsigned long long>(info->dlpi_addr), name);
    return 0;
}

void printObjects()
{
    dl_iterate_phdr(printObject, nullptr);
    std::fflush(stdout);
}

// A 220 Hz tone with eight harmonics, harmonic k at 1 / (4 k). At 48 kHz it repeats exactly
// every 2400 samples (eleven periods), so one such stretch, made from a table of 2400 sines,
// is all the input there is.
class Tone {
public:
    static constexpr std::size_t kLoop = 2400;

    Tone() : samples_(kLoop + kBlock)
    {
        std::vector<double> sines(kLoop);
        for (std::size_t j = 0; j < kLoop; ++j) sines[j] = std::sin(6.283185307179586 * static_cast<double>(j) / kLoop);
        // 220 k i / 48000 turns = 11 k i / 2400 turns.
        for (std::size_t i = 0; i < kLoop; ++i) {
            double sum = 0.0;
            for (std::size_t k = 1; k <= 8; ++k) sum += sines[(11 * k * i) % kLoop] / (static_cast<double>(k) * 4.0);
            samples_[i] = static_cast<float>(sum);
        }
        for (std::size_t i = kLoop; i < samples_.size(); ++i) samples_[i] = samples_[i - kLoop];
    }

    const float* next()
    {
        const float* block = samples_.data() + at_;
        at_ = (at_ + kBlock) % kLoop;
        return block;
    }

private:
    std::vector<float> samples_;
    std::size_t at_ = 0;
};

// White noise of the tone's order of level, made block by block.
class Noise {
public:
    const float* next()
    {
        for (float& s : block_) {
            state_ = state_ * 1664525u + 1013904223u;
            s = (static_cast<float>(state_ >> 8) * (1.0f / 16777216.0f) - 0.5f) * 0.6f;
        }
        return block_.data();
    }

private:
    std::array<float, kBlock> block_{};
    std::uint32_t state_ = 0x12345678u;
};

int usage()
{
    std::fprintf(stderr,
                 "usage: velmora_count floor N ordered|unordered BLOCKS\n"
                 "       velmora_count plugin SHARED_OBJECT normal|economy VOICES tone|noise WARMUP BLOCKS\n");
    return 2;
}

long number(const char* text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return (end == text || *end != '\0' || value < 0) ? -1 : value;
}

int countFloor(int argc, char** argv)
{
    if (argc != 5) return usage();
    const long n = number(argv[2]);
    const std::string layout = argv[3];
    const long blocks = number(argv[4]);
    if (n <= 0 || blocks < 0 || (layout != "ordered" && layout != "unordered")) return usage();
    printObjects();
    velmora::bench::FftFloor floor(static_cast<std::size_t>(n));
    for (long b = 0; b < blocks; ++b) {
        if (layout == "ordered") {
            floor.runBlock<true>();
        } else {
            floor.runBlock<false>();
        }
    }
    return 0;
}

int countPlugin(int argc, char** argv)
{
    if (argc != 8) return usage();
    const std::string path = argv[2];
    const std::string engine = argv[3];
    const long voices = number(argv[4]);
    const std::string input = argv[5];
    const long warmUp = number(argv[6]);
    const long blocks = number(argv[7]);
    if ((engine != "normal" && engine != "economy") || voices < 0 || voices > 4 || (input != "tone" && input != "noise") ||
        warmUp < 0 || blocks < 0) {
        return usage();
    }

    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "velmora_count: %s\n", dlerror());
        return 1;
    }
    const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    const LV2_Descriptor* descriptor = entry == nullptr ? nullptr : entry(0);
    if (descriptor == nullptr) {
        std::fprintf(stderr, "velmora_count: no LV2 descriptor in %s\n", path.c_str());
        return 1;
    }
    printObjects();
    const std::string bundle = path.substr(0, path.find_last_of('/') + 1);
    const LV2_Feature* const features[] = {nullptr};
    LV2_Handle instance = descriptor->instantiate(descriptor, kRate, bundle.c_str(), features);
    if (instance == nullptr) {
        std::fprintf(stderr, "velmora_count: instantiation failed\n");
        return 1;
    }

    std::array<float, velmora::kControlPortCount> controls{};
    for (std::size_t r = 0; r < controls.size(); ++r) {
        const velmora::PortFacts& port = velmora::kPortFacts[r];
        const std::string symbol = port.symbol;
        controls[r] = port.defaultValue;
        for (long v = 1; v <= 4; ++v) {
            if (symbol == "on" + std::to_string(v)) controls[r] = v <= voices ? 1.0f : 0.0f;
        }
        if (symbol == "economy") controls[r] = engine == "economy" ? 1.0f : 0.0f;
        descriptor->connect_port(instance, static_cast<std::uint32_t>(port.index), &controls[r]);
    }
    std::array<float, kBlock> left{};
    std::array<float, kBlock> right{};
    descriptor->connect_port(instance, velmora::kLeftOutputPort, left.data());
    descriptor->connect_port(instance, velmora::kRightOutputPort, right.data());
    descriptor->activate(instance);

    Tone tone;
    Noise noise;
    for (long b = 0; b < warmUp + blocks; ++b) {
        descriptor->connect_port(instance, velmora::kInputPort, const_cast<float*>(input == "tone" ? tone.next() : noise.next()));
        descriptor->run(instance, kBlock);
    }
    // Some output, so that nothing can be taken for unused.
    std::printf("output %.9g %.9g\n", static_cast<double>(left[0]), static_cast<double>(right[kBlock - 1]));
    if (descriptor->deactivate != nullptr) descriptor->deactivate(instance);
    descriptor->cleanup(instance);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    if (mode == "floor") return countFloor(argc, argv);
    if (mode == "plugin") return countPlugin(argc, argv);
    return usage();
}
