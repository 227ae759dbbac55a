#pragma once
// What every host, tool and the panel may know of the ports: the layout (audio ports, then
// the 30 controls), and for each control its symbol, name, range, default, kind, unit and
// labels. Plain constant data with no instance state, so the panel and the tools read the
// very values the plugin clamps to. The bundle metadata declares the same; a test keeps
// the two in step.

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora {

constexpr std::uint32_t kInputPort = 0;
constexpr std::uint32_t kLeftOutputPort = 1;
constexpr std::uint32_t kRightOutputPort = 2;
constexpr std::uint32_t kAudioPortCount = 3;
constexpr std::uint32_t kFirstControlPort = kAudioPortCount;
constexpr std::size_t kControlPortCount = 30;

enum class PortKind : std::uint8_t {
    Toggle,       // 0 or 1
    Enumeration,  // whole numbers, each with a label
    Continuous,   // any value of the range
};

enum class PortUnit : std::uint8_t { None, Milliseconds, Decibels, Percent, BeatsPerMinute };

// Labels of an enumeration, label i for the value minimum + i.
struct PortLabels {
    const char* const* labels;
    std::size_t count;
};

struct PortFacts {
    std::uint32_t index;  // LV2 port number
    const char* symbol;
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    PortKind kind;
    PortUnit unit;
    PortLabels labels;  // empty unless kind is Enumeration
};

inline constexpr const char* kKeyLabels[] = {"C",  "C♯/D♭", "D",  "D♯/E♭", "E",  "F",
                                             "F♯/G♭", "G",  "G♯/A♭", "A",  "A♯/B♭", "B"};

inline constexpr const char* kScaleLabels[] = {
    "Major (Ionian)", "Natural minor (Aeolian)", "Harmonic minor", "Melodic minor", "Dorian",
    "Phrygian",       "Lydian",                  "Mixolydian",     "Locrian"};

// Port values 0 ... 14 are intervals of -7 ... +7 scale degrees. The sign tells the direction,
// so that the labels stay short enough for the narrow value fields of some generic panels.
inline constexpr const char* kIntervalLabels[] = {
    "−7 octave", "−6 seventh", "−5 sixth",  "−4 fifth",  "−3 fourth", "−2 third",   "−1 second", "0 unison",
    "+1 second", "+2 third",   "+3 fourth", "+4 fifth",  "+5 sixth",  "+6 seventh", "+7 octave"};

inline constexpr const char* kSyncLabels[] = {
    "Off",          "1/32 triplet", "1/32 note",   "1/16 triplet", "1/32 dotted", "1/16 note",
    "1/8 triplet",  "1/16 dotted",  "1/8 note",    "1/4 triplet",  "1/8 dotted",  "1/4 note",
    "1/2 triplet",  "1/4 dotted",   "1/2 note",    "1/1 triplet",  "1/2 dotted",  "1/1 note"};

namespace detail {
template <std::size_t N>
constexpr PortLabels labelsOf(const char* const (&labels)[N])
{
    return {labels, N};
}
constexpr PortLabels kNoLabels{nullptr, 0};
}  // namespace detail

// The highest tempo-sync setting: one per note-value label after "Off". The delay rule
// (DelayTime.h) takes its limit from here, so the port's range and the rule cannot part.
constexpr std::uint32_t kHighestSyncSetting = static_cast<std::uint32_t>(detail::labelsOf(kSyncLabels).count - 1);

// Index of the value interval + 7 on the interval ports.
constexpr std::int32_t kIntervalPortOffset = 7;

inline constexpr std::array<PortFacts, kControlPortCount> kPortFacts = {{
    {3, "key", "Key", 0.0f, 11.0f, 0.0f, PortKind::Enumeration, PortUnit::None, detail::labelsOf(kKeyLabels)},
    {4, "scale", "Scale", 0.0f, 8.0f, 0.0f, PortKind::Enumeration, PortUnit::None, detail::labelsOf(kScaleLabels)},
    {5, "interval1", "Voice 1 interval", 0.0f, 14.0f, 9.0f, PortKind::Enumeration, PortUnit::None, detail::labelsOf(kIntervalLabels)},
    {6, "interval2", "Voice 2 interval", 0.0f, 14.0f, 11.0f, PortKind::Enumeration, PortUnit::None, detail::labelsOf(kIntervalLabels)},
    {7, "interval3", "Voice 3 interval", 0.0f, 14.0f, 0.0f, PortKind::Enumeration, PortUnit::None, detail::labelsOf(kIntervalLabels)},
    {8, "interval4", "Voice 4 interval", 0.0f, 14.0f, 4.0f, PortKind::Enumeration, PortUnit::None, detail::labelsOf(kIntervalLabels)},
    {9, "on1", "Voice 1 on", 0.0f, 1.0f, 1.0f, PortKind::Toggle, PortUnit::None, detail::kNoLabels},
    {10, "delay1", "Voice 1 delay", 0.0f, 1000.0f, 0.0f, PortKind::Continuous, PortUnit::Milliseconds, detail::kNoLabels},
    {11, "sync1", "Voice 1 tempo sync", 0.0f, float(kHighestSyncSetting), 0.0f, PortKind::Enumeration, PortUnit::None, detail::labelsOf(kSyncLabels)},
    {12, "wet1", "Voice 1 level", -60.0f, 12.0f, -6.0f, PortKind::Continuous, PortUnit::Decibels, detail::kNoLabels},
    {13, "pan1", "Voice 1 pan", -100.0f, 100.0f, -60.0f, PortKind::Continuous, PortUnit::Percent, detail::kNoLabels},
    {14, "on2", "Voice 2 on", 0.0f, 1.0f, 1.0f, PortKind::Toggle, PortUnit::None, detail::kNoLabels},
    {15, "delay2", "Voice 2 delay", 0.0f, 1000.0f, 0.0f, PortKind::Continuous, PortUnit::Milliseconds, detail::kNoLabels},
    {16, "sync2", "Voice 2 tempo sync", 0.0f, float(kHighestSyncSetting), 0.0f, PortKind::Enumeration, PortUnit::None, detail::labelsOf(kSyncLabels)},
    {17, "wet2", "Voice 2 level", -60.0f, 12.0f, -6.0f, PortKind::Continuous, PortUnit::Decibels, detail::kNoLabels},
    {18, "pan2", "Voice 2 pan", -100.0f, 100.0f, -20.0f, PortKind::Continuous, PortUnit::Percent, detail::kNoLabels},
    {19, "on3", "Voice 3 on", 0.0f, 1.0f, 1.0f, PortKind::Toggle, PortUnit::None, detail::kNoLabels},
    {20, "delay3", "Voice 3 delay", 0.0f, 1000.0f, 0.0f, PortKind::Continuous, PortUnit::Milliseconds, detail::kNoLabels},
    {21, "sync3", "Voice 3 tempo sync", 0.0f, float(kHighestSyncSetting), 0.0f, PortKind::Enumeration, PortUnit::None, detail::labelsOf(kSyncLabels)},
    {22, "wet3", "Voice 3 level", -60.0f, 12.0f, -6.0f, PortKind::Continuous, PortUnit::Decibels, detail::kNoLabels},
    {23, "pan3", "Voice 3 pan", -100.0f, 100.0f, 20.0f, PortKind::Continuous, PortUnit::Percent, detail::kNoLabels},
    {24, "on4", "Voice 4 on", 0.0f, 1.0f, 0.0f, PortKind::Toggle, PortUnit::None, detail::kNoLabels},
    {25, "delay4", "Voice 4 delay", 0.0f, 1000.0f, 0.0f, PortKind::Continuous, PortUnit::Milliseconds, detail::kNoLabels},
    {26, "sync4", "Voice 4 tempo sync", 0.0f, float(kHighestSyncSetting), 0.0f, PortKind::Enumeration, PortUnit::None, detail::labelsOf(kSyncLabels)},
    {27, "wet4", "Voice 4 level", -60.0f, 12.0f, -6.0f, PortKind::Continuous, PortUnit::Decibels, detail::kNoLabels},
    {28, "pan4", "Voice 4 pan", -100.0f, 100.0f, 60.0f, PortKind::Continuous, PortUnit::Percent, detail::kNoLabels},
    {29, "just", "Just intonation", 0.0f, 1.0f, 0.0f, PortKind::Toggle, PortUnit::None, detail::kNoLabels},
    {30, "dry", "Dry level", -60.0f, 12.0f, 0.0f, PortKind::Continuous, PortUnit::Decibels, detail::kNoLabels},
    {31, "economy", "Economy mode", 0.0f, 1.0f, 0.0f, PortKind::Toggle, PortUnit::None, detail::kNoLabels},
    {32, "tempo", "Tempo", 40.0f, 300.0f, 120.0f, PortKind::Continuous, PortUnit::BeatsPerMinute, detail::kNoLabels},
}};

namespace detail {
constexpr bool sameSymbol(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}
}  // namespace detail

// Row of kPortFacts for a port symbol; nullptr for the audio ports and unknown symbols.
constexpr const PortFacts* portFactsOf(const char* symbol)
{
    for (const PortFacts& facts : kPortFacts) {
        if (detail::sameSymbol(facts.symbol, symbol)) return &facts;
    }
    return nullptr;
}

// Row of kPortFacts for an LV2 port number; nullptr for the audio ports and unknown numbers.
constexpr const PortFacts* portFactsAt(std::uint32_t index)
{
    if (index < kFirstControlPort || index >= kFirstControlPort + kControlPortCount) return nullptr;
    return &kPortFacts[index - kFirstControlPort];
}

}  // namespace velmora
