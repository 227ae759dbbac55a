#pragma once
// PFFFT's own layout of a real spectrum of N points (its SIMD width of 4, which its x86-64 and
// AArch64 builds share), the one its unordered transforms produce and take: N / 32 groups of
// 32 floats, each holding four bands of four bins as four real parts, then four imaginary
// parts. With Q = N / 8 bins per band, lane l of band k in group g holds the bin
//   band 0: 4g + l (group 0's lane 0 is DC, with Nyquist in its imaginary place),
//   band 1: Q + (Q - 4g - l) mod Q, the bins running downwards,
//   band 2: 2Q + 4g + l,
//   band 3: 3Q + (Q - 4g - l) mod Q.
// Moving values between this layout and the ordered one ([DC, Nyquist, re1, im1, ...]) is a
// pure permutation, so either layout gives the transform the same bits.

#include <cstddef>

namespace velmora::layout {

constexpr std::size_t kGroupFloats = 32;
constexpr std::size_t kBandFloats = 8;  // four real parts, then four imaginary parts
constexpr std::size_t kBands = 4;

// Bins per band for a frame of `frameSize` points.
constexpr std::size_t binsPerBand(std::size_t frameSize) { return frameSize / 8; }

constexpr bool bandRunsDown(std::size_t band) { return band % 2 == 1; }

// The bin that lane `lane` of band `band` in group `group` holds.
constexpr std::size_t binAt(std::size_t band, std::size_t group, std::size_t lane, std::size_t perBand)
{
    const std::size_t i = 4 * group + lane;
    return band * perBand + (bandRunsDown(band) ? (perBand - i) % perBand : i);
}

// The lowest of the four bins of band `band` in group `group` >= 1 (whose four bins are
// consecutive; a band running downwards holds them from lane 3 to lane 0), for a band whose
// direction the caller knows at compile time, and for any band.
template <bool RunsDown>
constexpr std::size_t lowestBinOf(std::size_t band, std::size_t group, std::size_t perBand)
{
    return RunsDown ? band * perBand + perBand - 4 * group - 3 : band * perBand + 4 * group;
}
constexpr std::size_t lowestBinOf(std::size_t band, std::size_t group, std::size_t perBand)
{
    return bandRunsDown(band) ? lowestBinOf<true>(band, group, perBand) : lowestBinOf<false>(band, group, perBand);
}

}  // namespace velmora::layout
