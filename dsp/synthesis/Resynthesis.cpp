// Peak-locked phase-vocoder resynthesis of each voice: the frame's spectrum is rotated region
// by region, transformed back, overlap-added with a hop stretched by the pitch ratio and read
// back at that ratio. Audio thread; never allocates.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__AVX__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

#include "dsp/common/EightLanes.h"
#include "dsp/engine/ShiftEngine.h"
#include "dsp/synthesis/FastSinCos.h"

namespace velmora {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kInverseTwoPi = 0.15915494f;
constexpr double kHop = 128.0;

// Stretch of one frame for a shift in semitones: the synthesis hop H in stretched samples,
// the read-out step r = H / 128, and H * 8/3, the inverse of the mean squared Hann window
// per hop, before the transform's 1 / N^2.
struct Stretch {
    double hop;
    float ratio;
    float gainBase;
};

Stretch stretchFor(float shiftSemitones)
{
    // Past an octave either way the limits hold exactly, whatever the caller passed.
    if (shiftSemitones < -12.0f) return {64.0, 0.5f, 170.66667f};
    if (shiftSemitones > 12.0f) return {256.0, 2.0f, 682.6667f};
    const double hop = std::exp2(static_cast<double>(shiftSemitones) * 0.08333333333333333) * kHop;
    return {hop, static_cast<float>(hop * 0.0078125), static_cast<float>(hop) * 2.6666667f};
}

// Into [-pi, pi], halves of a turn rounded away from zero.
float wrapPhase(float x) { return std::fma(-std::round(x * kInverseTwoPi), kTwoPi, x); }

// Bins `from` ... `to` - 1 of `pairs`, which hold each bin's rotation as (cos, sin), become
// the bins of `spectrum` rotated by them: (c re - d im, d re + c im), each product rounded and
// then added, exactly as the scalar form. The vector forms take the cosine and sine from their
// lanes and the spectrum with its real and imaginary parts swapped, so that no lane crosses
// into another bin.
void rotatePairs(const float* __restrict spectrum, float* __restrict pairs, std::size_t from, std::size_t to)
{
    std::size_t b = from;
#if defined(__AVX__)
    const __m256 evenSigns = _mm256_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f);
    for (; b + 4 <= to; b += 4) {
        const __m256 rotation = _mm256_loadu_ps(pairs + 2 * b);
        const __m256 bins = _mm256_loadu_ps(spectrum + 2 * b);
        const __m256 cosines = _mm256_moveldup_ps(rotation);
        const __m256 signedSines = _mm256_xor_ps(_mm256_movehdup_ps(rotation), evenSigns);
        const __m256 swapped = _mm256_permute_ps(bins, 0xB1);
        _mm256_storeu_ps(pairs + 2 * b, _mm256_add_ps(_mm256_mul_ps(cosines, bins), _mm256_mul_ps(signedSines, swapped)));
    }
#elif defined(__aarch64__)
    const uint32x4_t evenSigns = {0x80000000u, 0u, 0x80000000u, 0u};
    for (; b + 2 <= to; b += 2) {
        const float32x4_t rotation = vld1q_f32(pairs + 2 * b);
        const float32x4_t bins = vld1q_f32(spectrum + 2 * b);
        const float32x4_t cosines = vtrn1q_f32(rotation, rotation);
        const float32x4_t signedSines =
            vreinterpretq_f32_u32(veorq_u32(vreinterpretq_u32_f32(vtrn2q_f32(rotation, rotation)), evenSigns));
        const float32x4_t swapped = vrev64q_f32(bins);
        vst1q_f32(pairs + 2 * b, vaddq_f32(vmulq_f32(cosines, bins), vmulq_f32(signedSines, swapped)));
    }
#endif
    for (; b < to; ++b) {
        const float c = pairs[2 * b];
        const float d = pairs[2 * b + 1];
        const float re = spectrum[2 * b];
        const float im = spectrum[2 * b + 1];
        pairs[2 * b] = c * re + -d * im;
        pairs[2 * b + 1] = d * re + c * im;
    }
}

}  // namespace

void ShiftEngine::renderVoices()
{
    for (std::size_t k = 0; k < kVoiceCount; ++k) {
        if (voiceActive[k] != 0) {
            shifters[k]->process(*this, voiceShift[k], voiceOut[k].data());
        } else {
            voiceOut[k].fill(0.0f);
        }
    }
}

void VoiceShifter::process(const ShiftEngine& engine, float shiftSemitones, float* __restrict out)
{
    const std::size_t n = hopHistory.size();
    const Stretch stretch = stretchFor(shiftSemitones);

    // Hop history: the remainder keeps the integer hops' running sum within half a sample of
    // the running sum of H, and is also the fractional part of the read position.
    const std::uint64_t prevHop = hopHistory.back();
    float start = static_cast<float>(hopRemainder);
    const double stretched = hopRemainder + stretch.hop;
    const double roundedHop = std::round(stretched);
    const std::uint64_t newHop = static_cast<std::uint64_t>(roundedHop);
    hopRemainder = stretched - roundedHop;
    std::copy(hopHistory.begin() + 1, hopHistory.end(), hopHistory.begin());
    hopHistory.back() = newHop;
    std::uint64_t frameStart = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) frameStart += hopHistory[i];
    start = start + static_cast<float>(frameStart);

    // Bins that would land above Nyquist after the pitch change are dropped.
    const double limitBins = std::ceil(static_cast<double>(binCount * kBlockSize) / stretch.hop);
    const std::size_t limit = std::min<std::size_t>(binCount, static_cast<std::size_t>(limitBins));

    const PeakList& peaks = engine.peaks;
    if (peaks.empty()) {
        std::fill(fftIn.data(), fftIn.data() + frameSize, 0.0f);
    } else {
        // Separate passes over contiguous per-peak arrays, so phases, sines and cosines go
        // several lanes wide. Every rotation reads binPhase before rotateRegions overwrites it.
        const std::size_t count = peaks.size();
        const float hopSinceLast = static_cast<float>(prevHop);
        const std::uint32_t* __restrict bins = peaks.bins.data();
        const float* __restrict omegas = peaks.omegas.data();
        const float* __restrict phaseDeltas = peaks.phaseDeltas.data();
        const float* __restrict lastRotation = binPhase.data();
        float* __restrict rotation = peakSynthPhase.data();
        // The bins' last rotations are gathered first, so that the arithmetic runs in lanes.
        for (std::size_t i = 0; i < count; ++i) rotation[i] = lastRotation[bins[i]];
        for (std::size_t i = 0; i < count; ++i) {
            const float advanced = std::fma(omegas[i], hopSinceLast, -phaseDeltas[i]) + rotation[i];
            rotation[i] = wrapPhase(advanced);
        }
        fastSinCosArray(count, peakSynthPhase.data(), peakCos.data(), peakSin.data());
        rotateRegions(engine, limit);
    }

    pffft_transform_ordered(fftSetup.get(), fftIn.data(), fftOut.data(), fftWork.data(), PFFFT_BACKWARD);

    // The new frame overlaps the previous one for N - prevHop samples; behind that the time
    // line holds no contribution yet, so those samples are written, not added (an addition
    // onto the zero they stand for gives the same bits).
    const std::size_t overlap = frameSize - prevHop;
    makeRoomForFrame(frameStart + frameSize, frameStart + overlap);

    // 1/N for the unscaled transform pair, times the window-overlap normalisation.
    const float size = static_cast<float>(frameSize);
    const float gain = stretch.gainBase / (size * size);
    const float* __restrict window = engine.window.data();
    const float* __restrict synthesised = fftOut.data();
    float* __restrict frame = olaBuffer.data() + olaBase + frameStart;
    for (std::size_t i = 0; i < overlap; ++i) frame[i] = std::fma(gain, window[i] * synthesised[i], frame[i]);
    for (std::size_t i = overlap; i < frameSize; ++i) frame[i] = std::fma(gain, window[i] * synthesised[i], 0.0f);

    // Read back at the pitch ratio; these positions have received every frame that reaches them.
    const float* __restrict line = olaBuffer.data() + olaBase;
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        const float position = std::fma(static_cast<float>(i), stretch.ratio, start);
        const std::uint32_t j = static_cast<std::uint32_t>(position);
        const float fraction = position - static_cast<float>(j);
        out[i] = std::fma(fraction, line[j + 1] - line[j], line[j]);
    }

    // The oldest frame shares nothing with any later read: the time line now starts at the
    // next oldest frame.
    olaBase += hopHistory.front();
}

// Before a frame ending at `frameEnd` on the time line is added: when it would run past the
// buffer, the first `liveLength` samples of the time line (all that any frame still adds to
// or reads) move to the front. Happens once every few blocks.
void VoiceShifter::makeRoomForFrame(std::size_t frameEnd, std::size_t liveLength)
{
    if (olaBase + frameEnd <= olaBuffer.size()) return;
    std::memmove(olaBuffer.data(), olaBuffer.data() + olaBase, liveLength * sizeof(float));
    olaBase = 0;
}

// Synthesis spectrum below `limit`: each bin rotated by its region's peak rotation, and that
// rotation recorded in binPhase for every bin. The rotations are first spread over their bins
// (as cosine and sine pairs in fftIn itself) with one fixed-width store per region, the next
// region overwriting what spills over; then one pass rotates the bins, with no branch per
// region and none per bin.
void VoiceShifter::rotateRegions(const ShiftEngine& engine, std::size_t limit)
{
    constexpr std::size_t kSpan = 8;  // bins a short region's store covers
    const std::size_t count = engine.peaks.size();
    const std::uint32_t* __restrict regionEnds = engine.peaks.regionEnds.data();
    const float* __restrict cosines = peakCos.data();
    const float* __restrict sines = peakSin.data();
    const float* __restrict rotations = peakSynthPhase.data();
    float* __restrict pairs = fftIn.data();
    float* __restrict phases = binPhase.data();
    std::size_t lower = 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t upper = regionEnds[i];
        if (upper < lower) continue;
        const float c = cosines[i];
        const float d = sines[i];
        const float theta = rotations[i];
        if (upper - lower < kSpan && lower + kSpan <= binCount) {
            const EightFloats pair = {c, d, c, d, c, d, c, d};
            storeEight(pairs + 2 * lower, pair);
            storeEight(pairs + 2 * lower + 8, pair);
            storeEight(phases + lower, eightOf(theta));
        } else {
            for (std::size_t b = lower; b <= upper; ++b) {
                pairs[2 * b] = c;
                pairs[2 * b + 1] = d;
                phases[b] = theta;
            }
        }
        lower = upper + 1;
    }

    rotatePairs(engine.spectrum.data(), pairs, 1, limit);
    // DC and Nyquist stay empty, and so do the bins cut at the limit.
    pairs[0] = 0.0f;
    pairs[1] = 0.0f;
    std::fill(pairs + 2 * limit, pairs + frameSize, 0.0f);
}

}  // namespace velmora
