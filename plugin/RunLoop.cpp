// The run loop: port polling, idling on silence, and the per-sample mix of the dry input
// with the four voices through their fades, delay lines, gains and pans, stretch by stretch.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/common/FloatEnvironment.h"
#include "plugin/HarmonizerPlugin.h"
#include "plugin/VoiceLanes.h"

namespace velmora {

namespace {

constexpr float kDryLevel = 0.70710677f;  // 1 / sqrt(2): the dry input at -3 dB on each side
constexpr float kPanScale = 0.7853982f;   // pi / 4
constexpr float kExtraHoldSeconds = 0.1f;

// Scans for silence test chunks of 16 samples at once, so that the silent stretches an idle
// or soon idle plugin scans go through the vector unit.
constexpr std::size_t kScanChunk = 16;

// True when all 16 samples from `samples` on are silent (SilenceGate::isLoud false for each;
// a NaN compares false, so it is loud).
bool quietChunk(const float* samples)
{
    static_assert(kScanChunk * sizeof(float) == 4 * sizeof(FloatLanes));
    FloatLanes chunk[4];
    std::memcpy(chunk, samples, sizeof chunk);
    const FloatLanes silence = broadcast(SilenceGate::kSilence);
    MaskLanes quiet = absolute(chunk[0]) <= silence;
    for (std::size_t i = 1; i < 4; ++i) quiet &= absolute(chunk[i]) <= silence;
    return !anyLane(~quiet);
}

// Index of the first loud sample in [begin, end), or end.
std::size_t firstLoud(const float* samples, std::size_t begin, std::size_t end)
{
    while (end - begin >= kScanChunk && quietChunk(samples + begin)) begin += kScanChunk;
    while (begin < end && !SilenceGate::isLoud(samples[begin])) ++begin;
    return begin;
}

// The number of samples at the end of [begin, end) that are silent in the input, or in both
// outputs.
std::size_t trailingSilence(const float* samples, std::size_t begin, std::size_t end)
{
    std::size_t last = end;
    while (last - begin >= kScanChunk && quietChunk(samples + last - kScanChunk)) last -= kScanChunk;
    while (last > begin && !SilenceGate::isLoud(samples[last - 1])) --last;
    return end - last;
}

std::size_t trailingSilence(const float* left, const float* right, std::size_t begin, std::size_t end)
{
    std::size_t last = end;
    while (last - begin >= kScanChunk && quietChunk(left + last - kScanChunk) &&
           quietChunk(right + last - kScanChunk)) {
        last -= kScanChunk;
    }
    while (last > begin && !SilenceGate::isLoud(left[last - 1]) && !SilenceGate::isLoud(right[last - 1])) --last;
    return end - last;
}

// Engine crossfade gain for each sample of a stretch: out while a switch is pending, held
// during the new frame, then in.
void crossfadeStretch(float* __restrict gains, std::size_t count, bool switching, float step, float& gain,
                      std::uint64_t& hold)
{
    // Most stretches move nothing: a fade finished either way, or a hold that outlasts them.
    if (switching ? gain == 0.0f : (hold >= count || (hold == 0 && gain == 1.0f))) {
        if (switching) {
            gain = 0.0f;
        } else if (hold > 0) {
            hold -= count;
        }
        std::fill_n(gains, count, gain);
        return;
    }
    for (std::size_t k = 0; k < count; ++k) {
        if (switching) {
            gain = std::max(gain - step, 0.0f);
        } else if (hold > 0) {
            --hold;
        } else {
            gain = std::min(gain + step, 1.0f);
        }
        gains[k] = gain;
    }
}

// The two sums start with the dry input: (x × 0.70710677) × the smoothed dry gain.
void dryStretch(const float* __restrict input, float* __restrict left, float* __restrict right, std::size_t count,
                OnePoleSmoother& dry)
{
    if (dry.settled()) {
        dry.snap();
        const float gain = dry.current;
        for (std::size_t k = 0; k < count; ++k) left[k] = right[k] = (input[k] * kDryLevel) * gain;
    } else {
        for (std::size_t k = 0; k < count; ++k) left[k] = (input[k] * kDryLevel) * dry.next();
        std::copy_n(left, count, right);
    }
}

// The pan gains for a smoothed pan position; sine and cosine of the same angle.
void panGains(float position, float& left, float& right)
{
    const float angle = (std::clamp(position, -1.0f, 1.0f) + 1.0f) * kPanScale;
    left = std::cos(angle);
    right = std::sin(angle);
}

// The pan gains follow the smoothed pan position, recomputed only when it has moved.
void followPan(VoiceChannel& voice, float position)
{
    if (position == voice.lastPan) return;
    voice.lastPan = position;
    panGains(position, voice.gainLeft, voice.gainRight);
}

// The pan gains for each sample of a moving stretch.
void followPan(VoiceChannel& voice, VoiceControlArrays& controls, std::size_t count)
{
    float last = voice.lastPan;
    float left = voice.gainLeft;
    float right = voice.gainRight;
    std::int32_t moved = 0;
    for (std::size_t k = 0; k < count; ++k) moved |= controls.pan[k] != last;
    if (moved == 0) {
        std::fill_n(controls.left, count, left);
        std::fill_n(controls.right, count, right);
        return;
    }
    for (std::size_t k = 0; k < count; ++k) {
        if (controls.pan[k] != last) {
            last = controls.pan[k];
            panGains(last, left, right);
        }
        controls.left[k] = left;
        controls.right[k] = right;
    }
    voice.lastPan = last;
    voice.gainLeft = left;
    voice.gainRight = right;
}

// A voice's controls for a stretch in which none of them moves.
struct SteadyControls {
    float gain, delay, left, right;
    float gainAt(std::int32_t) const { return gain; }
    float delayAt(std::int32_t) const { return delay; }
    float leftAt(std::int32_t) const { return left; }
    float rightAt(std::int32_t) const { return right; }
};

// A voice's controls sample by sample.
struct MovingControls {
    const VoiceControlArrays& arrays;
    float gainAt(std::int32_t k) const { return arrays.gain[k]; }
    float delayAt(std::int32_t k) const { return arrays.delay[k]; }
    float leftAt(std::int32_t k) const { return arrays.left[k]; }
    float rightAt(std::int32_t k) const { return arrays.right[k]; }
};

// The parts of a voice's delay line that the stretch two blocks ahead writes and reads have
// mostly left the caches (they were written up to six seconds before); asking for them now
// lets the block processors in between hide the wait. A hint only: no value depends on it.
constexpr std::int32_t kPrefetchAhead = 2 * static_cast<std::int32_t>(kBlockSize);

void prefetchSpan(const float* line, std::int32_t from, std::int32_t length)
{
    constexpr std::int32_t kFloatsPerCacheLine = 16;  // 64 bytes
    if (from < 0) from += length;
    const std::int32_t end = std::min(from + static_cast<std::int32_t>(kBlockSize) + 2, length);
    for (std::int32_t i = std::max(from, 0); i < end; i += kFloatsPerCacheLine) __builtin_prefetch(line + i, 0, 3);
}

void prefetchAhead(VoiceChannel& voice, std::int32_t write, std::int32_t length)
{
    std::int32_t at = write + kPrefetchAhead;
    if (at >= length) at -= length;
    prefetchSpan(voice.delayLine.data(), at, length);
    // The taps, one sample further back for the interpolation.
    const std::int32_t delay = static_cast<std::int32_t>(voice.delay.current);
    if (delay > 0) prefetchSpan(voice.delayLine.data(), at - delay - 1, length);
}

// True when `count` floats from `a` on and from `b` on share no float.
bool disjoint(const float* a, const float* b, std::size_t count)
{
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(a);
    const std::uintptr_t second = reinterpret_cast<std::uintptr_t>(b);
    const std::uintptr_t bytes = count * sizeof(float);
    return first + bytes <= second || second + bytes <= first;
}

// One running voice's stretch of samples.
struct VoiceStretch {
    const float* voiceOut;   // the engine's output from the stretch's first sample on
    const float* crossfade;  // per sample
    float* line;
    std::int32_t length;     // of the delay line
    std::int32_t write;      // write position of the first sample; write + count <= length
    std::int32_t filled;     // samples written since the voice started, before the stretch
    std::int32_t count;
};

// 0, 1, 2, ... as floats: the sample offsets within a stretch.
constexpr std::array<float, kBlockSize> makeRamp()
{
    std::array<float, kBlockSize> ramp{};
    for (std::size_t k = 0; k < kBlockSize; ++k) ramp[k] = static_cast<float>(k);
    return ramp;
}
alignas(32) constexpr std::array<float, kBlockSize> kRamp = makeRamp();

// The voice's engine output × the crossfade, into its delay line or an array.
void weighInput(const VoiceStretch& stretch, float* __restrict out)
{
    const float* __restrict voiceOut = stretch.voiceOut;
    const float* __restrict crossfade = stretch.crossfade;
    for (std::int32_t k = 0; k < stretch.count; ++k) out[k] = voiceOut[k] * crossfade[k];
}

// How each sample's read falls between its taps: the weight of the second and whether the
// line holds the sample yet.
struct TapArrays {
    const float* fraction;
    const float* readable;  // 1 or 0
    float fractionAt(std::int32_t k) const { return fraction[k]; }
    bool readableAt(std::int32_t k) const { return readable[k] != 0.0f; }
};

// A whole-number delay the line holds: every read at a whole position and readable.
struct WholeTaps {
    float fractionAt(std::int32_t) const { return 0.0f; }
    bool readableAt(std::int32_t) const { return true; }
};

// The interpolated reads between the taps, 0 where the line is not yet readable, × gain, into
// both sums through the pan gains.
template <class Controls, class Taps>
void mixTaps(const float* __restrict first, const float* __restrict second, const Taps& taps,
             const Controls& controls, std::int32_t count, float* __restrict sumLeft, float* __restrict sumRight)
{
    for (std::int32_t k = 0; k < count; ++k) {
        const float delayed = taps.readableAt(k) ? DelayLine::interpolate(taps.fractionAt(k), first[k], second[k]) : 0.0f;
        const float sample = controls.gainAt(k) * delayed;
        sumLeft[k] = std::fma(sample, controls.leftAt(k), sumLeft[k]);
        sumRight[k] = std::fma(sample, controls.rightAt(k), sumRight[k]);
    }
}

// Taps that step one sample per sample from `base` on, without wrapping, read the line in
// place: taps behind the sample written at their step see the line after the stretch's
// writes; taps ahead of it, the line before them; at a delay of 0 the first tap is that very
// sample and the second one ahead.
template <class Controls, class Taps>
void mixInPlace(const VoiceStretch& stretch, std::int32_t base, const Taps& taps, const Controls& controls,
                float* __restrict sumLeft, float* __restrict sumRight)
{
    float* const line = stretch.line;
    const std::int32_t count = stretch.count;
    if (base < stretch.write) {
        weighInput(stretch, line + stretch.write);
        mixTaps(line + base, line + base + 1, taps, controls, count, sumLeft, sumRight);
    } else if (base > stretch.write) {
        mixTaps(line + base, line + base + 1, taps, controls, count, sumLeft, sumRight);
        weighInput(stretch, line + stretch.write);
    } else {
        alignas(32) float input[kBlockSize];
        weighInput(stretch, input);
        mixTaps(input, line + base + 1, taps, controls, count, sumLeft, sumRight);
        std::copy_n(input, count, line + stretch.write);
    }
}

// The first tap of a steady whole-number delay on a line that holds it, whose taps then step one sample
// per sample with every position exact; -1 where that does not hold for the whole stretch,
// where the second tap would wrap to the line's start.
std::int32_t wholeDelayBase(const VoiceStretch& stretch, const SteadyControls& controls)
{
    const float delay = controls.delay;
    // Readable from the first sample on, and so to the last.
    if (!(delay < static_cast<float>(stretch.filled) + 1.0f) || delay != std::trunc(delay)) return -1;
    const float length = static_cast<float>(stretch.length);
    float position = static_cast<float>(stretch.write) - delay;
    if (position < 0.0f) position += length;
    // Also fails when the positions of a stretch run from below 0 to 0 and above.
    if (position + static_cast<float>(stretch.count) >= length) return -1;
    return static_cast<std::int32_t>(position);
}

std::int32_t wholeDelayBase(const VoiceStretch&, const MovingControls&) { return -1; }

// The voice's engine output × the crossfade into its delay line; the interpolated read
// `delay` samples back (0 until more than that many samples have been written since the voice
// started), × gain, into both sums through the pan gains, across the samples in vector passes.
// Every read sees the line as it is at its own step, with that step's sample written.
template <class Controls>
void mixVoice(const VoiceStretch& stretch, const Controls& controls, float* __restrict sumLeft,
              float* __restrict sumRight)
{
    const std::int32_t whole = wholeDelayBase(stretch, controls);
    if (whole >= 0) {
        mixInPlace(stretch, whole, WholeTaps{}, controls, sumLeft, sumRight);
        return;
    }

    alignas(32) float fraction[kBlockSize];
    alignas(32) float firstTap[kBlockSize];
    alignas(32) float secondTap[kBlockSize];
    alignas(32) float readable[kBlockSize];
    const std::int32_t count = stretch.count;
    const std::int32_t write = stretch.write;
    // Whole numbers below 2^24 as floats: every sum and difference of them below is exact.
    const float length = static_cast<float>(stretch.length);
    const float writeAt = static_cast<float>(write);
    const float filled = static_cast<float>(stretch.filled);
    for (std::int32_t k = 0; k < count; ++k) {
        const float delay = controls.delayAt(k);
        const float position = (writeAt + kRamp[k]) - delay;
        const DelayLine::Tap tap = DelayLine::tapAt(position < 0.0f ? position + length : position, length);
        firstTap[k] = tap.first;
        secondTap[k] = tap.second;
        fraction[k] = tap.fraction;
        readable[k] = delay < std::min(filled + (kRamp[k] + 1.0f), length) ? 1.0f : 0.0f;
    }
    const TapArrays taps{fraction, readable};

    // A steady delay moves both taps one sample per sample while a position's magnitude keeps
    // its binade, so that its fraction stays.
    float base = 0.0f;
    if (count > 0) base = firstTap[0];
    std::int32_t scattered = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        scattered |= (firstTap[k] - kRamp[k] != base) | (secondTap[k] - kRamp[k] != base + 1.0f);
    }
    if (scattered == 0) {
        mixInPlace(stretch, static_cast<std::int32_t>(base), taps, controls, sumLeft, sumRight);
        return;
    }

    alignas(32) float input[kBlockSize];
    alignas(32) float firstSample[kBlockSize];
    alignas(32) float secondSample[kBlockSize];
    weighInput(stretch, input);
    float* __restrict line = stretch.line;
    for (std::int32_t k = 0; k < count; ++k) {
        line[write + k] = input[k];
        firstSample[k] = line[static_cast<std::int32_t>(firstTap[k])];
        secondSample[k] = line[static_cast<std::int32_t>(secondTap[k])];
    }
    mixTaps(firstSample, secondSample, taps, controls, count, sumLeft, sumRight);
}

}  // namespace

void HarmonizerPlugin::run(std::uint32_t sampleCount)
{
    if (audioInput == nullptr || audioOutputLeft == nullptr || audioOutputRight == nullptr) return;
    const ScopedFlushToZero flushToZero;

    updateControls();
    updateSilenceHold();

    if (sampleCount > 0) {
        const std::size_t n = sampleCount;
        std::size_t begin = 0;
        if (silenceGate.idle) {
            begin = firstLoud(audioInput, 0, n);
            if (audioOutputLeft != audioInput) std::memmove(audioOutputLeft, audioInput, begin * sizeof(float));
            std::fill(audioOutputRight, audioOutputRight + begin, 0.0f);
            if (begin < n) silenceGate.wake();
        }
        if (begin < n) {
            const std::size_t inputSilence = trailingSilence(audioInput, begin, n);
            processSamples(begin, n);
            const std::size_t outputSilence = trailingSilence(audioOutputLeft, audioOutputRight, begin, n);
            silenceGate.update(std::min(inputSilence, outputSilence), n - begin);
        }
    }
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
        const std::size_t position = engine.inputFill;
        const std::size_t toLineEnd = voices[0].delayLine.size() - writeIndex;
        const std::size_t count = std::min({end - begin, kBlockSize - position, toLineEnd});
        // Into the input block first: the host may hand the same buffer in and out.
        std::copy_n(audioInput + begin, count, engine.inputBlock.data() + position);
        mixStretch(engine, position, begin, count);
        begin += count;
        if (position + count < kBlockSize) {
            engine.inputFill = position + count;
        } else {
            engine.inputFill = 0;
            processBlock();
        }
    }
}

// The dry input and the four voices over `count` samples of the engine's blocks from
// `position` on, to the outputs from `at` on: the voices' controls side by side in lanes, then
// voice after voice into the sums, so that each sample's sums take the voices in order.
void HarmonizerPlugin::mixStretch(const ShiftEngine& engine, std::size_t position, std::size_t at,
                                  std::size_t count)
{
    alignas(32) float crossfade[kBlockSize];
    // The sums build up in the outputs themselves unless the host hands overlapping ones.
    alignas(32) float apartLeft[kBlockSize];
    alignas(32) float apartRight[kBlockSize];
    float* const outLeft = audioOutputLeft + at;
    float* const outRight = audioOutputRight + at;
    const bool separate = disjoint(outLeft, outRight, count);
    float* const sumLeft = separate ? outLeft : apartLeft;
    float* const sumRight = separate ? outRight : apartRight;
    crossfadeStretch(crossfade, count, requestedEngine != activeEngine, fadeStep, switchGain, switchHold);
    dryStretch(engine.inputBlock.data() + position, sumLeft, sumRight, count, dry);

    VoiceLanes lanes = VoiceLanes::load(voices);
    const bool steady = lanes.steadyFor(count);
    std::array<VoiceControlArrays, kVoiceCount> controls;
    if (steady) {
        lanes.skipSteady(count);
    } else {
        for (std::size_t k = 0; k < count; ++k) lanes.step(fadeStep, k, controls);
    }
    lanes.store(voices);

    const std::int32_t length = static_cast<std::int32_t>(voices[0].delayLine.size());
    const std::int32_t write = static_cast<std::int32_t>(writeIndex);
    const std::int32_t samples = static_cast<std::int32_t>(count);
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        VoiceChannel& voice = voices[v];
        if (!voice.active) {
            // A stopped voice's line fills with zeros, until it holds nothing else.
            if (voice.zeroTail < voice.delayLine.size()) {
                std::fill_n(voice.delayLine.data() + write, count, 0.0f);
                voice.zeroTail = std::min<std::uint64_t>(voice.zeroTail + count, voice.delayLine.size());
            }
            continue;
        }
        voice.zeroTail = 0;
        const VoiceStretch stretch{engine.voiceOut[v].data() + position, crossfade, voice.delayLine.data(), length,
                                   write, static_cast<std::int32_t>(voice.filled), samples};
        if (steady) {
            followPan(voice, voice.pan.current);
            const SteadyControls still{voice.wet.current * voice.fade, voice.delay.current, voice.gainLeft,
                                       voice.gainRight};
            mixVoice(stretch, still, sumLeft, sumRight);
        } else {
            followPan(voice, controls[v], count);
            mixVoice(stretch, MovingControls{controls[v]}, sumLeft, sumRight);
        }
        voice.filled = std::min<std::uint64_t>(voice.filled + count, static_cast<std::uint64_t>(length));
    }

    if (!separate) {
        // Left first, then right, as sample by sample: a host that hands one buffer for both gets right.
        std::copy_n(apartLeft, count, outLeft);
        std::copy_n(apartRight, count, outRight);
    }
    const std::int32_t next = write + samples == length ? 0 : write + samples;
    for (VoiceChannel& voice : voices) {
        if (voice.active) prefetchAhead(voice, next, length);
    }
    writeIndex = static_cast<std::uint64_t>(next);
}

}  // namespace velmora
