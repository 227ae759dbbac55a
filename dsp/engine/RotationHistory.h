#pragma once
// The last rotations of the resynthesis: what every bin of each voice received in the last
// frame with peaks that the voice rendered, from which the next frame's rotations advance.
//
// One cache in two representations. The voices rendered in the last mapped frame keep their
// rotations in their lanes of `history` (one per region of that frame, voice v of region i at
// laneIndex(i, v)), with the frame's region ends and each bin's region (the region map). A
// voice left out of a later frame moves its rotations to its own arrays with their region
// ends, since the lanes then take the new frame's. Built with the engine (configure throws
// std::bad_alloc); every other member function runs on the audio thread and never allocates.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/common/Constants.h"

namespace velmora {

// Entry of voice `voice` at peak (or region) `peak` in the per-peak lane arrays, where the
// voices of one peak sit side by side; laneIndex(peak) is the peak's first lane.
constexpr std::size_t laneIndex(std::size_t peak, std::size_t voice = 0) { return kVoiceCount * peak + voice; }

// Entries of `peaks` peaks in the lane arrays.
constexpr std::size_t laneCount(std::size_t peaks) { return kVoiceCount * peaks; }

class RotationHistory {
public:
    // Room for `binCount` regions, every voice without a history. Throws std::bad_alloc.
    void configure(std::size_t binCount)
    {
        // Eight entries of room: the region pass writes eight from each region's first bin.
        regionOfBin.assign(binCount + 8, 0);
        regionMap = 0;
        mapEnds.assign(binCount, 0);
        mapCount = 0;
        for (auto* lanes : {&laneLast, &laneRotation, &history}) lanes->assign(laneCount(binCount), 0.0f);
        for (VoiceHistory& voice : voices) {
            voice.rotation.assign(binCount, 0.0f);
            voice.ends.assign(binCount, 0);
            clearVoice(voice);
        }
    }

    // The voice's last rotation at every bin becomes 0 (just built).
    void clearVoice(std::size_t voice) { clearVoice(voices[voice]); }

    // Each voice's last rotation at each peak's bin goes to lastLanes(), for the voices
    // `rendering[0 ... count - 1]`, the peaks at `bins[0 ... peakCount - 1]`. The regions tile
    // bins 1 ... N/2 - 1 in rising order, so the region of a bin is the first whose end is not
    // below it.
    void gatherLastRotations(const std::uint32_t* __restrict bins, std::size_t peakCount,
                             const std::size_t* rendering, std::size_t count)
    {
        float* __restrict last = laneLast.data();
        bool anyInLanes = false;
        for (std::size_t r = 0; r < count; ++r) anyInLanes = anyInLanes || voices[rendering[r]].inLanes;
        if (anyInLanes) {
            // Voices rendered in the previous mapped frame, whose regions the map still holds:
            // all lanes at once.
            const std::uint32_t* __restrict map = regionOfBin.data();
            const float* __restrict lanes = history.data();
            for (std::size_t i = 0; i < peakCount; ++i) {
                std::memcpy(last + laneIndex(i), lanes + laneIndex(map[bins[i]]), kVoiceCount * sizeof(float));
            }
        }
        for (std::size_t r = 0; r < count; ++r) {
            const std::size_t voice = rendering[r];
            const VoiceHistory& own = voices[voice];
            if (own.inLanes) continue;
            if (own.map == 0) {
                for (std::size_t i = 0; i < peakCount; ++i) last[laneIndex(i, voice)] = 0.0f;
                continue;
            }
            std::size_t region = 0;
            for (std::size_t i = 0; i < peakCount; ++i) {
                while (own.ends[region] < bins[i]) ++region;
                last[laneIndex(i, voice)] = own.rotation[region];
            }
        }
    }

    // Whether every voice of `rendering[0 ... count - 1]` has its rotations in the lanes:
    // gatherLastRotations then only copies peak i's four from historyLanes() at
    // laneIndex(regionMapOfBins()[bins[i]]), where a caller may read them in place instead.
    bool lastInHistory(const std::size_t* rendering, std::size_t count) const
    {
        for (std::size_t r = 0; r < count; ++r) {
            if (!voices[rendering[r]].inLanes) return false;
        }
        return true;
    }

    // A voice left out of a frame whose rotations are in the lanes would lose them when the
    // lanes take the frame's: they move to the voice's own arrays with their regions.
    void keepVoicesLeftOut(const std::size_t* rendering, std::size_t count)
    {
        for (std::size_t voice = 0; voice < kVoiceCount; ++voice) {
            VoiceHistory& own = voices[voice];
            if (!own.inLanes || std::find(rendering, rendering + count, voice) != rendering + count) continue;
            for (std::size_t i = 0; i < mapCount; ++i) own.rotation[i] = history[laneIndex(i, voice)];
            std::copy(mapEnds.begin(), mapEnds.begin() + mapCount, own.ends.begin());
            own.count = mapCount;
            own.inLanes = false;
        }
    }

    // The frame's rotations (nextLanes(), one per region, whose ends are
    // `regionEnds[0 ... regionCount - 1]`) become the histories of the voices rendered: the
    // lanes trade places, the old ones becoming scratch (every voice with a history there was
    // just rendered or moved out by keepVoicesLeftOut). The region pass then maps the frame's
    // regions into regionMapOfBins().
    void recordFrame(const std::uint32_t* regionEnds, std::size_t regionCount, const std::size_t* rendering,
                     std::size_t count)
    {
        ++regionMap;
        std::swap(laneRotation, history);
        mapCount = regionCount;
        std::copy(regionEnds, regionEnds + mapCount, mapEnds.begin());
        for (std::size_t r = 0; r < count; ++r) {
            VoiceHistory& own = voices[rendering[r]];
            own.map = regionMap;
            own.inLanes = true;
        }
    }

    // The rotation bin `bin` (1 ... N/2 - 1) of `voice` received in the last frame with peaks
    // it rendered, 0 if none since it was cleared. Any thread; not used by the audio path.
    float lastRotationAt(std::size_t voice, std::size_t bin) const
    {
        const VoiceHistory& own = voices[voice];
        if (own.map == 0) return 0.0f;
        const bool inLanes = own.inLanes;
        const std::uint32_t* ends = inLanes ? mapEnds.data() : own.ends.data();
        const std::size_t regions = inLanes ? mapCount : own.count;
        std::size_t region = 0;
        while (region + 1 < regions && ends[region] < bin) ++region;
        return inLanes ? history[laneIndex(region, voice)] : own.rotation[region];
    }

    // The lanes of the frame being rendered: each voice's last rotation at each peak, which
    // gatherLastRotations fills, and the rotation advanced from it, which recordFrame keeps.
    const float* lastLanes() const { return laneLast.data(); }
    float* nextLanes() { return laneRotation.data(); }
    // The recorded frame's rotations, voice v of region i at laneIndex(i, v).
    const std::vector<float>& historyLanes() const { return history; }
    // Each bin's region in the recorded frame, which the region pass writes.
    std::uint32_t* regionMapOfBins() { return regionOfBin.data(); }

private:
    // A voice's history: `map` is the region map number of its frame, 0 when there is none
    // (every bin's last rotation is then 0). Its rotations are in its lane of `history` while
    // `inLanes`, else the first `count` of `rotation`, with that frame's region ends in `ends`.
    struct VoiceHistory {
        std::uint64_t map = 0;
        bool inLanes = false;
        std::vector<float> rotation;
        std::vector<std::uint32_t> ends;
        std::size_t count = 0;
    };

    static void clearVoice(VoiceHistory& voice)
    {
        voice.count = 0;
        voice.map = 0;
        voice.inLanes = false;
    }

    // Region index of every bin in the last frame with peaks that voices rendered (map number
    // regionMap, 0 before the first), its region ends and count.
    std::vector<std::uint32_t> regionOfBin;
    std::uint64_t regionMap = 0;
    std::vector<std::uint32_t> mapEnds;
    std::size_t mapCount = 0;
    std::vector<float> laneLast;      // rotation last given to each peak's bin
    std::vector<float> laneRotation;  // this frame's rotation, radians
    std::vector<float> history;       // the rotations of map regionMap's frame, in the lanes of the voices rendered then
    std::array<VoiceHistory, kVoiceCount> voices;
};

}  // namespace velmora
