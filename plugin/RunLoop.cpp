// The run loop: port polling, idling on silence, and the stretches of samples between block
// boundaries, each the dry input and the four voices mixed into the outputs. The silence scans
// are in SilenceScan.h, each voice's way through its delay line in VoiceMix.cpp.
// Audio thread (run and everything it calls); never allocates, locks or logs.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/common/FloatEnvironment.h"
#include "plugin/HarmonizerPlugin.h"
#include "plugin/SilenceScan.h"
#include "plugin/VoiceMix.h"

namespace velmora {

namespace {

constexpr float kExtraHoldSeconds = 0.1f;

// The two sums start with the dry input: (x × 0.70710677) × the smoothed dry gain.
void dryStretch(const float* __restrict input, float* __restrict left, float* __restrict right, std::size_t count,
                OnePoleSmoother& dry)
{
    if (dry.settled()) {
        dry.snap();
        startWithDry(input, dry.current, left, right, count);
    } else {
        for (std::size_t n = 0; n < count; ++n) left[n] = (input[n] * kDryLevel) * dry.next();
        std::copy_n(left, count, right);
    }
}

// True when `count` floats from `a` on and from `b` on share no float.
bool disjoint(const float* a, const float* b, std::size_t count)
{
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(a);
    const std::uintptr_t second = reinterpret_cast<std::uintptr_t>(b);
    const std::uintptr_t bytes = count * sizeof(float);
    return first + bytes <= second || second + bytes <= first;
}

// Where a stretch's sums build up: in the host's outputs themselves, unless the host hands
// overlapping ones, in which case apart and copied there at the end.
class OutputSums {
public:
    OutputSums(float* outLeft, float* outRight, std::size_t count)
        : outLeft_(outLeft), outRight_(outRight), count_(count), separate_(disjoint(outLeft, outRight, count)),
          left(separate_ ? outLeft : apartLeft_), right(separate_ ? outRight : apartRight_)
    {
    }

    // Left first, then right, as sample by sample: a host that hands one buffer for both gets right.
    void deliver()
    {
        if (separate_) return;
        std::copy_n(apartLeft_, count_, outLeft_);
        std::copy_n(apartRight_, count_, outRight_);
    }

private:
    float* outLeft_;
    float* outRight_;
    std::size_t count_;
    bool separate_;
    alignas(32) float apartLeft_[kBlockSize];
    alignas(32) float apartRight_[kBlockSize];

public:
    float* const left;
    float* const right;
};

}  // namespace

void HarmonizerPlugin::run(std::uint32_t sampleCount)
{
    if (!audio.connected()) return;
    const ScopedFlushToZero flushToZero;

    updateControls();
    updateSilenceHold();
    if (sampleCount == 0) return;

    const std::size_t n = sampleCount;
    std::size_t begin = 0;
    if (silenceGate.idle) {
        begin = firstLoud(audio.input, 0, n);
        passIdle(begin);
        if (begin == n) return;
        silenceGate.wake();
    }
    const std::size_t inputSilence = trailingSilence(audio.input, begin, n);
    processSamples(begin, n);
    const std::size_t outputSilence = trailingSilence(audio.left, audio.right, begin, n);
    silenceGate.update(std::min(inputSilence, outputSilence), n - begin);
}

// The first `count` samples while idle: the left output is the input, the right one silent,
// and nothing else moves.
void HarmonizerPlugin::passIdle(std::size_t count)
{
    if (audio.left != audio.input) std::memmove(audio.left, audio.input, count * sizeof(float));
    std::fill(audio.right, audio.right + count, 0.0f);
}

// Idle only after the longest voice delay and one frame have surely played out. The hold
// changes only with the delay settings and the engine; a hold of 0 never idles.
void HarmonizerPlugin::updateSilenceHold()
{
    if (!holdStale) {
        if (silenceGate.holdSamples == 0) silenceGate.wake();
        return;
    }
    holdStale = 0;
    float longestDelay = 0.0f;
    for (std::size_t v = 0; v < kVoiceCount; ++v) longestDelay = std::max(longestDelay, voiceDelayTarget(v));
    silenceGate.setHold((longestDelay + kLargestFrameSize) / sampleRate + kExtraHoldSeconds);
}

// Stretches of samples up to each block boundary and to the end of the delay lines: within
// one the engine, the voices' on and active flags and the crossfade's direction stay fixed,
// the block processor runs between, and the write position does not wrap.
void HarmonizerPlugin::processSamples(std::size_t begin, std::size_t end)
{
    while (begin < end) {
        ShiftEngine& engine = activeShiftEngine();
        const std::size_t position = engine.inputFill();
        const std::size_t toLineEnd = voices[0].delayLine.size() - writeIndex;
        const std::size_t count = std::min({end - begin, kBlockSize - position, toLineEnd});
        // Into the input block first: the host may hand the same buffer in and out.
        const bool blockFull = engine.writeInput(audio.input + begin, count);
        mixStretch(engine, position, begin, count);
        begin += count;
        if (blockFull) processBlock();
    }
}

// The dry input and the four voices over `count` samples of the engine's blocks from
// `position` on, to the outputs from `at` on, voice after voice into the sums, so that each
// sample's sums take the voices in order.
void HarmonizerPlugin::mixStretch(const ShiftEngine& engine, std::size_t position, std::size_t at,
                                  std::size_t count)
{
    OutputSums sums(audio.left + at, audio.right + at, count);
    alignas(32) float crossfade[kBlockSize];
    engineSwitch.crossfade(crossfade, count, fadeStep);
    const float* input = engine.inputBlock().data() + position;
#if defined(__AVX__)
    MixStretch stretch{crossfade, static_cast<std::int32_t>(writeIndex), static_cast<std::int32_t>(count),
                       sums.left, sums.right};
    // A settled dry gain is left to the voices' pass, which may start the sums in registers.
    if (dry.settled()) {
        dry.snap();
        stretch.dry = input;
        stretch.dryGain = dry.current;
    } else {
        dryStretch(input, sums.left, sums.right, count, dry);
    }
#else
    dryStretch(input, sums.left, sums.right, count, dry);
    const MixStretch stretch{crossfade, static_cast<std::int32_t>(writeIndex), static_cast<std::int32_t>(count),
                             sums.left, sums.right};
#endif
    mixVoices(voices, engine.voiceOut(), position, stretch, fadeStep);
    sums.deliver();
    advanceWriteIndex(count);
}

// The shared write position after a stretch of `count` samples, and a hint to the caches for
// the stretch a block on.
void HarmonizerPlugin::advanceWriteIndex(std::size_t count)
{
    const std::size_t next = writeIndex + count == voices[0].delayLine.size() ? 0 : writeIndex + count;
    prefetchAhead(voices, static_cast<std::int32_t>(next));
    writeIndex = next;
}

}  // namespace velmora
