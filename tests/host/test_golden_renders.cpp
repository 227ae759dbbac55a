// Golden renders: a fixed set of scenarios rendered through the built bundle, each reduced to
// a 64-bit hash of every output bit. Any change that moves a single bit of any of them fails
// here, which is what lets the processing be restructured for speed with confidence.
//
// The inputs are made with exact arithmetic only (a rotation oscillator whose step comes from
// a series, not from the C library), so that they are the same bits on every processor and the
// same stored hashes serve every architecture the plugin is built for.
//
// After a deliberate change of the output, VELMORA_UPDATE_GOLDENS=1 rewrites the stored file.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/PluginHost.h"
#include "support/Signals.h"

using namespace velmora::test;

namespace {

const char* const kGoldenFile = VELMORA_SOURCE_DIR "/tests/golden/renders.txt";
// A real voice recording that Debian's alsa-utils ships (installed by scripts/install-deps.sh).
const char* const kRecording = "/usr/share/sounds/alsa/Front_Center.wav";

// ---- inputs -------------------------------------------------------------------------------

// cos and sin of x by their series, with plain double operations only.
void seriesCosSin(double x, double& c, double& s)
{
    double term = 1.0;
    c = 0.0;
    s = 0.0;
    for (int k = 0; k < 40; ++k) {
        if (k % 2 == 0) c += (k % 4 == 0) ? term : -term;
        else s += (k % 4 == 1) ? term : -term;
        term *= x / (k + 1);
    }
}

// A harmonic tone (partials of falling amplitude 1/k) from rotation oscillators.
std::vector<float> exactTone(double hz, double rate, std::size_t count, double amplitude = 0.3, int partials = 6)
{
    std::vector<double> sum(count, 0.0);
    for (int k = 1; k <= partials && hz * k < rate / 2; ++k) {
        double stepCos, stepSin;
        seriesCosSin(6.283185307179586 * hz * k / rate, stepCos, stepSin);
        double re = 1.0, im = 0.0;
        for (std::size_t i = 0; i < count; ++i) {
            sum[i] += amplitude / k * im;
            const double nextRe = re * stepCos - im * stepSin;
            im = re * stepSin + im * stepCos;
            re = nextRe;
        }
    }
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(sum[i]);
    return out;
}

double noteHz(int midi)
{
    // Repeated multiplication by the semitone ratio: the notes need to be the same bits on
    // every processor, not perfectly tuned.
    static const double kSemitone = 1.0594630943592953;
    double hz = 440.0;
    for (int n = 69; n < midi; ++n) hz *= kSemitone;
    for (int n = 69; n > midi; --n) hz /= kSemitone;
    return hz;
}

// A sung-like line: each note a harmonic tone, `seconds` long.
std::vector<float> melody(const std::vector<int>& notes, double rate, double seconds)
{
    std::vector<std::vector<float>> parts;
    for (int note : notes) parts.push_back(exactTone(noteHz(note), rate, static_cast<std::size_t>(rate * seconds)));
    return concat(parts);
}

// Every note of C major over an octave and a half, so every interval size occurs.
const std::vector<int> kScaleWalk = {60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 59, 57};
const std::vector<int> kPhrase = {60, 64, 67, 65, 62, 71, 72};

std::vector<float> recording()
{
    SF_INFO info{};
    SNDFILE* file = sf_open(kRecording, SFM_READ, &info);
    if (file == nullptr) return {};
    std::vector<float> frames(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    std::vector<float> mono(static_cast<std::size_t>(info.frames));
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = frames[i * static_cast<std::size_t>(info.channels)];
    return mono;
}

// ---- scenarios ----------------------------------------------------------------------------

struct Change {
    std::size_t at;  // sample index; applied before the first call that starts at or after it
    std::string symbol;
    float value;
};

struct Scenario {
    std::string name;
    double rate;
    std::vector<float> input;
    std::map<std::string, float> controls;  // set before activation
    std::vector<Change> changes;
    std::vector<std::size_t> callSizes{128};
};

std::vector<Scenario> scenarios()
{
    std::vector<Scenario> all;
    const double r = 48000.0;

    all.push_back({"defaults_phrase_48k", r, melody(kPhrase, r, 0.3), {}, {}});
    all.push_back({"four_voices_phrase_48k", r, melody(kPhrase, r, 0.3), {{"on4", 1.0f}}, {}});
    all.push_back({"noise_four_voices_48k", r, noise(48000, 7, 0.4f), {{"on4", 1.0f}}, {}});
    all.push_back({"defaults_phrase_44k1", 44100.0, melody(kPhrase, 44100.0, 0.3), {}, {}});
    all.push_back({"defaults_phrase_96k", 96000.0, melody(kPhrase, 96000.0, 0.3), {}, {}});

    for (int scale = 0; scale < 9; ++scale) {
        all.push_back({"scale" + std::to_string(scale) + "_key" + std::to_string((scale * 5) % 12), r,
                       melody(kScaleWalk, r, 0.12),
                       {{"scale", float(scale)}, {"key", float((scale * 5) % 12)}, {"on4", 1.0f},
                        {"interval1", 7.0f + 3.0f}, {"interval2", 7.0f - 5.0f},
                        {"interval3", 7.0f + 6.0f}, {"interval4", 7.0f - 1.0f}},
                       {}});
    }

    // Just intonation with every interval size: each voice set walks the whole scale, and
    // across the sets every degree from -7 to +7 is sung from every note.
    const float sets[4][4] = {{1, 2, 3, 4}, {5, 6, 7, -7}, {-1, -2, -3, -4}, {-5, -6, 0, 6}};
    for (int s = 0; s < 4; ++s) {
        Scenario sc{"just_set" + std::to_string(s), r, melody(kScaleWalk, r, 0.1),
                    {{"just", 1.0f}, {"on4", 1.0f}}, {}};
        for (int v = 0; v < 4; ++v) sc.controls["interval" + std::to_string(v + 1)] = 7.0f + sets[s][v];
        all.push_back(sc);
    }
    all.push_back({"just_minor_key9", r, melody(kScaleWalk, r, 0.1),
                   {{"just", 1.0f}, {"scale", 1.0f}, {"key", 9.0f}, {"on4", 1.0f}, {"interval4", 13.0f}}, {}});

    all.push_back({"delays_ms", r, melody(kPhrase, r, 0.3),
                   {{"on4", 1.0f}, {"delay1", 13.0f}, {"delay2", 250.0f}, {"delay3", 999.5f}, {"delay4", 40.0f}},
                   {{30000, "delay2", 80.0f}, {60000, "delay1", 500.0f}}});
    all.push_back({"sync_tempo", r, melody(kPhrase, r, 0.3),
                   {{"on4", 1.0f}, {"sync1", 3.0f}, {"sync2", 9.0f}, {"sync3", 17.0f}, {"sync4", 1.0f}, {"tempo", 97.0f}},
                   {{40000, "tempo", 180.0f}, {70000, "sync4", 12.0f}}});

    all.push_back({"economy_switching", r, melody(kPhrase, r, 0.3), {{"on4", 1.0f}},
                   {{20000, "economy", 1.0f}, {50000, "economy", 0.0f}, {52000, "economy", 1.0f}}});
    all.push_back({"economy_96k", 96000.0, melody(kPhrase, 96000.0, 0.2), {{"economy", 1.0f}}, {}});

    all.push_back({"voices_on_off", r, melody(kPhrase, r, 0.3), {},
                   {{10000, "on4", 1.0f}, {25000, "on1", 0.0f}, {25100, "on2", 0.0f},
                    {40000, "on1", 1.0f}, {60000, "on3", 0.0f}, {61000, "on3", 1.0f}}});
    all.push_back({"levels_pans_dry", r, melody(kPhrase, r, 0.3), {{"on4", 1.0f}},
                   {{15000, "wet1", 3.0f}, {15000, "pan2", 100.0f}, {35000, "dry", -60.0f}, {50000, "wet3", -60.0f},
                    {70000, "key", 7.0f}, {80000, "scale", 4.0f}}});

    Scenario odd{"odd_call_sizes", r, melody(kPhrase, r, 0.3), {{"on4", 1.0f}}, {{33333, "interval2", 12.0f}}};
    odd.callSizes = {1, 7, 128, 333, 1024, 64, 129};
    all.push_back(odd);

    // Silence in the middle lets the plugin idle and wake again.
    all.push_back({"idle_and_wake", r,
                   concat({melody({64, 67}, r, 0.3), silence(96000), melody({65, 69}, r, 0.3)}),
                   {{"on4", 1.0f}}, {}});

    all.push_back({"recording_48k", r, recording(), {{"on4", 1.0f}}, {}});
    return all;
}

// ---- rendering and hashing ----------------------------------------------------------------

StereoBuffer render(const Scenario& sc)
{
    PluginHost host(sc.rate);
    EXPECT_TRUE(host.valid());
    if (!host.valid()) return {};
    for (const auto& [symbol, value] : sc.controls) host.setControl(symbol, value);
    host.activate();
    const std::size_t total = sc.input.size();
    StereoBuffer out{std::vector<float>(total), std::vector<float>(total)};
    std::size_t position = 0;
    std::size_t nextChange = 0;
    for (std::size_t call = 0; position < total; ++call) {
        while (nextChange < sc.changes.size() && sc.changes[nextChange].at <= position) {
            host.setControl(sc.changes[nextChange].symbol, sc.changes[nextChange].value);
            ++nextChange;
        }
        const std::size_t count = std::min(sc.callSizes[call % sc.callSizes.size()], total - position);
        host.runRaw(sc.input.data() + position, out.left.data() + position, out.right.data() + position, count);
        position += count;
    }
    return out;
}

// FNV-1a over the bit patterns of both channels, each sample's four bytes lowest first.
std::uint64_t hashOf(const StereoBuffer& out)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const std::vector<float>* channel : {&out.left, &out.right}) {
        for (float v : *channel) {
            std::uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            for (int b = 0; b < 4; ++b) {
                h ^= (bits >> (8 * b)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    }
    return h;
}

std::string hex(std::uint64_t h)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

std::map<std::string, std::string> storedHashes()
{
    std::map<std::string, std::string> stored;
    std::ifstream file(kGoldenFile);
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, hash;
        fields >> name >> hash;
        stored[name] = hash;
    }
    return stored;
}

const std::vector<Scenario>& allScenarios()
{
    static const std::vector<Scenario> built = scenarios();
    return built;
}

std::vector<std::size_t> scenarioIndices()
{
    std::vector<std::size_t> indices(allScenarios().size());
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;
    return indices;
}

std::string renderedHash(const Scenario& sc)
{
    EXPECT_FALSE(sc.input.empty()) << sc.name << ": no input (for the recording: bash scripts/install-deps.sh)";
    return hex(hashOf(render(sc)));
}

class GoldenRender : public ::testing::TestWithParam<std::size_t> {};

}  // namespace

TEST_P(GoldenRender, RendersTheStoredBits)
{
    const Scenario& sc = allScenarios()[GetParam()];
    const std::map<std::string, std::string> stored = storedHashes();
    const auto found = stored.find(sc.name);
    ASSERT_NE(found, stored.end()) << sc.name << " has no stored hash in " << kGoldenFile
                                   << " (VELMORA_UPDATE_GOLDENS=1 writes them)";
    EXPECT_EQ(renderedHash(sc), found->second) << sc.name << " no longer renders the stored bits";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, GoldenRender, ::testing::ValuesIn(scenarioIndices()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return allScenarios()[info.param].name;
                         });

// Rewrites the stored hashes from the present code; runs only when asked to.
TEST(GoldenRenders, RewriteWhenAsked)
{
    if (std::getenv("VELMORA_UPDATE_GOLDENS") == nullptr) GTEST_SKIP() << "set VELMORA_UPDATE_GOLDENS=1 to rewrite";
    std::ostringstream rewritten;
    rewritten << "# scenario, then the FNV-1a hash of its left and right output bits\n";
    for (const Scenario& sc : allScenarios()) rewritten << sc.name << ' ' << renderedHash(sc) << '\n';
    std::ofstream(kGoldenFile) << rewritten.str();
    std::printf("rewrote %s\n", kGoldenFile);
}
