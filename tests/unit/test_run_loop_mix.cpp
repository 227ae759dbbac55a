// The run loop's mix against a plain sample-by-sample model of it, bit for bit, from states
// chosen to reach the orderings the block-wise loop must keep: reads of the sample just
// written and of samples about to be overwritten, negative zeros, controls that move or come
// to rest within a call, voices that start, stop or release, and a crossfade on its way.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/FloatBits.h"
#include "support/InstanceDriver.h"
#include "support/Signals.h"
#include "support/CrossfadeReference.h"
#include "support/InstanceView.h"
#include "support/ShiftEngineProbe.h"

using velmora::HarmonizerPlugin;
using velmora::kBlockSize;
using velmora::kVoiceCount;
using velmora::VoiceChannel;
using velmora::test::bitsOf;
using velmora::test::InstanceDriver;

namespace {

// The state the mix reads and moves, copied out of an instance, stepped one sample at a time.
struct ModelMix {
    std::array<VoiceChannel, kVoiceCount> voices;
    velmora::OnePoleSmoother dry;
    velmora::test::CrossfadeReference crossfade;
    float fadeStep;
    std::uint64_t writeIndex;
    bool switching;
    std::array<std::array<float, kBlockSize>, kVoiceCount> voiceOut;

    explicit ModelMix(const HarmonizerPlugin& p)
        : voices(inside(p).voices()), dry(inside(p).dry()), crossfade{inside(p).engineSwitch().gain, inside(p).engineSwitch().hold}, fadeStep(inside(p).fadeStep()),
          writeIndex(inside(p).writeIndex()), switching(inside(p).engineSwitch().requested != inside(p).engineSwitch().active),
          voiceOut(p.activeShiftEngine().voiceOut())
    {
    }

    void sample(std::size_t position, float x, float& left, float& right)
    {
        const std::size_t length = voices[0].delayLine.size();
        const float switchGain = crossfade.next(switching, fadeStep);
        left = (x * 0.70710677f) * dry.next();
        right = left;
        for (std::size_t v = 0; v < kVoiceCount; ++v) {
            VoiceChannel& voice = voices[v];
            if (!voice.active) {
                voice.delayLine.write(writeIndex, 0.0f);
                continue;
            }
            if (!voice.on) {
                voice.fade = std::max(voice.fade - fadeStep, 0.0f);
            } else if (voice.hold > 0) {
                --voice.hold;
            } else {
                voice.fade = std::min(voice.fade + fadeStep, 1.0f);
            }
            voice.delayLine.write(writeIndex, voiceOut[v][position] * switchGain);
            const float w = voice.wet.next();
            const float d = voice.delay.next();
            voice.filled = std::min<std::uint64_t>(voice.filled + 1, length);
            float y = 0.0f;
            if (d < static_cast<float>(voice.filled)) {
                float q = static_cast<float>(writeIndex) - d;
                if (q < 0.0f) q += static_cast<float>(length);
                y = voice.delayLine.read(q);
            }
            const float s = (w * voice.fade) * y;
            const float pan = voice.pan.next();
            if (pan != voice.lastPan) {
                voice.lastPan = pan;
                const float angle = (std::clamp(pan, -1.0f, 1.0f) + 1.0f) * 0.7853982f;
                voice.gainLeft = std::cos(angle);
                voice.gainRight = std::sin(angle);
            }
            left = std::fma(s, voice.gainLeft, left);
            right = std::fma(s, voice.gainRight, right);
        }
        writeIndex = writeIndex + 1 == length ? 0 : writeIndex + 1;
    }
};

void setSmoother(velmora::OnePoleSmoother& s, float current, float target)
{
    s.current = current;
    s.target = target;
}

// Every voice running at full level, its delay line and its engine output filled with noise
// in which every fourth value is a negative zero.
void fillVoices(HarmonizerPlugin& p, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    auto next = [&](std::size_t i) { return i % 4 == 3 ? -0.0f : value(random); };
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        VoiceChannel& voice = inside(p).voice(v);
        voice.on = voice.active = 1;
        voice.fade = 1.0f;
        voice.hold = 0;
        for (std::size_t i = 0; i < voice.delayLine.size(); ++i) voice.delayLine.write(i, next(i + v));
        voice.zeroTail = 0;
        auto& out = probe(p.activeShiftEngine()).voiceOut()[v];
        for (std::size_t i = 0; i < kBlockSize; ++i) out[i] = next(i + 2 * v);
    }
}

struct Scenario {
    const char* name;
    std::size_t position;  // in the block; position + count stays below 128
    std::size_t count;
    std::function<void(HarmonizerPlugin&, float length)> setUp;
};

const Scenario kScenarios[] = {
    // A read at a whole position still weighs in its neighbour, the sample the next step
    // overwrites: with a negative zero just written, the neighbour's sign is the result's.
    // One voice and no dry signal, so the sign reaches the outputs.
    {"a delay of 0 reads the sample just written next to the one about to be overwritten", 3, 120,
     [](HarmonizerPlugin& p, float) {
         setSmoother(inside(p).voice(0).delay, 0.0f, 0.0f);
         setSmoother(inside(p).dry(), 0.0f, 0.0f);
         for (std::size_t v = 1; v < kVoiceCount; ++v) inside(p).voice(v).active = inside(p).voice(v).on = 0;
     }},
    // Voices at rest at a delay of 0 go through the mix together: their order in each sum, and
    // the samples past the last run of eight, stay those of one voice after another.
    {"three voices at a delay of 0 and a stopped one, over a count not a multiple of eight", 1, 99,
     [](HarmonizerPlugin& p, float) {
         inside(p).voice(2).active = inside(p).voice(2).on = 0;
         setSmoother(inside(p).voice(1).pan, -0.5f, -0.5f);
         setSmoother(inside(p).voice(3).wet, 0.25f, 0.25f);
     }},
    {"with every voice stopped the sums are the dry input alone", 2, 77,
     [](HarmonizerPlugin& p, float) {
         for (std::size_t v = 0; v < kVoiceCount; ++v) inside(p).voice(v).active = inside(p).voice(v).on = 0;
         setSmoother(inside(p).dry(), 0.5f, 0.5f);
     }},
    {"delays near the line's length read samples about to be overwritten", 0, 127,
     [](HarmonizerPlugin& p, float length) {
         const float delays[] = {length - 2.0f, length - 2.5f, length - 60.25f, length - 126.75f};
         for (std::size_t v = 0; v < kVoiceCount; ++v) setSmoother(inside(p).voice(v).delay, delays[v], delays[v]);
     }},
    // Each control moving on its own, while everything else rests.
    {"a wet gain glides", 10, 100, [](HarmonizerPlugin& p, float) { setSmoother(inside(p).voice(0).wet, 0.5011872f, 1.0f); }},
    {"a pan glides", 10, 100, [](HarmonizerPlugin& p, float) { setSmoother(inside(p).voice(1).pan, -1.0f, 0.3f); }},
    {"a delay glides", 10, 100, [](HarmonizerPlugin& p, float) { setSmoother(inside(p).voice(2).delay, 40.0f, 3.5f); }},
    {"a wet gain snaps within a few steps", 10, 100,
     [](HarmonizerPlugin& p, float) { setSmoother(inside(p).voice(3).wet, 1.0f - 3.0e-7f, 1.0f); }},
    {"the dry gain glides", 10, 100, [](HarmonizerPlugin& p, float) { setSmoother(inside(p).dry(), 0.25f, 1.0f); }},
    {"a hold runs out within the call", 10, 100, [](HarmonizerPlugin& p, float) {
         inside(p).voice(2).fade = 0.0f;
         inside(p).voice(2).hold = 40;
     }},
    {"fades rise, fall, hold and finish within the call", 0, 127,
     [](HarmonizerPlugin& p, float) {
         inside(p).voice(0).fade = 1.0f - 5.0f * inside(p).fadeStep();
         inside(p).voice(1).on = 0;
         inside(p).voice(1).fade = 7.0f * inside(p).fadeStep();
         inside(p).voice(2).fade = 0.0f;
         inside(p).voice(2).hold = 40;
         inside(p).voice(3).on = 0;
         inside(p).voice(3).fade = 0.0f;
     }},
    {"starting voices play nothing until their delay has been written", 0, 127,
     [](HarmonizerPlugin& p, float) {
         // Readable from the first sample, from the 12th, from the second, from the first;
         // away from the line's start, so that the reads do not wrap.
         inside(p).writeIndex() = 1000;
         const float delays[] = {0.0f, 17.5f, 12.0f, 16.0f};
         for (std::size_t v = 0; v < kVoiceCount; ++v) {
             inside(p).voice(v).filled = v * 5 + 1;
             inside(p).voice(v).hold = 200;
             inside(p).voice(v).fade = 0.25f;  // held, so the reads are heard
             setSmoother(inside(p).voice(v).delay, delays[v], delays[v]);
         }
     }},
    // A voice switched off whose fade has reached +0 rests with the others; at -0 it still
    // steps once, to +0.
    {"a voice faded out to +0 rests", 0, 60,
     [](HarmonizerPlugin& p, float) {
         inside(p).voice(2).on = 0;
         inside(p).voice(2).fade = 0.0f;
     }},
    {"a voice faded out to -0 steps to +0", 0, 60,
     [](HarmonizerPlugin& p, float) {
         inside(p).voice(2).on = 0;
         inside(p).voice(2).fade = -0.0f;
     }},
    {"stopped voices write zeros and keep their state", 5, 90,
     [](HarmonizerPlugin& p, float) {
         inside(p).voice(1).active = inside(p).voice(1).on = 0;
         inside(p).voice(2).active = inside(p).voice(2).on = 0;
         setSmoother(inside(p).voice(1).wet, 0.1f, 1.0f);
     }},
    {"a pending switch fades the voices out to zero", 0, 127,
     [](HarmonizerPlugin& p, float) {
         inside(p).engineSwitch().requested = 1 - inside(p).engineSwitch().active;
         inside(p).engineSwitch().gain = 20.0f * inside(p).fadeStep();
     }},
    {"after a switch the voices wait, then fade back in", 0, 127,
     [](HarmonizerPlugin& p, float) {
         inside(p).engineSwitch().gain = 0.0f;
         inside(p).engineSwitch().hold = 60;
     }},
    {"the write position wraps at the end of the lines", 0, 127,
     [](HarmonizerPlugin& p, float length) {
         inside(p).writeIndex() = static_cast<std::uint64_t>(length) - 50;
         setSmoother(inside(p).voice(0).delay, 70.0f, 70.0f);
         setSmoother(inside(p).voice(1).delay, 0.0f, 0.0f);
         setSmoother(inside(p).voice(2).delay, 30.0f, 2.0f);
     }},
    {"steady delays read up to the end of the lines", 0, 127,
     [](HarmonizerPlugin& p, float length) {
         inside(p).writeIndex() = static_cast<std::uint64_t>(length) - 50;
         const float delays[] = {70.0f, 0.0f, 1.0f, length - 2.0f};
         for (std::size_t v = 0; v < kVoiceCount; ++v) setSmoother(inside(p).voice(v).delay, delays[v], delays[v]);
         // At a delay of 0 the last read before the wrap weighs in the line's first sample
         // by 0: an infinity there makes it NaN, and only there.
         inside(p).voice(1).delayLine.write(0, INFINITY);
     }},
};

void expectSameVoice(const VoiceChannel& got, const VoiceChannel& want)
{
    EXPECT_EQ(bitsOf(got.fade), bitsOf(want.fade));
    EXPECT_EQ(got.hold, want.hold);
    EXPECT_EQ(got.filled, want.filled);
    EXPECT_EQ(bitsOf(got.wet.current), bitsOf(want.wet.current));
    EXPECT_EQ(bitsOf(got.pan.current), bitsOf(want.pan.current));
    EXPECT_EQ(bitsOf(got.delay.current), bitsOf(want.delay.current));
    EXPECT_EQ(bitsOf(got.lastPan), bitsOf(want.lastPan));
    EXPECT_EQ(bitsOf(got.gainLeft), bitsOf(want.gainLeft));
    EXPECT_EQ(bitsOf(got.gainRight), bitsOf(want.gainRight));
    const std::size_t length = want.delayLine.size();
    std::size_t differing = 0;
    for (std::size_t i = 0; i < length; ++i) differing += bitsOf(got.delayLine.at(i)) != bitsOf(want.delayLine.at(i));
    EXPECT_EQ(differing, 0u) << "delay-line samples";
}

// One call from the scenario's state; returns at the first differing output sample.
void expectMixAsModelled(const Scenario& scenario)
{
    InstanceDriver driver;
    HarmonizerPlugin& p = *driver.plugin;
    p.activate();
    fillVoices(p, 7);
    p.activeShiftEngine().setInputFill(scenario.position);
    scenario.setUp(p, static_cast<float>(inside(p).voice(0).delayLine.size()));
    ASSERT_LT(scenario.position + scenario.count, kBlockSize) << "the block processor must not run";

    ModelMix model(p);
    const std::vector<float> input = velmora::test::noise(scenario.count, 3);
    std::vector<float> wantLeft(scenario.count), wantRight(scenario.count);
    for (std::size_t k = 0; k < scenario.count; ++k) {
        model.sample(scenario.position + k, input[k], wantLeft[k], wantRight[k]);
    }
    const auto out = driver.run(input, scenario.count);

    for (std::size_t k = 0; k < scenario.count; ++k) {
        ASSERT_EQ(bitsOf(out[0][k]), bitsOf(wantLeft[k])) << "left, sample " << k;
        ASSERT_EQ(bitsOf(out[1][k]), bitsOf(wantRight[k])) << "right, sample " << k;
    }
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        SCOPED_TRACE("voice " + std::to_string(v + 1));
        expectSameVoice(inside(p).voice(v), model.voices[v]);
    }
    EXPECT_EQ(bitsOf(inside(p).dry().current), bitsOf(model.dry.current));
    EXPECT_EQ(bitsOf(inside(p).engineSwitch().gain), bitsOf(model.crossfade.gain));
    EXPECT_EQ(inside(p).engineSwitch().hold, model.crossfade.hold);
    EXPECT_EQ(inside(p).writeIndex(), model.writeIndex);
}

}  // namespace

TEST(RunLoopMix, EqualsTheSampleBySampleMixBitForBit)
{
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        expectMixAsModelled(scenario);
    }
}
