#pragma once
// The one way tests look inside a HarmonizerPlugin: references to its state, grouped as the
// instance keeps it, so that a test can arrange a condition or read a result directly.
// Tests only; the plugin never uses it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "plugin/HarmonizerPlugin.h"

namespace velmora {

// Read and write through a plugin, read only through a const one.
template <bool ReadOnly>
struct InstanceViewOf {
    template <class T> using Ref = std::conditional_t<ReadOnly, const T&, T&>;
    Ref<HarmonizerPlugin> plugin;

    Ref<VoiceChannel> voice(std::size_t v) const { return plugin.voices[v]; }
    Ref<std::array<VoiceChannel, kVoiceCount>> voices() const { return plugin.voices; }
    Ref<ShiftEngine> engine(std::size_t index) const { return *plugin.engines[index]; }
    Ref<EngineSwitch> engineSwitch() const { return plugin.engineSwitch; }
    Ref<HarmonySettings> harmony() const { return plugin.harmony; }
    Ref<OnePoleSmoother> dry() const { return plugin.dry; }
    Ref<PitchTracker> pitchTracker() const { return plugin.pitchTracker; }
    Ref<SilenceGate> silenceGate() const { return plugin.silenceGate; }
    Ref<AudioPorts> audio() const { return plugin.audio; }
    Ref<ControlPorts> controls() const { return plugin.controls; }
    Ref<std::uint64_t> writeIndex() const { return plugin.writeIndex; }
    Ref<float> tempo() const { return plugin.tempo; }
    float fadeStep() const { return plugin.fadeStep; }
};

inline InstanceViewOf<false> inside(HarmonizerPlugin& plugin) { return {plugin}; }
inline InstanceViewOf<true> inside(const HarmonizerPlugin& plugin) { return {plugin}; }
inline InstanceViewOf<false> inside(const std::unique_ptr<HarmonizerPlugin>& plugin) { return {*plugin}; }

}  // namespace velmora
