// Spectral peaks of the current frame with their regions, phase advance over one hop and
// instantaneous frequency. Audio thread; never allocates (peaks has binCount reserved, and
// no two neighbouring bins can both be peaks).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dsp/analysis/FastAtan2.h"
#include "dsp/common/Angles.h"
#include "dsp/common/EightLanes.h"
#include "dsp/common/FloatLanes.h"
#include "dsp/engine/ShiftEngine.h"

namespace velmora {

namespace {

constexpr float kInverseHop = 0.0078125f;  // 1 / kBlockSize
constexpr float kHop = 128.0f;

// The peaks among eight neighbouring bins, whose flags form the byte `pattern` (bin j of the
// eight at bit j): their offsets in rising order and their count. No two neighbours can both
// be peaks, so there are at most four.
struct PeakPattern {
    std::uint32_t offsets[4];
    std::uint32_t count;
};

struct PeakPatterns {
    PeakPattern of[256];
};

constexpr PeakPatterns makePeakPatterns()
{
    PeakPatterns patterns{};
    for (std::uint32_t pattern = 0; pattern < 256; ++pattern) {
        PeakPattern& entry = patterns.of[pattern];
        for (std::uint32_t j = 0; j < 8; ++j) {
            if ((pattern >> j & 1) != 0 && entry.count < 4) entry.offsets[entry.count++] = j;
        }
    }
    return patterns;
}

constexpr PeakPatterns kPeakPatterns = makePeakPatterns();

using FourIndices = std::uint32_t __attribute__((vector_size(16)));

#if !defined(__aarch64__)
// The same table packed small, a byte per offset and a byte per count (1.25 kB instead of
// 5 kB): the transforms and the voices between two scans push the table out of the first
// cache level, and the scan then waits on every entry it reads; fewer lines, fewer waits.
struct PackedPeakPatterns {
    std::uint32_t offsets[256];  // offset j in byte j
    std::uint8_t count[256];
};

constexpr PackedPeakPatterns packPeakPatterns()
{
    PackedPeakPatterns packed{};
    for (std::uint32_t pattern = 0; pattern < 256; ++pattern) {
        const PeakPattern& entry = kPeakPatterns.of[pattern];
        for (std::uint32_t j = 0; j < 4; ++j) packed.offsets[pattern] |= entry.offsets[j] << (8 * j);
        packed.count[pattern] = static_cast<std::uint8_t>(entry.count);
    }
    return packed;
}

alignas(64) constexpr PackedPeakPatterns kPackedPeakPatterns = packPeakPatterns();

// The four bytes of `bytes`, lowest first, as four indices.
inline FourIndices widenBytes(std::uint32_t bytes)
{
#if defined(__SSE4_1__)
    return reinterpret_cast<FourIndices>(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(bytes))));
#else
    return FourIndices{bytes & 0xff, bytes >> 8 & 0xff, bytes >> 16 & 0xff, bytes >> 24};
#endif
}
#endif

// The values of four bins of an ordered spectrum, [re, im] pairs at 2 k, parted into lanes.
struct ComplexLanes {
    FloatLanes re;
    FloatLanes im;
};

// Each bin's pair comes with one 64-bit load and two shuffles part the four pairs: the
// values are moved, never computed.
ComplexLanes binsOf(const float* spectrum, const std::uint32_t* bins)
{
    using TwoPairs = double __attribute__((vector_size(16)));
    double pairs[4];
    for (std::size_t l = 0; l < 4; ++l) {
        // The index widened first, so that the bin addresses its pair with one scaled offset.
        std::memcpy(&pairs[l], spectrum + 2 * static_cast<std::size_t>(bins[l]), sizeof pairs[l]);
    }
    const FloatLanes low = reinterpret_cast<FloatLanes>(TwoPairs{pairs[0], pairs[1]});   // re0 im0 re1 im1
    const FloatLanes high = reinterpret_cast<FloatLanes>(TwoPairs{pairs[2], pairs[3]});  // re2 im2 re3 im3
    return {__builtin_shufflevector(low, high, 0, 2, 4, 6), __builtin_shufflevector(low, high, 1, 3, 5, 7)};
}

}  // namespace

// Scan: strict rise from the left, no rise to the right, so a plateau yields its first bin
// only. power[0] is always 0 and the bin beyond the last one counts as 0. Eight bins at a time
// are compared with their neighbours in vector lanes; the eight flags pick a table entry whose
// offsets, moved to the eight bins, are written at the next free place of the list with one
// store, and only the entry's count moves that place on, so no branch depends on the data.
// The store may write up to three entries beyond the peaks, within the list's capacity (at
// most one peak in two bins).
std::size_t ShiftEngine::scanPeaks()
{
    const float* __restrict p = power_.data();
    std::uint32_t* __restrict found = peaks_.bins.data();
    const std::size_t last = binCount_ - 1;  // the only bin without a right neighbour
    std::size_t count = 0;
    std::size_t k = 1;
    // Unrolled, so that the table look-ups of several runs of eight overlap.
#pragma GCC unroll 4
    for (; k + 8 <= last; k += 8) {
#if defined(__aarch64__)
        // NEON has no move-mask: each half's four flags narrow to 16-bit lanes, all eight in
        // one vector, and each flag weighed by its bit sums to the pattern.
        const float32x4x2_t left = vld1q_f32_x2(p + k - 1);
        const float32x4x2_t here = vld1q_f32_x2(p + k);
        const float32x4x2_t right = vld1q_f32_x2(p + k + 1);
        const uint32x4_t low = vandq_u32(vcgtq_f32(here.val[0], left.val[0]), vcgeq_f32(here.val[0], right.val[0]));
        const uint32x4_t high = vandq_u32(vcgtq_f32(here.val[1], left.val[1]), vcgeq_f32(here.val[1], right.val[1]));
        const uint16x8_t flags = vuzp1q_u16(vreinterpretq_u16_u32(low), vreinterpretq_u16_u32(high));
        const uint16x8_t weights = {1, 2, 4, 8, 16, 32, 64, 128};
        const PeakPattern& entry = kPeakPatterns.of[vaddvq_u16(vandq_u16(flags, weights))];
        FourIndices offsets;
        std::memcpy(&offsets, entry.offsets, sizeof offsets);
        const std::uint32_t peaksHere = entry.count;
#else
        const EightFloats here = loadEight(p + k);
        const EightInts isPeak = (here > loadEight(p + k - 1)) & (here >= loadEight(p + k + 1));
        const std::uint32_t pattern = laneBits(isPeak);
        const FourIndices offsets = widenBytes(kPackedPeakPatterns.offsets[pattern]);
        const std::uint32_t peaksHere = kPackedPeakPatterns.count[pattern];
#endif
        const FourIndices bins = offsets + static_cast<std::uint32_t>(k);
        std::memcpy(found + count, &bins, sizeof bins);
        count += peaksHere;
    }
    for (; k < last; ++k) {
        found[count] = static_cast<std::uint32_t>(k);
        count += static_cast<std::size_t>((p[k] > p[k - 1]) & (p[k] >= p[k + 1]));
    }
    found[count] = static_cast<std::uint32_t>(last);
    count += static_cast<std::size_t>((p[last] > p[last - 1]) & (p[last] >= 0.0f));
    return count;
}

void ShiftEngine::findPeaks()
{
    const std::size_t count = scanPeaks();
    peaks_.resize(count);
    const std::uint32_t* __restrict bins = peaks_.bins.data();
    std::uint32_t* __restrict regionEnds = peaks_.regionEnds.data();
    float* __restrict phaseDeltas = peaks_.phaseDeltas.data();
    float* __restrict omegas = peaks_.omegas.data();

    // Each region reaches halfway, rounded down, to the next peak; the last one to the top bin.
    for (std::size_t i = 0; i + 1 < count; ++i) regionEnds[i] = (bins[i] + bins[i + 1]) >> 1;
    if (count > 0) regionEnds[count - 1] = static_cast<std::uint32_t>(binCount_ - 1);

    // Four peaks at a time; the bins past the count name bin 0, so that the last four stay
    // within the spectra (the list has room: at most one peak in two bins).
    std::uint32_t* __restrict padded = peaks_.bins.data();
    for (std::size_t i = count; i < count + 3; ++i) padded[i] = 0;

    // Each peak's power, the power pass's own operation on its bin's values, and X * conj(P)
    // with real and imaginary parts in separate runs for the vector arctangent.
    const float* __restrict current = spectrum_.data();
    const float* __restrict previous = prevSpectrum_.data();
    float* __restrict powers = peaks_.powers.data();
    float* __restrict crossRe = peakCross_.data();
    float* __restrict crossIm = peakCross_.data() + binCount_;
    for (std::size_t i = 0; i < count; i += 4) {
        const ComplexLanes x = binsOf(current, bins + i);
        const ComplexLanes p = binsOf(previous, bins + i);
        storeLanes(powers + i, fusedMultiplyAdd(x.re, x.re, x.im * x.im));
        storeLanes(crossRe + i, fusedMultiplyAdd(x.re, p.re, x.im * p.im));
        storeLanes(crossIm + i, fusedMultiplyAdd(x.im, p.re, -(x.re * p.im)));
    }

    // Phase advance of every peak over the hop.
    fastAtan2Array(count, crossIm, crossRe, phaseDeltas);

    // The deviation of the phase advance from the bin centre's gives the frequency within
    // +-pi/128 radians per sample of that centre.
    const float omegaStep = (1.0f / static_cast<float>(frameSize_)) * kTwoPi;
    for (std::size_t i = 0; i < count; ++i) {
        // Bins are below 2^31: the signed conversion gives the same value, in vector lanes.
        const float binOmega = static_cast<float>(static_cast<std::int32_t>(bins[i])) * omegaStep;
        const float deviation = wrapPhaseFloor(std::fma(-kHop, binOmega, phaseDeltas[i]));
        omegas[i] = std::fma(deviation, kInverseHop, binOmega);
    }
}

}  // namespace velmora
