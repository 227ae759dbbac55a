#pragma once
// Which voices a block synthesises: a voice switched off goes on being synthesised while its
// fade falls, and stops only when the fade has reached exactly 0, so that the release is
// click-free; a voice switched on after having stopped starts afresh. Any thread; pure.

namespace velmora {

struct VoiceActivation {
    bool start;    // a stopped voice switched on: clear its synthesis state and wait one frame
    bool running;  // synthesised (and its shift stepped) in this block; the voice's new "active"
};

// From the voice's switch, whether it ran until now, and its fade gain at the block boundary.
constexpr VoiceActivation voiceActivation(bool on, bool active, float fade)
{
    if (on) return {!active, true};
    if (fade == 0.0f) return {false, false};
    return {false, active};
}

}  // namespace velmora
