// The bundle declares the panel as hosts expect: an X11 UI of the plugin in velmora_ui.so,
// needing only the idle interface, and notified of every control port.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <set>
#include <string>

#include "hostkit/PluginWorld.h"
#include "plugin/PortFacts.h"

namespace {

using velmora::hostkit::NodePtr;
using velmora::hostkit::NodesPtr;

// Checks the panel from two sides: what the bundle's data declares, read through lilv, and what
// the shared object hands out once loaded. The URI and binary path found in the first half are
// used in the second, so a descriptor that disagrees with the data fails. No panel is
// instantiated; only the descriptor and its extension lookups are exercised.
TEST(PanelBundle, DeclaresTheX11PanelWithItsFeaturesAndNotifications)
{
    velmora::hostkit::PluginWorld world;
    world.loadInstalled();
    const LilvPlugin* plugin = world.find(VELMORA_URI);
    ASSERT_NE(plugin, nullptr);
    const std::vector<velmora::hostkit::UiInfo> uis = velmora::hostkit::describeUis(plugin);
    // Must stop the test on failure, because front() on an empty vector is undefined.
    ASSERT_EQ(uis.size(), 1u);
    const velmora::hostkit::UiInfo& ui = uis.front();
    EXPECT_EQ(ui.uri, std::string(VELMORA_URI) + "#panel");
    EXPECT_TRUE(ui.isA(LV2_UI__X11UI));
    const std::string& binary = ui.binaryPath;
    EXPECT_EQ(binary, std::string(VELMORA_BUNDLE_DIR) + "/velmora_ui.so");
    const NodePtr uiUri = velmora::hostkit::uriNode(world.get(), ui.uri.c_str());
    const NodePtr pluginUri = velmora::hostkit::uriNode(world.get(), VELMORA_URI);

    auto objects = [&](const char* predicate, const LilvNode* subject) {
        const NodesPtr nodes = world.objects(subject, predicate);
        std::set<std::string> out;
        LILV_FOREACH (nodes, i, nodes.get()) {
            const LilvNode* n = lilv_nodes_get(nodes.get(), i);
            // A node that is not a URI is recorded as an empty string, so it upsets the exact
            // comparisons below and does not vanish.
            out.insert(lilv_node_is_uri(n) ? lilv_node_as_uri(n) : "");
        }
        return out;
    };
    // Compared exactly, since a host that lacks any further required feature would have to refuse
    // the panel.
    EXPECT_EQ(objects(LV2_CORE__requiredFeature, uiUri.get()), std::set<std::string>{LV2_UI__idleInterface});
    const auto optional = objects(LV2_CORE__optionalFeature, uiUri.get());
    // Only membership is asked here: other optional features may be declared without failing the
    // test.
    EXPECT_TRUE(optional.count(LV2_UI__parent) && optional.count(LV2_UI__resize));
    const auto extensions = objects(LV2_CORE__extensionData, uiUri.get());
    EXPECT_TRUE(extensions.count(LV2_UI__idleInterface) && extensions.count(LV2_UI__showInterface) &&
                extensions.count(LV2_UI__resize));
    EXPECT_EQ(objects("http://lv2plug.in/ns/ext/options#supportedOption", uiUri.get()),
              std::set<std::string>{LV2_UI__scaleFactor});

    // One notification per control port, by symbol.
    const NodesPtr notes = world.objects(uiUri.get(), LV2_UI__portNotification);
    std::set<std::string> symbols;
    LILV_FOREACH (nodes, i, notes.get()) {
        const LilvNode* n = lilv_nodes_get(notes.get(), i);
        const NodePtr s = world.object(n, LV2_CORE__symbol);
        const NodePtr p = world.object(n, LV2_UI__plugin);
        // Both nodes are dereferenced below, so a notification without a symbol or plugin has to
        // end the test here.
        ASSERT_TRUE(s && p);
        EXPECT_TRUE(lilv_node_equals(p.get(), pluginUri.get()));
        symbols.insert(lilv_node_as_string(s.get()));
    }
    std::set<std::string> expected;
    for (const velmora::PortFacts& f : velmora::kPortFacts) expected.insert(f.symbol);
    // Fails both for a control port without a notification and for a notification that names an
    // unknown symbol.
    EXPECT_EQ(symbols, expected);

    // The shared object hands out the descriptor of the declared URI, and only one.
    void* so = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(so, nullptr) << dlerror();
    auto descriptorOf = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(so, "lv2ui_descriptor"));
    ASSERT_NE(descriptorOf, nullptr);
    ASSERT_NE(descriptorOf(0), nullptr);
    // ui.uri is a std::string, so this compares the text and not the pointers.
    EXPECT_EQ(descriptorOf(0)->URI, ui.uri);
    // Hosts count the index up from 0 until they get null, so the list must end here.
    EXPECT_EQ(descriptorOf(1), nullptr);
    EXPECT_NE(descriptorOf(0)->extension_data(LV2_UI__idleInterface), nullptr);
    EXPECT_NE(descriptorOf(0)->extension_data(LV2_UI__showInterface), nullptr);
    EXPECT_NE(descriptorOf(0)->extension_data(LV2_UI__resize), nullptr);
    EXPECT_NE(descriptorOf(0)->extension_data(LV2_OPTIONS__interface), nullptr);
    // An unknown URI must give null; this shows that the lookup tells URIs apart and does not
    // answer every request with a pointer.
    EXPECT_EQ(descriptorOf(0)->extension_data("urn:velmora:nothing"), nullptr);
    // Left loaded: the C++ runtime inside keeps a buffer for the process's life.
}

}  // namespace
