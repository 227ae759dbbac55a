// The bundle declares the panel as hosts expect: an X11 UI of the plugin in velmora_ui.so,
// needing only the idle interface, and notified of every control port.

#include <gtest/gtest.h>

#include <lilv/lilv.h>

#include <dlfcn.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <set>
#include <string>

#include "plugin/PortFacts.h"

namespace {

struct World {
    World() : world(lilv_world_new()) { lilv_world_load_all(world); }
    ~World() { lilv_world_free(world); }
    LilvWorld* world;
};

TEST(PanelBundle, DeclaresTheX11PanelWithItsFeaturesAndNotifications)
{
    World w;
    LilvNode* pluginUri = lilv_new_uri(w.world, VELMORA_URI);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w.world), pluginUri);
    ASSERT_NE(plugin, nullptr);
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    ASSERT_EQ(lilv_uis_size(uis), 1u);
    const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
    const LilvNode* uiUri = lilv_ui_get_uri(ui);
    EXPECT_EQ(std::string(lilv_node_as_uri(uiUri)), std::string(VELMORA_URI) + "#panel");
    LilvNode* x11 = lilv_new_uri(w.world, LV2_UI__X11UI);
    EXPECT_TRUE(lilv_ui_is_a(ui, x11));
    char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
    const std::string binary = path;
    lilv_free(path);
    EXPECT_EQ(binary, std::string(VELMORA_BUNDLE_DIR) + "/velmora_ui.so");

    auto objects = [&](const char* predicate, const LilvNode* subject) {
        LilvNode* p = lilv_new_uri(w.world, predicate);
        LilvNodes* nodes = lilv_world_find_nodes(w.world, subject, p, nullptr);
        std::set<std::string> out;
        LILV_FOREACH (nodes, i, nodes) {
            const LilvNode* n = lilv_nodes_get(nodes, i);
            out.insert(lilv_node_is_uri(n) ? lilv_node_as_uri(n) : "");
        }
        lilv_nodes_free(nodes);
        lilv_node_free(p);
        return out;
    };
    EXPECT_EQ(objects(LV2_CORE__requiredFeature, uiUri), std::set<std::string>{LV2_UI__idleInterface});
    const auto optional = objects(LV2_CORE__optionalFeature, uiUri);
    EXPECT_TRUE(optional.count(LV2_UI__parent) && optional.count(LV2_UI__resize));
    const auto extensions = objects(LV2_CORE__extensionData, uiUri);
    EXPECT_TRUE(extensions.count(LV2_UI__idleInterface) && extensions.count(LV2_UI__showInterface) &&
                extensions.count(LV2_UI__resize));
    EXPECT_EQ(objects("http://lv2plug.in/ns/ext/options#supportedOption", uiUri),
              std::set<std::string>{LV2_UI__scaleFactor});

    // One notification per control port, by symbol.
    LilvNode* notification = lilv_new_uri(w.world, LV2_UI__portNotification);
    LilvNode* symbol = lilv_new_uri(w.world, LV2_CORE__symbol);
    LilvNode* ofPlugin = lilv_new_uri(w.world, LV2_UI__plugin);
    LilvNodes* notes = lilv_world_find_nodes(w.world, uiUri, notification, nullptr);
    std::set<std::string> symbols;
    LILV_FOREACH (nodes, i, notes) {
        const LilvNode* n = lilv_nodes_get(notes, i);
        LilvNode* s = lilv_world_get(w.world, n, symbol, nullptr);
        LilvNode* p = lilv_world_get(w.world, n, ofPlugin, nullptr);
        ASSERT_TRUE(s && p);
        EXPECT_TRUE(lilv_node_equals(p, pluginUri));
        symbols.insert(lilv_node_as_string(s));
        lilv_node_free(s);
        lilv_node_free(p);
    }
    lilv_nodes_free(notes);
    std::set<std::string> expected;
    for (const velmora::PortFacts& f : velmora::kPortFacts) expected.insert(f.symbol);
    EXPECT_EQ(symbols, expected);

    // The shared object hands out the descriptor of the declared URI, and only one.
    void* so = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(so, nullptr) << dlerror();
    auto descriptorOf = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(so, "lv2ui_descriptor"));
    ASSERT_NE(descriptorOf, nullptr);
    ASSERT_NE(descriptorOf(0), nullptr);
    EXPECT_STREQ(descriptorOf(0)->URI, lilv_node_as_uri(uiUri));
    EXPECT_EQ(descriptorOf(1), nullptr);
    EXPECT_NE(descriptorOf(0)->extension_data(LV2_UI__idleInterface), nullptr);
    EXPECT_NE(descriptorOf(0)->extension_data(LV2_UI__showInterface), nullptr);
    EXPECT_NE(descriptorOf(0)->extension_data(LV2_UI__resize), nullptr);
    EXPECT_NE(descriptorOf(0)->extension_data(LV2_OPTIONS__interface), nullptr);
    EXPECT_EQ(descriptorOf(0)->extension_data("urn:velmora:nothing"), nullptr);
    // Left loaded: the C++ runtime inside keeps a buffer for the process's life.

    lilv_node_free(ofPlugin);
    lilv_node_free(symbol);
    lilv_node_free(notification);
    lilv_node_free(x11);
    lilv_uis_free(uis);
    lilv_node_free(pluginUri);
}

}  // namespace
