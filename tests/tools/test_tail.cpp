// The render's tail: the longest lag of a voice that is on, with its delay converted and
// rounded exactly as the plugin converts it (never less than one frame), plus two frames.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tail.h"

namespace {

using render::ControlChange;
using render::ControlPort;
using render::ControlPorts;

// Port numbers of the fixture: on, delay and sync of voice v at 3v, 3v + 1 and 3v + 2; tempo last.
constexpr unsigned kTempo = 12;
unsigned onPort(unsigned v) { return 3 * v; }
unsigned delayPort(unsigned v) { return 3 * v + 1; }
unsigned syncPort(unsigned v) { return 3 * v + 2; }

ControlPorts delayControls()
{
    std::vector<ControlPort> ports;
    for (unsigned v = 0; v < 4; ++v) {
        const std::string n = std::to_string(v + 1);
        ports.push_back({onPort(v), "on" + n, "On", 0, 1, 1, true, true, {}});
        ports.push_back({delayPort(v), "delay" + n, "Delay", 0, 1000, 0, false, false, {}});
        ports.push_back({syncPort(v), "sync" + n, "Sync", 0, 17, 0, true, false, {}});
    }
    ports.push_back({kTempo, "tempo", "Tempo", 40, 300, 120, false, false, {}});
    return ControlPorts(std::move(ports));
}

std::vector<float> startingValues()
{
    std::vector<float> values(kTempo + 1, 0.0f);
    for (unsigned v = 0; v < 4; ++v) values[onPort(v)] = 1.0f;
    values[kTempo] = 120.0f;
    return values;
}

constexpr std::size_t kDying = 2 * 1280;

struct TailCase {
    const char* what;
    unsigned rate;
    std::vector<std::pair<unsigned, float>> settings;  // (port, value) over the starting values
    std::size_t tail;
};

TEST(RenderTail, IsTheLongestLagOfAVoiceThatIsOnAsThePluginRoundsIt)
{
    const TailCase cases[] = {
        {"no delay: one frame", 48000, {}, 1280 + kDying},
        // 14698.53 samples: rounded to the nearest, as the plugin does, not down.
        {"333.3 ms at 44.1 kHz", 44100, {{delayPort(0), 333.3f}}, 14699 + kDying},
        // 15998.4 samples: rounded to the nearest, not up.
        {"333.3 ms at 48 kHz", 48000, {{delayPort(2), 333.3f}}, 15998 + kDying},
        {"shorter than a frame", 48000, {{delayPort(1), 20.0f}}, 1280 + kDying},
        {"1/8 at 120 BPM", 48000, {{syncPort(3), 8.0f}}, 12000 + kDying},
        {"1/1 at 40 BPM, the longest", 48000, {{syncPort(0), 17.0f}, {kTempo, 40.0f}}, 288000 + kDying},
        {"a voice that is off does not count", 48000, {{delayPort(0), 1000.0f}, {onPort(0), 0.0f}}, 1280 + kDying},
        {"sync overrides milliseconds: 1/32 T", 48000, {{delayPort(0), 1000.0f}, {syncPort(0), 1.0f}}, 2000 + kDying},
    };
    for (const TailCase& c : cases) {
        std::vector<float> values = startingValues();
        for (const auto& [port, value] : c.settings) values[port] = value;
        EXPECT_EQ(render::tailFrames(delayControls(), values, {}, c.rate, 3 * c.rate), c.tail) << c.what;
    }
}

TEST(RenderTail, CountsEveryStateThatAutomationReachesBeforeTheInputEnds)
{
    const std::vector<ControlChange> changes = {
        {1000, delayPort(1), 500.0f},  // 24000 samples
        {2000, delayPort(1), 10.0f},
        {48000, delayPort(2), 1000.0f},  // at the input's end: never sung
    };
    EXPECT_EQ(render::tailFrames(delayControls(), startingValues(), changes, 48000, 48000), 24000 + kDying);
}

}  // namespace
