#pragma once
// The plugin instance: all state of one harmonizer, free of LV2 types so that it can be
// built and driven as a plain object. Construction (create) happens at instantiation and
// is the only place that allocates; everything else runs on the audio thread or in
// activate and never allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/analysis/PitchTracker.h"
#include "dsp/common/Constants.h"
#include "dsp/common/OnePoleSmoother.h"
#include "dsp/engine/ShiftEngine.h"
#include "plugin/EngineSwitch.h"
#include "plugin/HarmonySettings.h"
#include "plugin/PortBuffers.h"
#include "plugin/PortFacts.h"
#include "plugin/SilenceGate.h"
#include "plugin/VoiceChannel.h"

namespace velmora {

// Highest sample rate an instance is built for, in Hz. Every voice's delay line holds 6 s, so
// at 768 kHz the four of them take 74 MB; far higher rates would ask for gigabytes.
constexpr double kMaxSampleRate = 768000.0;

class HarmonizerPlugin {
public:
    // Instantiation: a complete instance for `sampleRate` Hz, or null when memory runs out
    // (everything built so far is released) or the rate is negative, NaN, infinite or above
    // kMaxSampleRate. 0 Hz and a few hertz are accepted: every fade then takes one step.
    // Never throws.
    static std::unique_ptr<HarmonizerPlugin> create(double sampleRate);
    static bool acceptsSampleRate(double sampleRate);
    // Throws std::bad_alloc; prefer create().
    explicit HarmonizerPlugin(float sampleRate);

    // Host entry points (see lv2_entry.cpp for the threading of each).
    void connectPort(std::uint32_t port, void* location);
    void activate();
    void run(std::uint32_t sampleCount);

    // Clears all audio state and makes the requested engine active; settings stay.
    void reset();

    // Passes every changed, clamped control value to its setter, in port order.
    void updateControls();

    // Setters: one port value each, already clamped to the port's range.
    void setKey(float value);
    void setScale(float value);
    void setInterval(std::size_t voice, float value);
    void setOn(std::size_t voice, float value);
    void setDelay(std::size_t voice, float value);
    void setSync(std::size_t voice, float value);
    void setWet(std::size_t voice, float value);
    void setPan(std::size_t voice, float value);
    void setJust(float value);
    void setDry(float value);
    void setEconomy(float value);
    void setTempo(float value);

    // The per-voice setters bound to one voice, as the port table needs them.
    template <std::size_t V> void setIntervalOf(float value) { setInterval(V, value); }
    template <std::size_t V> void setOnOf(float value) { setOn(V, value); }
    template <std::size_t V> void setDelayOf(float value) { setDelay(V, value); }
    template <std::size_t V> void setSyncOf(float value) { setSync(V, value); }
    template <std::size_t V> void setWetOf(float value) { setWet(V, value); }
    template <std::size_t V> void setPanOf(float value) { setPan(V, value); }

    // Delay-line length of a voice in samples: its requested delay less the active
    // engine's frame size, within 0 ... L - 2. Reads only.
    float voiceDelayTarget(std::size_t voice) const;

    // Block processor: all spectral work, once per 128 input samples (BlockProcessor.cpp).
    void processBlock();
    void switchEngine();
    void updateHarmony();
    void updateVoices();

    // The pitch detector with its settings for this rate and the note it tracks. Reads only.
    const PitchTracker& tracker() const { return pitchTracker; }

    ShiftEngine& activeShiftEngine() { return *engines[engineSwitch.active]; }
    const ShiftEngine& activeShiftEngine() const { return *engines[engineSwitch.active]; }

private:
    // Tests look at and arrange the state through this one view (tests/support/InstanceView.h).
    template <bool ReadOnly> friend struct InstanceViewOf;

    // The settings start as the port defaults of kPortFacts passed through the setters
    // (the constructor), so no default is written here.
    std::array<std::unique_ptr<ShiftEngine>, kEngineBlockCounts.size()> engines;
    std::array<VoiceChannel, kVoiceCount> voices;
    OnePoleSmoother dry;                 // linear gain, 20 ms
    PitchTracker pitchTracker;
    HarmonySettings harmony;
    float sampleRate = 0.0f;             // Hz
    float tempo = 0.0f;                  // beats per minute
    float fadeStep = 1.0f;               // per-sample increment of the 10 ms fades
    EngineSwitch engineSwitch;
    std::uint64_t writeIndex = 0;        // shared write position of the delay lines
    std::uint8_t holdStale = 1;          // a voice's delay setting or the engine has changed
                                         // since the silence gate's hold was set
    AudioPorts audio;
    ControlPorts controls;
    SilenceGate silenceGate;

    void updateDelayTarget(std::size_t voice);
    void updateAllDelayTargets();
    float clampDelayTarget(std::size_t voice, float requestedSamples) const;
    // The silence gate's hold: the longest voice delay and one frame, plus a margin.
    void updateSilenceHold();

    // The run loop's parts (RunLoop.cpp).
    void passIdle(std::size_t count);
    void processSamples(std::size_t begin, std::size_t end);
    void mixStretch(const ShiftEngine& engine, std::size_t position, std::size_t at, std::size_t count);
    void advanceWriteIndex(std::size_t count);
};

}  // namespace velmora
