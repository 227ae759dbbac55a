#pragma once
// Helpers for the analysis tests: steady tones run block by block through a real engine,
// and exact float inputs for boundary cases.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "dsp/common/Constants.h"
#include "dsp/engine/ShiftEngine.h"

namespace velmora::test {

constexpr double kTwoPiD = 6.283185307179586476925;

// One steady partial: amplitude * sin(omega * n + phase), omega in radians per sample.
struct Partial {
    double omega;
    double amplitude;
    double phase = 0.0;
};

// Angular frequency of (possibly fractional) bin `bin` for a frame of N samples.
inline double binOmega(double bin, std::uint64_t frameSize)
{
    return kTwoPiD * bin / static_cast<double>(frameSize);
}

inline double hzToOmega(double hz, double sampleRate = 48000.0) { return kTwoPiD * hz / sampleRate; }

// Feeds a sum of partials to an engine one block at a time and runs the analysis steps the
// block processor runs before the pitch estimate.
class ToneRunner {
public:
    ToneRunner(ShiftEngine& engine, std::vector<Partial> partials)
        : engine_(engine), partials_(std::move(partials))
    {
    }

    void runBlocks(int blocks)
    {
        for (int done = 0; done < blocks; ++done) {
            std::array<float, kBlockSize> block;
            for (float& sample : block) {
                double value = 0.0;
                for (const Partial& p : partials_) {
                    value += p.amplitude * std::sin(p.omega * static_cast<double>(sample_) + p.phase);
                }
                sample = static_cast<float>(value);
                ++sample_;
            }
            engine_.writeInput(block.data(), block.size());
            engine_.pushBlock();
            engine_.analyse();
            engine_.findPeaks();
        }
    }

    // Enough blocks that both the current and the previous frame hold only the tone.
    void runUntilSteady() { runBlocks(static_cast<int>(engine_.blockCount()) + 2); }

private:
    ShiftEngine& engine_;
    std::vector<Partial> partials_;
    std::uint64_t sample_ = 0;
};

// The peak of the engine's list at `bin`, if there is one.
inline std::optional<SpectralPeak> peakAt(const ShiftEngine& engine, std::uint64_t bin)
{
    for (const SpectralPeak peak : engine.peaks()) {
        if (peak.bin == bin) return peak;
    }
    return std::nullopt;
}

// The float x nearest to `start` for which x * factor rounds to exactly `product`, searching
// a few hundred neighbours; `found` tells whether one exists.
inline float exactFactor(float product, float factor, bool& found)
{
    const float start = product / factor;
    float up = start;
    float down = start;
    for (int step = 0; step < 512; ++step) {
        if (up * factor == product) {
            found = true;
            return up;
        }
        if (down * factor == product) {
            found = true;
            return down;
        }
        up = std::nextafter(up, INFINITY);
        down = std::nextafter(down, -INFINITY);
    }
    found = false;
    return start;
}

}  // namespace velmora::test
