// The bundle metadata, read through lilv as a host reads it, against the port facts the
// plugin, the panel and the tools read, and the sync table, so that the two descriptions of
// the ports cannot drift apart.

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <sord/sord.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hostkit/LilvOwners.h"
#include "plugin/DelayTime.h"
#include "plugin/PortFacts.h"
#include "support/PluginHost.h"

namespace {

using velmora::kPortFacts;
using velmora::PortFacts;
using velmora::PortKind;
using velmora::PortUnit;
using velmora::hostkit::NodePtr;
using velmora::test::PluginHost;

constexpr const char* kLv2 = "http://lv2plug.in/ns/lv2core#";
constexpr const char* kUnits = "http://lv2plug.in/ns/extensions/units#";

// A URI node of the tests' world that frees itself.
NodePtr uri(const std::string& text) { return velmora::hostkit::uriNode(PluginHost::lilvWorld(), text.c_str()); }

const LilvPlugin* plugin() { return PluginHost::lilvPlugin(); }

const LilvPort* portAt(std::uint64_t index)
{
    return lilv_plugin_get_port_by_index(plugin(), static_cast<uint32_t>(index));
}

const LilvPort* portNamed(const char* symbol)
{
    LilvNode* node = lilv_new_string(PluginHost::lilvWorld(), symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin(), node);
    lilv_node_free(node);
    return port;
}

bool portIs(const LilvPort* port, const std::string& classUri)
{
    return lilv_port_is_a(plugin(), port, uri(classUri).get());
}

bool hasProperty(const LilvPort* port, const std::string& propertyUri)
{
    return lilv_port_has_property(plugin(), port, uri(propertyUri).get());
}

// The single value of `predicate` on `port` as a string, or "" when it has none.
std::string portValue(const LilvPort* port, const std::string& predicate)
{
    LilvNodes* values = lilv_port_get_value(plugin(), port, uri(predicate).get());
    std::string text;
    if (values != nullptr && lilv_nodes_size(values) == 1) text = lilv_node_as_string(lilv_nodes_get_first(values));
    lilv_nodes_free(values);
    return text;
}

struct Range {
    LilvNode* minimum = nullptr;
    LilvNode* maximum = nullptr;
    LilvNode* defaultValue = nullptr;
    explicit Range(const LilvPort* port) { lilv_port_get_range(plugin(), port, &defaultValue, &minimum, &maximum); }
    ~Range()
    {
        lilv_node_free(minimum);
        lilv_node_free(maximum);
        lilv_node_free(defaultValue);
    }
    Range(const Range&) = delete;
    Range& operator=(const Range&) = delete;
};

std::map<int, std::string> scalePoints(const LilvPort* port)
{
    std::map<int, std::string> points;
    LilvScalePoints* list = lilv_port_get_scale_points(plugin(), port);
    LILV_FOREACH (scale_points, it, list) {
        const LilvScalePoint* point = lilv_scale_points_get(list, it);
        const LilvNode* value = lilv_scale_point_get_value(point);
        EXPECT_TRUE(lilv_node_is_int(value)) << "scale point " << lilv_node_as_string(value) << " is not an integer";
        const int v = lilv_node_as_int(value);
        EXPECT_EQ(points.count(v), 0u) << "two scale points for " << v;
        points[v] = lilv_node_as_string(lilv_scale_point_get_label(point));
    }
    lilv_scale_points_free(list);
    return points;
}

bool toggled(const PortFacts& facts) { return facts.kind == PortKind::Toggle; }
bool enumerated(const PortFacts& facts) { return facts.kind == PortKind::Enumeration; }

// The LV2 unit of the port, "" for none.
std::string unitFor(const PortFacts& facts)
{
    switch (facts.unit) {
    case PortUnit::Milliseconds: return "ms";
    case PortUnit::Decibels: return "db";
    case PortUnit::Percent: return "pc";
    case PortUnit::BeatsPerMinute: return "bpm";
    case PortUnit::None: break;
    }
    return "";
}

TEST(Bundle, DescribesThePluginAsTheDescriptorDoes)
{
    EXPECT_STREQ(lilv_node_as_uri(lilv_plugin_get_uri(plugin())), VELMORA_URI);
    EXPECT_TRUE(lilv_world_ask(PluginHost::lilvWorld(), lilv_plugin_get_uri(plugin()),
                               uri("http://www.w3.org/1999/02/22-rdf-syntax-ns#type").get(),
                               uri(std::string(kLv2) + "PitchPlugin").get()));
    LilvNode* name = lilv_plugin_get_name(plugin());
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(lilv_node_as_string(name), "Velmora");
    lilv_node_free(name);
    LilvNode* maintainer = lilv_plugin_get_author_name(plugin());
    ASSERT_NE(maintainer, nullptr);
    EXPECT_STRNE(lilv_node_as_string(maintainer), "");
    lilv_node_free(maintainer);

    // The plugin asks nothing of the host and reports no latency.
    LilvNodes* required = lilv_plugin_get_required_features(plugin());
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
    EXPECT_FALSE(lilv_plugin_has_latency(plugin()));
    EXPECT_TRUE(lilv_plugin_has_feature(plugin(), uri(std::string(kLv2) + "hardRTCapable").get()));

    for (const char* predicate : {"minorVersion", "microVersion"}) {
        LilvNodes* version = lilv_plugin_get_value(plugin(), uri(std::string(kLv2) + predicate).get());
        ASSERT_EQ(lilv_nodes_size(version), 1u) << predicate;
        EXPECT_TRUE(lilv_node_is_int(lilv_nodes_get_first(version))) << predicate;
        lilv_nodes_free(version);
    }
}

TEST(Bundle, HasTheThreeAudioPortsAndThirtyControls)
{
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin()), velmora::kAudioPortCount + velmora::kControlPortCount);
    struct AudioPort {
        const char* symbol;
        const char* direction;
    };
    AudioPort audio[velmora::kAudioPortCount];
    audio[velmora::kInputPort] = {"in", "InputPort"};
    audio[velmora::kLeftOutputPort] = {"out_left", "OutputPort"};
    audio[velmora::kRightOutputPort] = {"out_right", "OutputPort"};
    for (std::uint64_t index = 0; index < velmora::kAudioPortCount; ++index) {
        SCOPED_TRACE(audio[index].symbol);
        const LilvPort* port = portAt(index);
        ASSERT_NE(port, nullptr);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin(), port)), audio[index].symbol);
        EXPECT_TRUE(portIs(port, std::string(kLv2) + "AudioPort"));
        EXPECT_FALSE(portIs(port, std::string(kLv2) + "ControlPort"));
        EXPECT_TRUE(portIs(port, std::string(kLv2) + audio[index].direction));
        EXPECT_FALSE(portIs(port, std::string(kLv2) + (index == velmora::kInputPort ? "OutputPort" : "InputPort")));
    }
    EXPECT_EQ(kPortFacts.front().index, velmora::kFirstControlPort);
    EXPECT_EQ(kPortFacts.back().index, velmora::kFirstControlPort + velmora::kControlPortCount - 1);
}

TEST(Bundle, ControlPortsMatchThePortTable)
{
    for (const PortFacts& row : kPortFacts) {
        SCOPED_TRACE(row.symbol);
        const LilvPort* port = portAt(row.index);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(lilv_port_get_index(plugin(), port), row.index);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin(), port)), row.symbol);
        LilvNode* name = lilv_port_get_name(plugin(), port);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(lilv_node_as_string(name), row.name);
        lilv_node_free(name);
        EXPECT_TRUE(portIs(port, std::string(kLv2) + "ControlPort"));
        EXPECT_TRUE(portIs(port, std::string(kLv2) + "InputPort"));
        EXPECT_FALSE(portIs(port, std::string(kLv2) + "OutputPort"));
        EXPECT_FALSE(portIs(port, std::string(kLv2) + "AudioPort"));

        const Range range(port);
        ASSERT_NE(range.minimum, nullptr);
        ASSERT_NE(range.maximum, nullptr);
        ASSERT_NE(range.defaultValue, nullptr);
        EXPECT_EQ(lilv_node_as_float(range.minimum), row.minimum);
        EXPECT_EQ(lilv_node_as_float(range.maximum), row.maximum);
        EXPECT_EQ(lilv_node_as_float(range.defaultValue), row.defaultValue);

        // Integer literals where the values are steps, decimal ones where they are continuous.
        const bool stepped = toggled(row) || enumerated(row);
        for (const LilvNode* node : {range.minimum, range.maximum, range.defaultValue}) {
            EXPECT_EQ(lilv_node_is_int(node), stepped) << lilv_node_as_string(node);
            EXPECT_EQ(lilv_node_is_float(node), !stepped) << lilv_node_as_string(node);
        }
    }
}

TEST(Bundle, PortPropertiesSuitTheirValues)
{
    for (const PortFacts& row : kPortFacts) {
        SCOPED_TRACE(row.symbol);
        const LilvPort* port = portAt(row.index);
        EXPECT_EQ(hasProperty(port, std::string(kLv2) + "toggled"), toggled(row));
        EXPECT_EQ(hasProperty(port, std::string(kLv2) + "integer"), enumerated(row));
        EXPECT_EQ(hasProperty(port, std::string(kLv2) + "enumeration"), enumerated(row));
        if (toggled(row)) {
            EXPECT_EQ(row.minimum, 0.0f);
            EXPECT_EQ(row.maximum, 1.0f);
        }
        const std::string unit = unitFor(row);
        EXPECT_EQ(portValue(port, std::string(kUnits) + "unit"), unit.empty() ? "" : std::string(kUnits) + unit);
    }
}

// Every step of an enumerated port has exactly one labelled scale point and no point lies
// outside the range.
TEST(Bundle, EnumeratedPortsLabelEveryStep)
{
    for (const PortFacts& row : kPortFacts) {
        if (!enumerated(row)) continue;
        SCOPED_TRACE(row.symbol);
        const auto points = scalePoints(portAt(row.index));
        std::set<std::string> labels;
        for (int v = static_cast<int>(row.minimum); v <= static_cast<int>(row.maximum); ++v) {
            ASSERT_EQ(points.count(v), 1u) << "no scale point for " << v;
            EXPECT_FALSE(points.at(v).empty());
            EXPECT_EQ(points.at(v), row.labels.labels[v - static_cast<int>(row.minimum)]) << v;
            labels.insert(points.at(v));
        }
        EXPECT_EQ(points.size(), static_cast<std::size_t>(row.maximum - row.minimum + 1));
        EXPECT_EQ(labels.size(), points.size()) << "labels repeat";
    }
}

// The scale points of each enumerated port as the store behind lilv lists them: the objects of
// the port's lv2:scalePoint statements in index order, read from the bundle's file the way lilv
// loads it.
std::map<std::string, std::vector<int>> scalePointsInStoreOrder()
{
    SordWorld* world = sord_world_new();
    SordModel* model = sord_new(world, SORD_SPO | SORD_OPS, false);
    SerdEnv* env = serd_env_new(nullptr);
    SerdReader* reader = sord_new_reader(model, env, SERD_TURTLE, nullptr);
    const std::string file = std::string(VELMORA_BUNDLE_DIR) + "/velmora.ttl";
    // lilv puts a prefix of its own before the names of a file's blank nodes.
    serd_reader_add_blank_prefix(reader, reinterpret_cast<const uint8_t*>("f7"));
    EXPECT_EQ(serd_reader_read_file(reader, reinterpret_cast<const uint8_t*>(file.c_str())), SERD_SUCCESS) << file;
    auto uri = [world](const std::string& text) {
        return sord_new_uri(world, reinterpret_cast<const uint8_t*>(text.c_str()));
    };
    SordNode* scalePoint = uri(std::string(kLv2) + "scalePoint");
    SordNode* symbol = uri(std::string(kLv2) + "symbol");
    SordNode* value = uri("http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
    std::map<std::string, std::vector<int>> points;
    SordIter* it = sord_search(model, nullptr, scalePoint, nullptr, nullptr);
    for (; !sord_iter_end(it); sord_iter_next(it)) {
        SordNode* portSymbol = sord_get(model, sord_iter_get_node(it, SORD_SUBJECT), symbol, nullptr, nullptr);
        SordNode* pointValue = sord_get(model, sord_iter_get_node(it, SORD_OBJECT), value, nullptr, nullptr);
        if (portSymbol != nullptr && pointValue != nullptr)
            points[reinterpret_cast<const char*>(sord_node_get_string(portSymbol))].push_back(
                std::atoi(reinterpret_cast<const char*>(sord_node_get_string(pointValue))));
        sord_node_free(world, portSymbol);
        sord_node_free(world, pointValue);
    }
    sord_iter_free(it);
    for (SordNode* node : {scalePoint, symbol, value}) sord_node_free(world, node);
    serd_reader_free(reader);
    serd_env_free(env);
    sord_free(model);
    sord_world_free(world);
    return points;
}

std::vector<int> valuesFrom(int minimum, int maximum)
{
    std::vector<int> values;
    for (int v = minimum; v <= maximum; ++v) values.push_back(v);
    return values;
}

// lilv hands a host a port's scale points sorted by the address of each point in memory. Where
// the heap gives out increasing addresses, that is the order of the store, which sorts a port's
// points by the names of their nodes; some hosts (Audacity) list a menu's entries in lilv's
// order and find the entry in effect by assuming value order. The nodes' names make the store's
// order the value order on every port.
TEST(Bundle, StoreListsEveryPortsScalePointsInValueOrder)
{
    const auto points = scalePointsInStoreOrder();
    for (const PortFacts& facts : kPortFacts) {
        if (!enumerated(facts)) continue;
        EXPECT_EQ(points.count(facts.symbol), 1u) << facts.symbol;
        if (points.count(facts.symbol) == 0) continue;
        EXPECT_EQ(points.at(facts.symbol), valuesFrom(static_cast<int>(facts.minimum), static_cast<int>(facts.maximum)))
            << facts.symbol;
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_OWN_ALLOCATOR 1
#endif
#endif

// The same order through lilv, on a heap that hands out increasing addresses: first every
// free block of the small sizes lilv allocates is taken out of the allocator's free lists,
// then every list is kept until the end, so that no point lands in memory freed before. (Where
// memory is reused, as in a host, lilv's order follows the free lists, whatever the bundle.)
TEST(Bundle, LilvReturnsScalePointsInValueOrderOnAFreshHeap)
{
#ifdef VELMORA_OWN_ALLOCATOR
    GTEST_SKIP() << "the sanitizer's allocator does not hand out increasing addresses";
#else
    std::vector<const LilvPort*> ports;  // the world is loaded before the heap is drained
    for (const PortFacts& facts : kPortFacts) ports.push_back(enumerated(facts) ? portAt(facts.index) : nullptr);
    std::vector<void*> drained;
    for (std::size_t size = 8; size <= 120; size += 16)
        for (int i = 0; i < 20000; ++i) drained.push_back(std::malloc(size));
    std::vector<std::pair<const PortFacts*, std::vector<int>>> orders;
    std::vector<LilvScalePoints*> kept;
    for (std::size_t row = 0; row < kPortFacts.size(); ++row) {
        if (ports[row] == nullptr) continue;
        kept.push_back(lilv_port_get_scale_points(plugin(), ports[row]));
        std::vector<int> values;
        LILV_FOREACH (scale_points, it, kept.back())
            values.push_back(lilv_node_as_int(lilv_scale_point_get_value(lilv_scale_points_get(kept.back(), it))));
        orders.emplace_back(&kPortFacts[row], values);
    }
    for (LilvScalePoints* list : kept) lilv_scale_points_free(list);
    for (void* block : drained) std::free(block);
    for (const auto& [facts, values] : orders)
        EXPECT_EQ(values, valuesFrom(static_cast<int>(facts->minimum), static_cast<int>(facts->maximum))) << facts->symbol;
#endif
}

std::map<int, std::string> pointsOf(const char* symbol)
{
    for (const PortFacts& row : kPortFacts) {
        if (std::strcmp(row.symbol, symbol) == 0) return scalePoints(portAt(row.index));
    }
    ADD_FAILURE() << "no port " << symbol;
    return {};
}

// A sync division's label as the menus show it: "1/8 T" becomes "1/8 triplet", "1/8 D" "1/8
// dotted" and "1/8" "1/8 note", so that no label is another one with more words after it.
std::string spelledOut(const std::string& division)
{
    const std::size_t space = division.find(' ');
    if (space == std::string::npos) return division + " note";
    const std::string kind = division.substr(space + 1);
    return division.substr(0, space) + (kind == "T" ? " triplet" : kind == "D" ? " dotted" : " " + kind);
}

// A label of `labels` that is another label followed by a space and more, or "" if none is.
// Some hosts compare labels in a way that takes such a pair for one entry and drop one of them.
std::string labelExtendingAnother(const std::map<int, std::string>& labels)
{
    for (const auto& [value, label] : labels) {
        for (const auto& [otherValue, other] : labels) {
            if (value != otherValue && label.size() > other.size() && label.compare(0, other.size(), other) == 0 &&
                label[other.size()] == ' ')
                return "\"" + label + "\" extends \"" + other + "\"";
        }
    }
    return "";
}

TEST(Bundle, NoLabelIsAnotherWithMoreWords)
{
    // The rule itself, on the labels that once went missing and on a pair that is fine.
    EXPECT_NE(labelExtendingAnother({{1, "1/8 T"}, {2, "1/8"}}), "");
    EXPECT_EQ(labelExtendingAnother({{5, "F"}, {6, "F\u266f/G\u266d"}, {7, "1/8 note"}, {8, "1/8 triplet"}}), "");

    // Every port with scale points, whether or not it is an enumeration.
    for (uint32_t index = 0; index < lilv_plugin_get_num_ports(plugin()); ++index)
        EXPECT_EQ(labelExtendingAnother(scalePoints(portAt(index))), "") << "port " << index;
}

// The labels name what the setters and the harmony make of each value.
TEST(Bundle, ScalePointLabelsNameWhatTheValuesDo)
{
    const auto key = pointsOf("key");
    EXPECT_EQ(key.at(0), "C");
    EXPECT_EQ(key.at(1).rfind("C\u266f", 0), 0u) << key.at(1);
    EXPECT_EQ(key.at(9), "A");
    EXPECT_EQ(key.at(11), "B");

    const char* modes[] = {"Major", "Natural minor", "Harmonic minor", "Melodic minor", "Dorian",
                           "Phrygian", "Lydian", "Mixolydian", "Locrian"};
    const auto scale = pointsOf("scale");
    for (int v = 0; v < 9; ++v) EXPECT_EQ(scale.at(v).rfind(modes[v], 0), 0u) << scale.at(v);

    for (const char* symbol : {"sync1", "sync2", "sync3", "sync4"}) {
        SCOPED_TRACE(symbol);
        const auto sync = pointsOf(symbol);
        EXPECT_EQ(sync.at(0), "Off");
        for (int v = 1; v <= 17; ++v) EXPECT_EQ(sync.at(v), spelledOut(velmora::kSyncDivisions[v - 1].label)) << v;
    }

    // Interval labels start with the signed number of scale steps, port value minus 7, and a
    // space; the sign is the direction.
    for (const char* symbol : {"interval1", "interval2", "interval3", "interval4"}) {
        SCOPED_TRACE(symbol);
        const auto interval = pointsOf(symbol);
        for (int v = 0; v <= 14; ++v) {
            const int steps = v - 7;
            const std::string number = steps > 0 ? "+" + std::to_string(steps)
                                       : steps < 0 ? "\u2212" + std::to_string(-steps)
                                                   : "0";
            EXPECT_EQ(interval.at(v).rfind(number + " ", 0), 0u) << interval.at(v);
        }
        EXPECT_EQ(interval.at(0), "\u22127 octave");
        EXPECT_EQ(interval.at(7), "0 unison");
        EXPECT_EQ(interval.at(9), "+2 third");
        EXPECT_EQ(interval.at(11), "+4 fifth");
        EXPECT_EQ(interval.at(14), "+7 octave");
        const std::string comment = portValue(portNamed(symbol), "http://www.w3.org/2000/01/rdf-schema#comment");
        EXPECT_NE(comment.find("+2 a third above"), std::string::npos) << comment;
    }
}

// Names, comments and groups are what a generic host panel shows.
TEST(Bundle, EveryPortIsNamedCommentedAndGrouped)
{
    const NodePtr comment = uri("http://www.w3.org/2000/01/rdf-schema#comment");
    const NodePtr label = uri("http://www.w3.org/2000/01/rdf-schema#label");
    const NodePtr symbolPredicate = uri(std::string(kLv2) + "symbol");
    const NodePtr namePredicate = uri(std::string(kLv2) + "name");
    std::set<std::string> names;
    for (uint32_t index = 0; index < lilv_plugin_get_num_ports(plugin()); ++index) {
        const LilvPort* port = portAt(index);
        const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin(), port));
        SCOPED_TRACE(symbol);
        LilvNode* name = lilv_port_get_name(plugin(), port);
        ASSERT_NE(name, nullptr);
        EXPECT_TRUE(names.insert(lilv_node_as_string(name)).second) << "name repeats";
        lilv_node_free(name);
        EXPECT_FALSE(portValue(port, lilv_node_as_uri(comment.get())).empty()) << "no comment";

        // Each voice's six controls sit in that voice's group.
        const std::string group = portValue(port, "http://lv2plug.in/ns/ext/port-groups#group");
        ASSERT_FALSE(group.empty()) << "no group";
        const NodePtr groupUri = uri(group);
        LilvNode* groupSymbol = lilv_world_get(PluginHost::lilvWorld(), groupUri.get(), symbolPredicate.get(), nullptr);
        LilvNode* groupLabel = lilv_world_get(PluginHost::lilvWorld(), groupUri.get(), label.get(), nullptr);
        LilvNode* groupName = lilv_world_get(PluginHost::lilvWorld(), groupUri.get(), namePredicate.get(), nullptr);
        ASSERT_NE(groupSymbol, nullptr);
        ASSERT_NE(groupLabel, nullptr);
        // Some hosts head a group with its rdfs:label, others with its lv2:name.
        ASSERT_NE(groupName, nullptr) << group;
        EXPECT_STREQ(lilv_node_as_string(groupName), lilv_node_as_string(groupLabel));
        const char digit = symbol.back();
        if (index >= 3 && digit >= '1' && digit <= '4') {
            EXPECT_EQ(std::string(lilv_node_as_string(groupSymbol)), std::string("voice") + digit);
            LilvNode* portName = lilv_port_get_name(plugin(), port);
            EXPECT_EQ(std::string(lilv_node_as_string(portName)).rfind(std::string("Voice ") + digit + " ", 0), 0u);
            lilv_node_free(portName);
        }
        lilv_node_free(groupSymbol);
        lilv_node_free(groupLabel);
        lilv_node_free(groupName);
    }
}

// Hosts that order the control groups by URI show them as the panel reads: the harmony, the
// four voices, then the global controls.
TEST(Bundle, ControlGroupsSortInPanelOrder)
{
    const NodePtr symbolPredicate = uri(std::string(kLv2) + "symbol");
    std::set<std::string> groupUris;
    for (const PortFacts& row : kPortFacts)
        groupUris.insert(portValue(portAt(row.index), "http://lv2plug.in/ns/ext/port-groups#group"));
    std::vector<std::string> symbolsInUriOrder;
    for (const std::string& group : groupUris) {
        LilvNode* symbol = lilv_world_get(PluginHost::lilvWorld(), uri(group).get(), symbolPredicate.get(), nullptr);
        ASSERT_NE(symbol, nullptr) << group;
        symbolsInUriOrder.push_back(lilv_node_as_string(symbol));
        lilv_node_free(symbol);
    }
    const std::vector<std::string> panelOrder = {"harmony", "voice1", "voice2", "voice3", "voice4", "global"};
    EXPECT_EQ(symbolsInUriOrder, panelOrder);
}

// The tempo is the one control a host can drive from its own transport; no other control
// claims a designation.
TEST(Bundle, TempoFollowsTheHostTempo)
{
    for (const PortFacts& row : kPortFacts) {
        const bool tempo = std::strcmp(row.symbol, "tempo") == 0;
        EXPECT_EQ(portValue(portAt(row.index), std::string(kLv2) + "designation"),
                  tempo ? "http://lv2plug.in/ns/ext/time#beatsPerMinute" : "")
            << row.symbol;
    }
}

}  // namespace
