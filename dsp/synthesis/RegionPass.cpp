// The region pass of the resynthesis: every bin of the frame's spectrum rotated by its
// region's rotation, for all the voices rendering at once, straight into each voice's
// synthesis spectrum in the transform library's own layout (so that the inverse transforms
// need no reordering of their own); and the engine's region map of the frame. Audio thread;
// never allocates.
//
// Both spectra are in the layout of TransformLayout.h: bands of four bins, four real parts
// then four imaginary parts, each band of four one slot of eight floats. A slot's four bins
// are consecutive, so they belong to at most four consecutive regions; their rotations are
// the turns of four consecutive peaks, picked lane by lane.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dsp/common/EightLanes.h"
#include "dsp/common/FloatLanes.h"
#include "dsp/common/TransformLayout.h"
#include "dsp/engine/ShiftEngine.h"

namespace velmora {

namespace {

using layout::kBandFloats;
using layout::kBands;
using layout::kGroupFloats;

// A region's index four times, as the region map takes it for four bins at once.
using FourIndices = std::uint32_t __attribute__((vector_size(16)));

// Which of four consecutive peaks' turns each lane of a slot takes: lane l takes entry
// offsets[l] (0 ... 3) from the slot's first region on, in the form this build picks with.
struct SlotPick {
#if defined(__AVX__)
    __m256i control;  // the offsets in both halves (a permute reads the low two bits)
#elif defined(__aarch64__)
    uint8x16_t bytes;  // the bytes of the four floats to take
#else
    IndexLanes offsets;
#endif
};

SlotPick slotPick(IndexLanes offsets)
{
#if defined(__AVX__)
    const __m128i low = reinterpret_cast<__m128i>(offsets);
    return {_mm256_insertf128_si256(_mm256_castsi128_si256(low), low, 1)};
#elif defined(__aarch64__)
    // Float o is bytes 4 o ... 4 o + 3.
    const uint32x4_t first = vmulq_n_u32(vreinterpretq_u32_s32(offsets), 0x04040404u);
    return {vreinterpretq_u8_u32(vaddq_u32(first, vdupq_n_u32(0x03020100u)))};
#else
    return {offsets};
#endif
}

// A slot's values: four real parts, then four imaginary parts. With AVX one vector of eight,
// elsewhere two of four; the turns picked for its bins are four values, which with AVX fill
// both halves of eight so that one product takes the real and the imaginary parts.
#if defined(__AVX__)
using PickedTurns = EightFloats;
using SlotBins = EightFloats;  // the lanes' bins as floats, in both halves
struct SlotValues {
    EightFloats parts;
};
inline SlotValues loadSlotValues(const float* from) { return {loadEight(from)}; }
inline void storeSlotValues(float* to, const SlotValues& values) { storeEight(to, values.parts); }
// (-im, re) of every bin.
inline SlotValues turnedParts(const SlotValues& values)
{
    const EightInts realSigns = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, 0, 0, 0, 0};
    const EightFloats swapped = __builtin_shufflevector(values.parts, values.parts, 4, 5, 6, 7, 0, 1, 2, 3);
    return {reinterpret_cast<EightFloats>(reinterpret_cast<EightInts>(swapped) ^ realSigns)};
}
// c * values + d * turned, each lane's products rounded, then added.
inline SlotValues rotatedBy(PickedTurns c, PickedTurns d, const SlotValues& values, const SlotValues& turned)
{
    return {c * values.parts + d * turned.parts};
}
inline SlotBins slotBins(FloatLanes bins) { return joinHalves(bins, bins); }
// The bins from `limit` up +0.
inline SlotValues cutAt(const SlotValues& values, SlotBins bins, SlotBins limit)
{
    return {reinterpret_cast<EightFloats>(reinterpret_cast<EightInts>(values.parts) & (bins < limit))};
}
PickedTurns pickTurns(const float* from, const SlotPick& pick)
{
    return _mm256_permutevar_ps(_mm256_broadcast_ps(reinterpret_cast<const __m128*>(from)), pick.control);
}
#else
using PickedTurns = FloatLanes;
using SlotBins = FloatLanes;
struct SlotValues {
    FloatLanes re;
    FloatLanes im;
};
inline SlotValues loadSlotValues(const float* from) { return {loadLanes(from), loadLanes(from + 4)}; }
inline void storeSlotValues(float* to, const SlotValues& values)
{
    storeLanes(to, values.re);
    storeLanes(to + 4, values.im);
}
inline SlotValues turnedParts(const SlotValues& values) { return {fromBits(bitsOf(values.im) ^ INT32_MIN), values.re}; }
inline SlotValues rotatedBy(PickedTurns c, PickedTurns d, const SlotValues& values, const SlotValues& turned)
{
    return {c * values.re + d * turned.re, c * values.im + d * turned.im};
}
inline SlotBins slotBins(FloatLanes bins) { return bins; }
inline SlotValues cutAt(const SlotValues& values, SlotBins bins, SlotBins limit)
{
    const IndexLanes kept = bins < limit;
    return {fromBits(bitsOf(values.re) & kept), fromBits(bitsOf(values.im) & kept)};
}
PickedTurns pickTurns(const float* from, const SlotPick& pick)
{
#if defined(__aarch64__)
    return vreinterpretq_f32_u8(vqtbl1q_u8(vreinterpretq_u8_f32(loadLanes(from)), pick.bytes));
#else
    return FloatLanes{from[pick.offsets[0]], from[pick.offsets[1]], from[pick.offsets[2]], from[pick.offsets[3]]};
#endif
}
#endif

// The voices of the pass in falling order of their limits, so that the voices still
// sounding in a stretch of bins are always the first few.
struct PassVoices {
    std::size_t count;
    float* spectra[kVoiceCount];      // the voices' synthesis spectra
    const float* turns;               // the first voice's turns, each next voice's 2 kTurnStride on
    std::size_t limits[kVoiceCount];  // bins from here up are cut
    SlotBins cut[kVoiceCount];        // the limit in every lane
};

// One slot of the frame: its values, the same with the parts of each bin turned (-im, re),
// its bins as floats (for the cut) and its pick of the turns.
struct Slot {
    SlotValues values;
    SlotValues turned;
    SlotBins bins;
    SlotPick pick;
    std::uint32_t firstRegion;
};

// The slot at `at` whose lowest bin is `lowest`; in a falling band its lanes hold the bins
// from lowest + 3 down to lowest.
template <bool Falling>
Slot loadSlot(const float* __restrict spectrum, const std::uint32_t* __restrict map, std::size_t at,
              std::size_t lowest)
{
    Slot slot;
    slot.values = loadSlotValues(spectrum + at);
    // A bin (re, im) rotated by (c, d) is (c re - d im, d re + c im), each product rounded and
    // then added: c * (re, im) + d * (-im, re) lane by lane gives the same bits, since
    // d * -im is exactly -(d im) and the order of a sum's two terms does not matter.
    slot.turned = turnedParts(slot.values);
    IndexLanes regions;
    std::memcpy(&regions, map + lowest, sizeof regions);
    if (Falling) regions = __builtin_shufflevector(regions, regions, 3, 2, 1, 0);
    slot.firstRegion = map[lowest];
    slot.pick = slotPick(regions - static_cast<std::int32_t>(slot.firstRegion));
    const FloatLanes steps = Falling ? FloatLanes{3, 2, 1, 0} : FloatLanes{0, 1, 2, 3};
    slot.bins = slotBins(broadcast(static_cast<float>(lowest)) + steps);
    return slot;
}

// Voice r's rotation of `slot` into its spectrum at `at`; with Cut, the bins from its limit
// up +0.
template <bool Cut>
void rotateSlot(const PassVoices& voices, std::size_t r, const Slot& slot, std::size_t at)
{
    const float* turns = voices.turns + 2 * ShiftEngine::kTurnStride * r + slot.firstRegion;
    SlotValues rotated = rotatedBy(pickTurns(turns, slot.pick), pickTurns(turns + ShiftEngine::kTurnStride, slot.pick),
                                   slot.values, slot.turned);
    if (Cut) rotated = cutAt(rotated, slot.bins, voices.cut[r]);
    storeSlotValues(voices.spectra[r] + at, rotated);
}

// Slots `from` ... `to` - 1 of band `band` for the first `Voices` voices (their pointers in
// values of the loop's own, which the stores cannot reach). Never inlined, and without a call
// inside, so that the loop keeps them in registers.
template <std::size_t Voices, bool Cut, bool Falling>
__attribute__((noinline)) void rotateSlots(const float* __restrict spectrum, const std::uint32_t* __restrict map,
                                           const PassVoices& voices, std::size_t band, std::size_t from,
                                           std::size_t to, std::size_t perBand)
{
    const PassVoices own = voices;
    for (std::size_t g = from; g < to; ++g) {
        const std::size_t at = kGroupFloats * g + kBandFloats * band;
        const Slot slot = loadSlot<Falling>(spectrum, map, at, layout::lowestBinOf<Falling>(band, g, perBand));
        for (std::size_t r = 0; r < Voices; ++r) rotateSlot<Cut>(own, r, slot, at);
    }
}

// The slots `from` ... `to` - 1 of band `band` in which the first `sounding` voices sound,
// cut at their limits where `cut`; the other voices' slots there +0.
template <bool Falling>
void rotateStretch(const float* spectrum, const std::uint32_t* map, const PassVoices& voices, std::size_t band,
                   std::size_t from, std::size_t to, std::size_t perBand, std::size_t sounding, bool cut)
{
    if (from >= to) return;
    for (std::size_t r = sounding; r < voices.count; ++r) {
        for (std::size_t g = from; g < to; ++g) {
            storeSlotValues(voices.spectra[r] + kGroupFloats * g + kBandFloats * band, SlotValues{});
        }
    }
    switch (2 * sounding + (cut ? 1 : 0)) {
    case 2: rotateSlots<1, false, Falling>(spectrum, map, voices, band, from, to, perBand); break;
    case 3: rotateSlots<1, true, Falling>(spectrum, map, voices, band, from, to, perBand); break;
    case 4: rotateSlots<2, false, Falling>(spectrum, map, voices, band, from, to, perBand); break;
    case 5: rotateSlots<2, true, Falling>(spectrum, map, voices, band, from, to, perBand); break;
    case 6: rotateSlots<3, false, Falling>(spectrum, map, voices, band, from, to, perBand); break;
    case 7: rotateSlots<3, true, Falling>(spectrum, map, voices, band, from, to, perBand); break;
    case 8: rotateSlots<4, false, Falling>(spectrum, map, voices, band, from, to, perBand); break;
    case 9: rotateSlots<4, true, Falling>(spectrum, map, voices, band, from, to, perBand); break;
    default: break;  // no voice sounds: the slots are +0 already
    }
}

// A rising band (slot g holds bins first + 4 g ... + 3): from its bottom up, the stretches in
// which 4, 3, ... voices still sound. A voice sounds in the slots below `end`, in all their
// bins below `whole`; the one slot between is cut.
void rotateRisingBand(const float* spectrum, const std::uint32_t* map, const PassVoices& voices, std::size_t band,
                      std::size_t slots, std::size_t perBand)
{
    const std::size_t first = band * perBand;
    std::size_t from = 0;
    for (std::size_t sounding = voices.count; sounding >= 1; --sounding) {
        const std::size_t limit = voices.limits[sounding - 1];
        const std::size_t above = limit > first ? limit - first : 0;
        const std::size_t end = std::min(slots, (above + 3) / 4);
        if (end <= from) continue;
        const std::size_t whole = std::clamp(above / 4, from, end);
        rotateStretch<false>(spectrum, map, voices, band, from, whole, perBand, sounding, false);
        rotateStretch<false>(spectrum, map, voices, band, whole, end, perBand, sounding, true);
        from = end;
    }
    rotateStretch<false>(spectrum, map, voices, band, from, slots, perBand, 0, false);
}

// Slot 0 of a falling band: lane 0 holds the band's first bin, lanes 1 ... 3 the bins top - 1
// ... top - 3, whose regions lie too far apart for one pick: each lane's turn on its own.
void rotateFirstSlotOfFallingBand(const float* __restrict spectrum, const std::uint32_t* __restrict map,
                                  const PassVoices& voices, std::size_t band, std::size_t perBand)
{
    const std::size_t at = kBandFloats * band;
    std::size_t bins[4];
    for (std::size_t lane = 0; lane < 4; ++lane) bins[lane] = layout::binAt(band, 0, lane, perBand);
    const SlotValues values = loadSlotValues(spectrum + at);
    const SlotValues turned = turnedParts(values);
    const SlotBins slotOfBins = slotBins(FloatLanes{static_cast<float>(bins[0]), static_cast<float>(bins[1]),
                                                    static_cast<float>(bins[2]), static_cast<float>(bins[3])});
    for (std::size_t r = 0; r < voices.count; ++r) {
        const float* turns = voices.turns + 2 * ShiftEngine::kTurnStride * r;
        const auto turnsOf = [&](const float* from) {
            const FloatLanes picked = {from[map[bins[0]]], from[map[bins[1]]], from[map[bins[2]]], from[map[bins[3]]]};
#if defined(__AVX__)
            return joinHalves(picked, picked);
#else
            return picked;
#endif
        };
        const SlotValues rotated = rotatedBy(turnsOf(turns), turnsOf(turns + ShiftEngine::kTurnStride), values, turned);
        storeSlotValues(voices.spectra[r] + at, cutAt(rotated, slotOfBins, voices.cut[r]));
    }
}

// A falling band (slot g >= 1 holds bins top - 4 g - 3 ... top - 4 g): from its top down, the
// stretches in which 1, 2, ... voices sound. A voice sounds in the slots from `start` on, in
// all their bins from `whole` on. Slot 0 holds the band's first bin and its last three.
void rotateFallingBand(const float* spectrum, const std::uint32_t* map, const PassVoices& voices, std::size_t band,
                       std::size_t slots, std::size_t perBand)
{
    const std::size_t top = band * perBand + perBand;
    const auto firstSlotBelow = [&](std::size_t bin) {
        return std::clamp<std::size_t>(top >= bin ? (top - bin) / 4 + 1 : 0, 1, slots);
    };
    std::size_t to = slots;
    for (std::size_t sounding = voices.count; sounding >= 1; --sounding) {
        const std::size_t limit = voices.limits[sounding - 1];
        const std::size_t start = firstSlotBelow(limit + 3);
        if (start >= to) continue;
        const std::size_t whole = std::clamp(firstSlotBelow(limit), start, to);
        rotateStretch<true>(spectrum, map, voices, band, start, whole, perBand, sounding, true);
        rotateStretch<true>(spectrum, map, voices, band, whole, to, perBand, sounding, false);
        to = start;
    }
    rotateStretch<true>(spectrum, map, voices, band, 1, to, perBand, 0, false);
    rotateFirstSlotOfFallingBand(spectrum, map, voices, band, perBand);
}

// The frame's region map: each bin's region. Every region writes eight entries from its first
// bin, the ones beyond it overwritten by the regions after it (the map has room for the last
// one's); only a region of more than eight bins needs more.
void mapRegions(const PeakList& peaks, std::uint32_t* __restrict map)
{
    const std::uint32_t* __restrict ends = peaks.regionEnds.data();
    const std::size_t count = peaks.size();
    map[0] = 0;  // DC belongs to no region; the first slot's pick reads it as region 0
    FourIndices index = FourIndices{};
    std::size_t lower = 1;
    for (std::size_t i = 0; i < count; ++i, index += 1) {
        const std::size_t upper = ends[i];
        std::memcpy(map + lower, &index, sizeof index);
        std::memcpy(map + lower + 4, &index, sizeof index);
        if (__builtin_expect(upper >= lower + 8, 0)) {
            for (std::size_t k = lower + 8; k <= upper; k += 4) std::memcpy(map + k, &index, sizeof index);
        }
        lower = upper + 1;
    }
}

}  // namespace

void ShiftEngine::rotateRegions(std::size_t count)
{
    std::uint32_t* map = rotations_.regionMapOfBins();
    mapRegions(peaks_, map);

    // The voices in the pass's order, that of their limits, falling.
    PassVoices voices;
    voices.count = count;
    voices.turns = peakCos(0);
    for (std::size_t r = 0; r < count; ++r) {
        VoiceShifter& shifter = *shifters_[passOrder_[r]];
        voices.spectra[r] = shifter.spectrum();
        voices.limits[r] = shifter.limit();
        voices.cut[r] = slotBins(broadcast(static_cast<float>(shifter.limit())));
    }

    const float* spectrum = transformLayout_.data();
    const std::size_t slots = frameSize_ / kGroupFloats;
    const std::size_t perBand = layout::binsPerBand(frameSize_);
    for (std::size_t band = 0; band < kBands; ++band) {
        if (layout::bandRunsDown(band)) {
            rotateFallingBand(spectrum, map, voices, band, slots, perBand);
        } else {
            rotateRisingBand(spectrum, map, voices, band, slots, perBand);
        }
    }
    // DC, and Nyquist in its imaginary place, stay empty.
    for (std::size_t r = 0; r < count; ++r) {
        voices.spectra[r][0] = 0.0f;
        voices.spectra[r][4] = 0.0f;
    }
}

}  // namespace velmora
