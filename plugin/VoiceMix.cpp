// One voice's part of the run loop's stretches: its engine output × the crossfade through its
// delay line, its gain and its pan gains into the two sums, with the delay line's tap plan
// chosen once per stretch. Every value is the one the per-sample law gives; the vector
// passes only change how many samples go at once. Audio thread; never allocates.

#include "plugin/VoiceMix.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "dsp/common/EightLanes.h"
#include "dsp/common/FloatLanes.h"

namespace velmora {

namespace {

constexpr float kPanScale = 0.7853982f;   // pi / 4

#if defined(__aarch64__) || defined(__AVX__)
// The width of the fused in-place passes: one vector register of the build.
#if defined(__aarch64__)
using MixLanes = FloatLanes;
#else
using MixLanes = EightFloats;
#endif
#define VELMORA_FUSED_MIX 1
#endif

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
    for (std::size_t n = 0; n < count; ++n) moved |= controls.pan[n] != last;
    if (moved == 0) {
        std::fill_n(controls.left, count, left);
        std::fill_n(controls.right, count, right);
        return;
    }
    for (std::size_t n = 0; n < count; ++n) {
        if (controls.pan[n] != last) {
            last = controls.pan[n];
            panGains(last, left, right);
        }
        controls.left[n] = left;
        controls.right[n] = right;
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
#if defined(VELMORA_FUSED_MIX)
    MixLanes gainLanes(std::int32_t) const { return lanesOf<MixLanes>(gain); }
    MixLanes leftLanes(std::int32_t) const { return lanesOf<MixLanes>(left); }
    MixLanes rightLanes(std::int32_t) const { return lanesOf<MixLanes>(right); }
#endif
};

// A voice's controls sample by sample.
struct MovingControls {
    const VoiceControlArrays& arrays;
    float gainAt(std::int32_t n) const { return arrays.gain[n]; }
    float delayAt(std::int32_t n) const { return arrays.delay[n]; }
    float leftAt(std::int32_t n) const { return arrays.left[n]; }
    float rightAt(std::int32_t n) const { return arrays.right[n]; }
#if defined(VELMORA_FUSED_MIX)
    MixLanes gainLanes(std::int32_t n) const { return loadAs<MixLanes>(arrays.gain + n); }
    MixLanes leftLanes(std::int32_t n) const { return loadAs<MixLanes>(arrays.left + n); }
    MixLanes rightLanes(std::int32_t n) const { return loadAs<MixLanes>(arrays.right + n); }
#endif
};

// The parts of a voice's delay line that the stretch a block ahead writes and reads have
// mostly left the caches (they were written up to six seconds before); asking for them now
// lets the block processing in between hide the wait. A block rather than two: asked for
// earlier, more of them are pushed out again by the block processors' own work before use.
// A hint only: no value depends on it.
constexpr std::int32_t kPrefetchAhead = static_cast<std::int32_t>(kBlockSize);

void prefetchSpan(const float* line, std::int32_t from, std::int32_t length)
{
    constexpr std::int32_t kFloatsPerCacheLine = 16;  // 64 bytes
    if (from < 0) from += length;
    const std::int32_t end = std::min(from + static_cast<std::int32_t>(kBlockSize) + 2, length);
    for (std::int32_t i = std::max(from, 0); i < end; i += kFloatsPerCacheLine) __builtin_prefetch(line + i, 0, 3);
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
    for (std::size_t n = 0; n < kBlockSize; ++n) ramp[n] = static_cast<float>(n);
    return ramp;
}
alignas(32) constexpr std::array<float, kBlockSize> kRamp = makeRamp();

// The voice's engine output × the crossfade, into its delay line or an array.
void weighInput(const VoiceStretch& stretch, float* __restrict out)
{
    const float* __restrict voiceOut = stretch.voiceOut;
    const float* __restrict crossfade = stretch.crossfade;
    for (std::int32_t n = 0; n < stretch.count; ++n) out[n] = voiceOut[n] * crossfade[n];
}

// How each sample's read falls between its taps: the weight of the second and whether the
// line holds the sample yet.
struct TapArrays {
    const float* fraction;
    const float* readable;  // 1 or 0
    float fractionAt(std::int32_t n) const { return fraction[n]; }
    bool readableAt(std::int32_t n) const { return readable[n] != 0.0f; }
#if defined(VELMORA_FUSED_MIX)
    // The same delayed samples a vector at a time: the interpolated read, or 0 where unreadable.
    MixLanes delayedLanes(std::int32_t n, MixLanes first, MixLanes second) const
    {
        const MixLanes read = fusedMultiplyAdd(loadAs<MixLanes>(fraction + n), second - first, first);
        return loadAs<MixLanes>(readable + n) != 0.0f ? read : MixLanes{};
    }
#endif
};

// A whole-number delay the line holds: every read at a whole position and readable.
struct WholeTaps {
    float fractionAt(std::int32_t) const { return 0.0f; }
    bool readableAt(std::int32_t) const { return true; }
#if defined(VELMORA_FUSED_MIX)
    MixLanes delayedLanes(std::int32_t, MixLanes first, MixLanes second) const
    {
        return fusedMultiplyAdd(MixLanes{}, second - first, first);
    }
#endif
};

// The interpolated reads between the taps, 0 where the line is not yet readable, × gain, into
// both sums through the pan gains.
template <class Controls, class Taps>
void mixTaps(const float* __restrict first, const float* __restrict second, const Taps& taps,
             const Controls& controls, std::int32_t count, float* __restrict sumLeft, float* __restrict sumRight)
{
    for (std::int32_t n = 0; n < count; ++n) {
        const float delayed = taps.readableAt(n) ? DelayLine::interpolate(taps.fractionAt(n), first[n], second[n]) : 0.0f;
        const float sample = controls.gainAt(n) * delayed;
        sumLeft[n] = std::fma(sample, controls.leftAt(n), sumLeft[n]);
        sumRight[n] = std::fma(sample, controls.rightAt(n), sumRight[n]);
    }
}

#if defined(VELMORA_FUSED_MIX)
// Where the taps stand against the samples the stretch writes: behind them (Order < 0), ahead
// of them (Order > 0), or the first tap on the very sample written at its step (Order 0).
// A vector of samples at a time, in one pass: each step's samples are weighed, written
// before the taps read behind them or after the taps read ahead of them (one vector's
// taps never reach past the samples written by then, nor into those written later), and
// mixed, so that every read sees what the separate passes let it see. The samples past the
// last whole vector go one by one in the same order.
template <int Order, class Controls, class Taps>
void mixWeighedInPlace(const VoiceStretch& stretch, std::int32_t base, const Taps& taps, const Controls& controls,
                       float* __restrict sumLeft, float* __restrict sumRight)
{
    constexpr std::int32_t width = sizeof(MixLanes) / sizeof(float);
    const float* __restrict voiceOut = stretch.voiceOut;
    const float* __restrict crossfade = stretch.crossfade;
    float* const written = stretch.line + stretch.write;
    const float* const first = stretch.line + base;
    const float* const second = stretch.line + base + 1;
    const std::int32_t count = stretch.count;
    std::int32_t n = 0;
    for (; n + width <= count; n += width) {
        const MixLanes input = loadAs<MixLanes>(voiceOut + n) * loadAs<MixLanes>(crossfade + n);
        if (Order < 0) storeFrom(written + n, input);
        const MixLanes a = Order == 0 ? input : loadAs<MixLanes>(first + n);
        const MixLanes b = loadAs<MixLanes>(second + n);
        if (Order >= 0) storeFrom(written + n, input);
        const MixLanes sample = controls.gainLanes(n) * taps.delayedLanes(n, a, b);
        storeFrom(sumLeft + n, fusedMultiplyAdd(sample, controls.leftLanes(n), loadAs<MixLanes>(sumLeft + n)));
        storeFrom(sumRight + n, fusedMultiplyAdd(sample, controls.rightLanes(n), loadAs<MixLanes>(sumRight + n)));
    }
    for (; n < count; ++n) {
        const float input = voiceOut[n] * crossfade[n];
        if (Order < 0) written[n] = input;
        const float a = Order == 0 ? input : first[n];
        const float b = second[n];
        if (Order >= 0) written[n] = input;
        const float delayed = taps.readableAt(n) ? DelayLine::interpolate(taps.fractionAt(n), a, b) : 0.0f;
        const float sample = controls.gainAt(n) * delayed;
        sumLeft[n] = std::fma(sample, controls.leftAt(n), sumLeft[n]);
        sumRight[n] = std::fma(sample, controls.rightAt(n), sumRight[n]);
    }
}
#endif

// Taps that step one sample per sample from `base` on, without wrapping, read the line in
// place: taps behind the sample written at their step see the line after the stretch's
// writes; taps ahead of it, the line before them; at a delay of 0 the first tap is that very
// sample and the second one ahead.
template <class Controls, class Taps>
void mixInPlace(const VoiceStretch& stretch, std::int32_t base, const Taps& taps, const Controls& controls,
                float* __restrict sumLeft, float* __restrict sumRight)
{
#if defined(VELMORA_FUSED_MIX)
    if (base < stretch.write) {
        mixWeighedInPlace<-1>(stretch, base, taps, controls, sumLeft, sumRight);
    } else if (base > stretch.write) {
        mixWeighedInPlace<1>(stretch, base, taps, controls, sumLeft, sumRight);
    } else {
        mixWeighedInPlace<0>(stretch, base, taps, controls, sumLeft, sumRight);
    }
#else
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
#endif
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

// Where each sample's read falls for the two fractional tap plans: the taps, the weight of the
// second, and whether the line holds the sample yet (1 or 0).
struct Taps {
    alignas(32) float first[kBlockSize];
    alignas(32) float second[kBlockSize];
    alignas(32) float fraction[kBlockSize];
    alignas(32) float readable[kBlockSize];
    TapArrays arrays() const { return {fraction, readable}; }
};

// Each sample's read `delay` samples back, with the line's length and what it holds; the
// positions are whole numbers below 2^24 as floats, so every sum and difference is exact.
template <class Controls>
void placeTaps(const VoiceStretch& stretch, const Controls& controls, Taps& taps)
{
    const float length = static_cast<float>(stretch.length);
    const float writeAt = static_cast<float>(stretch.write);
    const float filled = static_cast<float>(stretch.filled);
    for (std::int32_t n = 0; n < stretch.count; ++n) {
        const float delay = controls.delayAt(n);
        const float position = (writeAt + kRamp[n]) - delay;
        const DelayLine::Tap tap = DelayLine::tapAt(position < 0.0f ? position + length : position, length);
        taps.first[n] = tap.first;
        taps.second[n] = tap.second;
        taps.fraction[n] = tap.fraction;
        taps.readable[n] = delay < std::min(filled + (kRamp[n] + 1.0f), length) ? 1.0f : 0.0f;
    }
}

// A steady delay moves both taps one sample per sample while a position's magnitude keeps
// its binade, so that its fraction stays; true when every tap of the stretch does.
bool tapsStep(const Taps& taps, std::int32_t count)
{
    const float base = count > 0 ? taps.first[0] : 0.0f;
    std::int32_t scattered = 0;
    for (std::int32_t n = 0; n < count; ++n) {
        scattered |= (taps.first[n] - kRamp[n] != base) | (taps.second[n] - kRamp[n] != base + 1.0f);
    }
    return scattered == 0;
}

// Taps anywhere in the line: each step writes its sample, then reads both taps, so that every
// read sees the line as it is at its own step.
template <class Controls>
void mixGathered(const VoiceStretch& stretch, const Taps& taps, const Controls& controls, float* __restrict sumLeft,
                 float* __restrict sumRight)
{
    alignas(32) float input[kBlockSize];
    alignas(32) float firstSample[kBlockSize];
    alignas(32) float secondSample[kBlockSize];
    weighInput(stretch, input);
    float* __restrict line = stretch.line;
    for (std::int32_t n = 0; n < stretch.count; ++n) {
        line[stretch.write + n] = input[n];
        firstSample[n] = line[static_cast<std::int32_t>(taps.first[n])];
        secondSample[n] = line[static_cast<std::int32_t>(taps.second[n])];
    }
    mixTaps(firstSample, secondSample, taps.arrays(), controls, stretch.count, sumLeft, sumRight);
}

// The voice's engine output × the crossfade into its delay line; the interpolated read
// `delay` samples back (0 until more than that many samples have been written since the voice
// started), × gain, into both sums through the pan gains, across the samples in vector passes.
// Every read sees the line as it is at its own step, with that step's sample written.
template <class Controls>
void mixThroughLine(const VoiceStretch& stretch, const Controls& controls, float* __restrict sumLeft,
                    float* __restrict sumRight)
{
    // The tap plan, chosen here once per stretch from the delays: a whole-number delay the
    // line holds, read in place; taps that step one sample per sample with one fraction, read
    // in place; or taps anywhere, gathered.
    const std::int32_t whole = wholeDelayBase(stretch, controls);
    if (whole >= 0) {
        mixInPlace(stretch, whole, WholeTaps{}, controls, sumLeft, sumRight);
        return;
    }
    Taps taps;
    placeTaps(stretch, controls, taps);
    if (tapsStep(taps, stretch.count)) {
        const std::int32_t base = stretch.count > 0 ? static_cast<std::int32_t>(taps.first[0]) : 0;
        mixInPlace(stretch, base, taps.arrays(), controls, sumLeft, sumRight);
        return;
    }
    mixGathered(stretch, taps, controls, sumLeft, sumRight);
}

// A stopped voice's line fills with zeros, until it holds nothing else.
void silenceLine(VoiceChannel& voice, const MixStretch& mix)
{
    const std::size_t length = voice.delayLine.size();
    if (voice.zeroTail >= length) return;
    std::fill_n(voice.delayLine.data() + mix.write, mix.count, 0.0f);
    voice.zeroTail = std::min<std::uint64_t>(voice.zeroTail + static_cast<std::uint64_t>(mix.count), length);
}

// The voices' fades, holds and smoothers over `count` samples, side by side in lanes: true
// when none of them moves (the records then hold every sample's value), else each sample's
// values in `controls`.
bool moveControls(std::array<VoiceChannel, kVoiceCount>& voices, std::size_t count, float fadeStep,
                  std::array<VoiceControlArrays, kVoiceCount>& controls)
{
#if defined(__aarch64__)
    VoiceLanes lanes = VoiceLanes::load(voices);
    const bool steady = lanes.steadyFor(count);
    if (steady) {
        lanes.skipSteady(count);
    } else {
        for (std::size_t n = 0; n < count; ++n) lanes.step(fadeStep, n, controls);
    }
    lanes.store(voices);
    return steady;
#else
    if (VoiceLanes::skipIfSteady(voices, count)) return true;
    VoiceLanes lanes = VoiceLanes::load(voices);
    for (std::size_t n = 0; n < count; ++n) lanes.step(fadeStep, n, controls);
    lanes.store(voices);
    return false;
#endif
}

#if defined(__AVX__)
// A steady running voice whose delay is 0 for the whole stretch: its first tap is the very
// sample written at its step (mixWeighedInPlace<0>).
struct UndelayedVoice {
    const float* voiceOut;
    float* written;  // the line from the stretch's write position on
    float gain, left, right;
};

// `Voices` such voices in one pass over the samples, eight at a time, the sums kept in
// registers from voice to voice: each voice's values and its place in each sample's sums are
// those of its own pass, which the lines (one per voice) do not share.
template <std::size_t Voices, bool StartsSums>
void mixUndelayed(const UndelayedVoice* voices, const MixStretch& mix)
{
    const float* __restrict crossfade = mix.crossfade;
    const float* __restrict dry = mix.dry;
    const float dryGain = mix.dryGain;
    float* __restrict sumLeft = mix.sumLeft;
    float* __restrict sumRight = mix.sumRight;
    const std::int32_t count = mix.count;
    std::int32_t n = 0;
    for (; n + 8 <= count; n += 8) {
        const EightFloats fade = loadEight(crossfade + n);
        EightFloats left;
        EightFloats right;
        if constexpr (StartsSums) {
            left = right = (loadEight(dry + n) * kDryLevel) * dryGain;
        } else {
            left = loadEight(sumLeft + n);
            right = loadEight(sumRight + n);
        }
        for (std::size_t r = 0; r < Voices; ++r) {
            const UndelayedVoice& voice = voices[r];
            const EightFloats input = loadEight(voice.voiceOut + n) * fade;
            const EightFloats second = loadEight(voice.written + n + 1);
            storeEight(voice.written + n, input);
            const EightFloats sample = eightOf(voice.gain) * WholeTaps{}.delayedLanes(n, input, second);
            left = fusedMultiplyAdd(sample, eightOf(voice.left), left);
            right = fusedMultiplyAdd(sample, eightOf(voice.right), right);
        }
        storeEight(sumLeft + n, left);
        storeEight(sumRight + n, right);
    }
    for (; n < count; ++n) {
        float left = StartsSums ? (dry[n] * kDryLevel) * dryGain : sumLeft[n];
        float right = StartsSums ? left : sumRight[n];
        for (std::size_t r = 0; r < Voices; ++r) {
            const UndelayedVoice& voice = voices[r];
            const float input = voice.voiceOut[n] * crossfade[n];
            const float second = voice.written[n + 1];
            voice.written[n] = input;
            const float sample = voice.gain * DelayLine::interpolate(0.0f, input, second);
            left = std::fma(sample, voice.left, left);
            right = std::fma(sample, voice.right, right);
        }
        sumLeft[n] = left;
        sumRight[n] = right;
    }
}

// A steady stretch in which every running voice plays at a delay of 0 (the controls' default),
// all voices in one pass; false, with nothing mixed, when that does not hold.
bool mixAllUndelayed(std::array<VoiceChannel, kVoiceCount>& voices, const VoiceBlocks& voiceOut,
                     std::size_t position, const MixStretch& mix, std::int32_t length)
{
    UndelayedVoice playing[kVoiceCount];
    std::size_t count = 0;
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        VoiceChannel& voice = voices[v];
        if (!voice.active) continue;
        followPan(voice, voice.pan.current);
        const SteadyControls still{voice.wet.current * voice.fade, voice.delay.current, voice.gainLeft,
                                   voice.gainRight};
        const VoiceStretch stretch{voiceOut[v].data() + position, mix.crossfade, voice.delayLine.data(), length,
                                   mix.write, static_cast<std::int32_t>(voice.filled), mix.count};
        if (wholeDelayBase(stretch, still) != mix.write) return false;
        playing[count++] = {stretch.voiceOut, stretch.line + mix.write, still.gain, still.left, still.right};
    }
    if (count == 0) return false;
    const bool startsSums = mix.dry != nullptr;
    switch (2 * count + (startsSums ? 1 : 0)) {
    case 2: mixUndelayed<1, false>(playing, mix); break;
    case 3: mixUndelayed<1, true>(playing, mix); break;
    case 4: mixUndelayed<2, false>(playing, mix); break;
    case 5: mixUndelayed<2, true>(playing, mix); break;
    case 6: mixUndelayed<3, false>(playing, mix); break;
    case 7: mixUndelayed<3, true>(playing, mix); break;
    case 8: mixUndelayed<4, false>(playing, mix); break;
    default: mixUndelayed<4, true>(playing, mix); break;
    }
    for (VoiceChannel& voice : voices) {
        if (!voice.active) {
            silenceLine(voice, mix);
            continue;
        }
        voice.zeroTail = 0;
        voice.filled = std::min<std::uint64_t>(voice.filled + static_cast<std::uint64_t>(mix.count),
                                               static_cast<std::uint64_t>(length));
    }
    return true;
}
#endif

}  // namespace

void mixVoices(std::array<VoiceChannel, kVoiceCount>& voices, const VoiceBlocks& voiceOut, std::size_t position,
               const MixStretch& mix, float fadeStep)
{
    std::array<VoiceControlArrays, kVoiceCount> controls;
    const bool steady = moveControls(voices, static_cast<std::size_t>(mix.count), fadeStep, controls);

    const std::int32_t length = static_cast<std::int32_t>(voices[0].delayLine.size());
#if defined(__AVX__)
    if (steady && mixAllUndelayed(voices, voiceOut, position, mix, length)) return;
    if (mix.dry != nullptr) startWithDry(mix.dry, mix.dryGain, mix.sumLeft, mix.sumRight, static_cast<std::size_t>(mix.count));
#endif
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        VoiceChannel& voice = voices[v];
        if (!voice.active) {
            silenceLine(voice, mix);
            continue;
        }
        voice.zeroTail = 0;
        const VoiceStretch stretch{voiceOut[v].data() + position, mix.crossfade, voice.delayLine.data(), length,
                                   mix.write, static_cast<std::int32_t>(voice.filled), mix.count};
        if (steady) {
            followPan(voice, voice.pan.current);
            const SteadyControls still{voice.wet.current * voice.fade, voice.delay.current, voice.gainLeft,
                                       voice.gainRight};
            mixThroughLine(stretch, still, mix.sumLeft, mix.sumRight);
        } else {
            followPan(voice, controls[v], static_cast<std::size_t>(mix.count));
            mixThroughLine(stretch, MovingControls{controls[v]}, mix.sumLeft, mix.sumRight);
        }
        voice.filled = std::min<std::uint64_t>(voice.filled + static_cast<std::uint64_t>(mix.count),
                                               static_cast<std::uint64_t>(length));
    }
}

void prefetchAhead(const std::array<VoiceChannel, kVoiceCount>& voices, std::int32_t write)
{
    for (const VoiceChannel& voice : voices) {
        if (!voice.active) continue;
        const std::int32_t length = static_cast<std::int32_t>(voice.delayLine.size());
        std::int32_t at = write + kPrefetchAhead;
        if (at >= length) at -= length;
        prefetchSpan(voice.delayLine.data(), at, length);
        // The taps, one sample further back for the interpolation.
        const std::int32_t delay = static_cast<std::int32_t>(voice.delay.current);
        if (delay > 0) prefetchSpan(voice.delayLine.data(), at - delay - 1, length);
    }
}

}  // namespace velmora
