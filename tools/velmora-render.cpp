// velmora-render: renders a sound file through Velmora, loaded through lilv as any LV2 host
// loads it. A plain offline host: it allocates freely and runs on the main thread only.
//
//   velmora-render IN OUT [--set SYMBOL=VALUE]... [--preset NAME] [--automation FILE]
//                  [--block N] [--bundle PATH]

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Printed to standard output by --help, which exits with 0; mistakes on the command line point the
// user here instead of repeating it. The default and the meaning of each option are spelled out by
// hand, so a change to Options or parseArguments has to be made here too.
const char* const kUsage =
    "usage: velmora-render IN OUT [--set SYMBOL=VALUE]... [--preset NAME] [--automation FILE]\n"
    "                      [--block N] [--bundle PATH]\n"
    "  --set SYMBOL=VALUE  set a control port before the render (after any preset)\n"
    "  --preset NAME       load a preset by its label (any case) or its URI\n"
    "  --automation FILE   timed changes, one 'TIME SYMBOL VALUE' a line; TIME is a sample\n"
    "                      index (48000) or seconds (1.5s); '#' starts a comment\n"
    "  --block N           largest number of samples per run call (default 512)\n"
    "  --bundle PATH       load the plugin from this bundle directory\n";

// Ends the process through std::exit, so callers need no error path after it, and portOf can end
// on it without a return. Objects local to the callers are not destroyed on this way out.
[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "velmora-render: %s\n", message.c_str());
    std::exit(1);
}

// A mistake on the command line: exit status 2 rather than 1.
[[noreturn]] void usageError(const std::string& message)
{
    std::fprintf(stderr, "velmora-render: %s (see velmora-render --help)\n", message.c_str());
    std::exit(2);
}

// An empty preset, automation or bundle means the option was not given; main and findPlugin test
// for that rather than keeping separate flags.
struct Options {
    std::string input;
    std::string output;
    std::vector<std::string> settings;  // "SYMBOL=VALUE", applied in order
    std::string preset;
    std::string automation;
    std::string bundle;
    unsigned long block = 512;
};

// Nothing in the struct records the channel count: readMono yields one float per frame, render
// yields two, and each user has to know which kind it holds.
struct Audio {
    std::vector<float> samples;  // mono, or interleaved left/right
    int sampleRate = 0;
};

// One control change at an exact sample position of the render.
struct ControlChange {
    unsigned long long frame;
    // Index into Controls::values, already checked by portOf to be a control input.
    unsigned port;
    float value;
};

// The plugin's control inputs as the bundle metadata describes them.
struct Controls {
    // The plugin reads these elements through pointers that render hands it, so the vector must
    // not be resized or moved while an instance exists.
    std::vector<float> values;  // one per port, indexed by port number
    std::vector<std::string> symbols;
    // lilv gives NaN for a limit the bundle does not state. Comparisons with NaN are false, so
    // valueFor then accepts any number on that side.
    std::vector<float> minimum, maximum;
    std::vector<bool> isControlInput;
};

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which bytes of UTF-8 text can be where char is signed.
std::string lowercase(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

unsigned long parseBlock(const std::string& text)
{
    char* end = nullptr;
    // strtoul takes a minus sign and wraps the result round, hence the explicit test for '-'. On
    // overflow it returns the largest unsigned long, which the upper limit rejects without a look
    // at errno. "64k" fails because parsing stops at the 'k'. The limit also lets runInBlocks pass
    // its lengths as 32-bit counts.
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value == 0 || value > (1ul << 24) || text[0] == '-')
        usageError("--block needs a whole number of samples from 1 to 16777216, not '" + text + "'");
    return value;
}

Options parseArguments(int argc, char** argv)
{
    Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Captures i by reference, so that taking a value also moves the loop past it. The next
        // argument is taken as it stands, even if it begins with a dash, which lets a value be
        // something like "-6".
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--set") {
            // Settings accumulate, whereas for the other options that take a value the last one
            // given wins.
            options.settings.push_back(value());
        } else if (arg == "--preset") {
            options.preset = value();
        } else if (arg == "--automation") {
            options.automation = value();
        } else if (arg == "--block") {
            options.block = parseBlock(value());
        } else if (arg == "--bundle") {
            options.bundle = value();
        } else if (arg.size() > 1 && arg[0] == '-') {
            usageError("unknown option " + arg);
        } else {
            // A lone "-" also lands here, as an ordinary file name. Options may stand before,
            // between or after the two files.
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) usageError("needs an input and an output file");
    options.input = positional[0];
    options.output = positional[1];
    return options;
}

// Refuses an output that is the input under another name (same path, link or hard link).
void checkOutputIsNotInput(const std::string& input, const std::string& output)
{
    struct stat in {}, out {};
    if (stat(input.c_str(), &in) != 0) fail("cannot read input " + input + ": " + std::strerror(errno));
    // The device and inode numbers identify the file itself, and stat follows symbolic links, so
    // differently spelled paths still match. An output that does not exist yet makes stat fail and
    // passes. This has to happen before writeStereo, since opening a file for writing empties it.
    if (stat(output.c_str(), &out) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        fail("output " + output + " is the input file; refusing to overwrite it");
}

Audio readMono(const std::string& path)
{
    // libsndfile expects the format field to be zero when it opens a file for reading, so the
    // braces matter.
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // There is no handle to ask after a failed open; a null one makes libsndfile report the error
    // of the last sf_open.
    if (file == nullptr) fail("cannot read input " + path + ": " + sf_strerror(nullptr));
    std::vector<float> frames(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    if (got != info.frames) fail("cannot read input " + path + ": the file ends early");

    Audio audio;
    audio.sampleRate = info.samplerate;
    if (info.channels == 1) {
        // Mono samples are passed on untouched, with no arithmetic that could round them.
        audio.samples = std::move(frames);
        return audio;
    }
    std::fprintf(stderr, "velmora-render: mixing the %d channels of %s to mono\n", info.channels,
                 path.c_str());
    audio.samples.resize(static_cast<size_t>(info.frames));
    for (size_t f = 0; f < audio.samples.size(); ++f) {
        float sum = 0.0f;
        // Samples are interleaved, so in a stereo file frame 3, channel 1 is at 3 * 2 + 1 = 7.
        // Dividing the sum by the channel count keeps the mix no louder than the loudest channel:
        // 0.5 and 0.3 become 0.4.
        for (int c = 0; c < info.channels; ++c) sum += frames[f * info.channels + c];
        audio.samples[f] = sum / static_cast<float>(info.channels);
    }
    return audio;
}

// Float WAV unless the output's extension asks for another container.
int outputFormat(const std::string& path)
{
    // A name without a dot gives an empty extension and so WAV. A dot in a directory name does no
    // harm: "takes.flac/out" yields "flac/out", which matches nothing below.
    const size_t dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : lowercase(path.substr(dot + 1));
    // FLAC holds integers only, so samples are rounded to 24 bits, and Vorbis is lossy. The
    // remaining containers keep the floats exactly, which a bit-for-bit comparison of renders
    // needs.
    if (ext == "flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    if (ext == "ogg") return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    if (ext == "aif" || ext == "aiff") return SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
    if (ext == "caf") return SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    if (ext == "w64") return SF_FORMAT_W64 | SF_FORMAT_FLOAT;
    return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
}

void writeStereo(const std::string& path, const Audio& stereo)
{
    SF_INFO info {};
    info.samplerate = stereo.sampleRate;
    info.channels = 2;
    info.format = outputFormat(path);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) fail("cannot write output " + path + ": " + sf_strerror(nullptr));
    // Matters for the integer format: a sample beyond full scale is held at the limit rather than
    // wrapping round to the opposite sign.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const sf_count_t frames = static_cast<sf_count_t>(stereo.samples.size() / 2);
    const sf_count_t written = sf_writef_float(file, stereo.samples.data(), frames);
    // The file is closed first and whatever the write returned, so that an error which shows only
    // when the last data is flushed is caught as well as a short write.
    if (sf_close(file) != 0 || written != frames) fail("cannot write output " + path);
}

// A minimal URID map, which lilv needs to decode the port values of a preset.
LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri)
{
    // The handle is the vector that main owns, and a URID is an index into it plus one, because
    // LV2 reserves 0 for "no URID". The first URI mapped gets 1, the next new one 2, and asking
    // for the first again gives 1. Entries must never be removed or reordered, or numbers already
    // handed out would change meaning.
    auto& uris = *static_cast<std::vector<std::string>*>(handle);
    for (size_t i = 0; i < uris.size(); ++i)
        if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
}

// Only checks that a manifest can be read, not what it describes; a bundle without the wanted
// plugin is reported later, by findPlugin.
bool isBundle(const std::string& directory)
{
    return access((directory + "/manifest.ttl").c_str(), R_OK) == 0;
}

// Loads the bundle given, else the build tree's, else every installed one; fails naming where
// it looked when the plugin is not there.
const LilvPlugin* findPlugin(LilvWorld* world, const std::string& bundleOption)
{
    std::string where;
    std::string bundle = bundleOption;
    // Only a missing --bundle falls back to the build tree. A path that was given but is not a
    // bundle fails below, so that the render never silently uses another copy of the plugin.
    if (bundle.empty() && isBundle(VELMORA_BUILD_BUNDLE)) bundle = VELMORA_BUILD_BUNDLE;
    if (!bundle.empty()) {
        if (!isBundle(bundle))
            fail("plugin " VELMORA_URI " not found: " + bundle + " is not an LV2 bundle (no manifest.ttl)");
        // With a null buffer realpath allocates the result with malloc, hence the std::free. The
        // manifest was just found in this directory, so the path resolves.
        char* absolute = realpath(bundle.c_str(), nullptr);
        const std::string directory = std::string(absolute) + "/";  // lilv wants a directory URI
        std::free(absolute);
        LilvNode* uri = lilv_new_file_uri(world, nullptr, directory.c_str());
        lilv_world_load_bundle(world, uri);
        lilv_node_free(uri);
        where = "the bundle " + bundle;
    } else {
        lilv_world_load_all(world);
        // Read only for the error message; lilv consults LV2_PATH by itself when it loads
        // everything.
        const char* lv2Path = std::getenv("LV2_PATH");
        where = lv2Path ? "LV2_PATH=" + std::string(lv2Path)
                        : "the default LV2 path (~/.lv2, /usr/local/lib/lv2, /usr/lib/lv2 and the "
                          "multiarch lib/lv2 directory); set LV2_PATH or use --bundle";
    }
    LilvNode* uri = lilv_new_uri(world, VELMORA_URI);
    // The plugin belongs to the world, so callers must not free it and must keep the world alive
    // for as long as they use it.
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    if (plugin == nullptr) fail("plugin " VELMORA_URI " not found; looked in " + where);
    return plugin;
}

// Builds the starting state of the render: every value is the port's default, and applyPreset,
// applySetting and the automation later overwrite single entries.
Controls describeControls(LilvWorld* world, const LilvPlugin* plugin)
{
    const uint32_t count = lilv_plugin_get_num_ports(plugin);
    Controls controls;
    // lilv writes one float per port through the raw pointers below, so the three arrays need
    // their full size first.
    controls.values.assign(count, 0.0f);
    controls.minimum.assign(count, 0.0f);
    controls.maximum.assign(count, 0.0f);
    controls.symbols.resize(count);
    controls.isControlInput.assign(count, false);
    lilv_plugin_get_port_ranges_float(plugin, controls.minimum.data(), controls.maximum.data(),
                                      controls.values.data());
    LilvNode* controlClass = lilv_new_uri(world, LILV_URI_CONTROL_PORT);
    LilvNode* inputClass = lilv_new_uri(world, LILV_URI_INPUT_PORT);
    for (uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        controls.symbols[i] = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        controls.isControlInput[i] = lilv_port_is_a(plugin, port, controlClass) &&
                                     lilv_port_is_a(plugin, port, inputClass);
        // Ports without a default, audio ports among them, come back as NaN. Zero replaces it so
        // that the plugin is not started with a NaN on a control.
        if (std::isnan(controls.values[i])) controls.values[i] = 0.0f;
    }
    lilv_node_free(controlClass);
    lilv_node_free(inputClass);
    return controls;
}

// Matches the symbol exactly, case included, and among control inputs only, so the name of an
// audio port or a control output counts as unknown. The list of valid symbols is gathered during
// the search, so it is complete whenever the search fails.
unsigned portOf(const Controls& controls, const std::string& symbol)
{
    std::string valid;
    for (unsigned i = 0; i < controls.symbols.size(); ++i) {
        if (!controls.isControlInput[i]) continue;
        if (controls.symbols[i] == symbol) return i;
        valid += (valid.empty() ? "" : " ") + controls.symbols[i];
    }
    fail("unknown control symbol '" + symbol + "'; valid symbols: " + valid);
}

float valueFor(const Controls& controls, unsigned port, const std::string& text)
{
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    const std::string& symbol = controls.symbols[port];
    // "nan" parses as a number and would pass the range test below, since comparisons with NaN are
    // false, so it is refused here. "3dB" is refused because parsing stops at the 'd'.
    if (text.empty() || *end != '\0' || std::isnan(value))
        fail("value '" + text + "' for " + symbol + " is not a number");
    // Both limits are allowed values: with a range of 0 to 1, "1" passes and "1.5" fails.
    if (value < controls.minimum[port] || value > controls.maximum[port]) {
        std::ostringstream range;
        range << "value " << text << " for " << symbol << " is out of range; its range is "
              << controls.minimum[port] << " to " << controls.maximum[port];
        fail(range.str());
    }
    return value;
}

void applySetting(Controls& controls, const std::string& setting)
{
    // Splits at the first '='. "a=0.5" gives symbol "a" and text "0.5"; "a=" gives an empty text,
    // which valueFor refuses. A missing '=' exits with 2, an unknown symbol or bad value with 1.
    const size_t equals = setting.find('=');
    if (equals == std::string::npos) usageError("--set needs SYMBOL=VALUE, not '" + setting + "'");
    const unsigned port = portOf(controls, setting.substr(0, equals));
    controls.values[port] = valueFor(controls, port, setting.substr(equals + 1));
}

// lilv passes its callback a single pointer, so this bundles the two things setPresetValue needs.
// Both are borrowed and need to last only until lilv_state_emit_port_values returns.
struct PresetTarget {
    Controls* controls;
    LV2_URID_Map* map;
};

// Called by lilv for the port values of a preset. The type is a URID, meaningful only in the map
// the state was loaded with, so the comparisons go through that same map. The size is checked too
// before the bytes are read as a number. A symbol that is not a control input ends the program in
// portOf.
void setPresetValue(const char* symbol, void* data, const void* value, uint32_t size, uint32_t type)
{
    auto& target = *static_cast<PresetTarget*>(data);
    LV2_URID_Map& map = *target.map;
    float number = 0.0f;
    if (type == map.map(map.handle, LV2_ATOM__Float) && size == sizeof(float)) {
        number = *static_cast<const float*>(value);
    } else if (type == map.map(map.handle, LV2_ATOM__Double) && size == sizeof(double)) {
        number = static_cast<float>(*static_cast<const double*>(value));
    } else if ((type == map.map(map.handle, LV2_ATOM__Int) ||
                type == map.map(map.handle, LV2_ATOM__Bool)) && size == sizeof(int32_t)) {
        // An LV2 Bool is stored as a 32-bit integer like an Int, so both are read here and true
        // becomes 1.0.
        number = static_cast<float>(*static_cast<const int32_t*>(value));
    } else if (type == map.map(map.handle, LV2_ATOM__Long) && size == sizeof(int64_t)) {
        number = static_cast<float>(*static_cast<const int64_t*>(value));
    } else {
        fail(std::string("preset value for ") + symbol + " has a type this host cannot read");
    }
    target.controls->values[portOf(*target.controls, symbol)] = number;
}

// Finds the preset by label (any case) or URI, and copies its port values into `controls`.
void applyPreset(LilvWorld* world, const LilvPlugin* plugin, LV2_URID_Map* map,
                 const std::string& name, Controls& controls)
{
    LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
    LilvNode* labelPredicate = lilv_new_uri(world, LILV_NS_RDFS "label");
    LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
    const LilvNode* chosen = nullptr;
    std::string known;
    LILV_FOREACH (nodes, i, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, i);
        // A preset's label and values usually sit in a file of their own that the manifest only
        // refers to. Without this load the label lookup, and later the state, would find nothing.
        lilv_world_load_resource(world, preset);
        LilvNode* label = lilv_world_get(world, preset, labelPredicate, nullptr);
        const std::string labelText = label ? lilv_node_as_string(label) : "";
        lilv_node_free(label);
        known += (known.empty() ? "'" : ", '") + labelText + "'";
        // The first match wins if two presets share a label. The loop still runs to the end,
        // because the error message needs every label. The URI, unlike the label, must match
        // exactly.
        if (chosen == nullptr && (lowercase(labelText) == lowercase(name) ||
                                  name == lilv_node_as_uri(preset)))
            chosen = preset;
    }
    if (chosen == nullptr)
        fail("unknown preset '" + name + "'; " +
             (known.empty() ? "the plugin has no presets" : "presets: " + known));
    LilvState* state = lilv_state_new_from_world(world, map, chosen);
    if (state == nullptr) fail("preset '" + name + "' cannot be loaded");
    PresetTarget target {&controls, map};
    // Ports the preset does not mention keep the value they had, which is the default at this
    // point.
    lilv_state_emit_port_values(state, setPresetValue, &target);
    lilv_state_free(state);
    // The chosen node is owned by this collection, so it can be freed only once the state has been
    // loaded from it.
    lilv_nodes_free(presets);
    lilv_node_free(labelPredicate);
    lilv_node_free(presetClass);
}

// TIME is a sample index ("48000") or seconds ("1.5s", rounded to the nearest sample).
unsigned long long frameOf(const std::string& text, int sampleRate, bool& ok)
{
    char* end = nullptr;
    ok = false;
    // strtoull would turn a negative number into a huge one, so a minus sign is refused before any
    // parsing.
    if (text.empty() || text[0] == '-') return 0;
    if (text.back() == 's') {
        const double seconds = std::strtod(text.c_str(), &end);
        // The number must end exactly at the final 's': in "1.5s" parsing stops at offset 3, which
        // is the length 4 minus 1.
        ok = end == text.c_str() + text.size() - 1 && std::isfinite(seconds);
        // At 48000 Hz "1.5s" becomes sample 72000.
        return ok ? static_cast<unsigned long long>(std::llround(seconds * sampleRate)) : 0;
    }
    const unsigned long long frame = std::strtoull(text.c_str(), &end, 10);
    // A time such as "1.5" with its 's' forgotten stops at the point and is refused, rather than
    // being taken as sample 1.
    ok = *end == '\0';
    return frame;
}

std::vector<ControlChange> readAutomation(const std::string& path, const Controls& controls,
                                          int sampleRate)
{
    std::ifstream file(path);
    if (!file) fail("cannot read automation file " + path);
    std::vector<ControlChange> changes;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        // Without a '#', find returns npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string time, symbol, value, extra;
        // Blank and comment-only lines are skipped but still counted, so the numbers in messages
        // match the file.
        if (!(fields >> time)) continue;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (!(fields >> symbol >> value) || (fields >> extra))
            fail(where + "expected 'TIME SYMBOL VALUE', got '" + line + "'");
        bool ok = false;
        const unsigned long long frame = frameOf(time, sampleRate, ok);
        if (!ok) fail(where + "time '" + time + "' is neither a sample index nor seconds like 1.5s");
        const unsigned port = portOf(controls, symbol);
        // Symbols and values are checked while reading, so a mistake on the last line stops the
        // program before any audio is rendered. Lines may come in any order; runInBlocks relies on
        // the sort below, as it walks the list once, forwards.
        changes.push_back({frame, port, valueFor(controls, port, value)});
    }
    // Changes at the same sample keep their file order.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const ControlChange& a, const ControlChange& b) { return a.frame < b.frame; });
    return changes;
}

// A progress bar on a terminal, shown only once a render has run for about a second.
class Progress {
public:
    // Requiring a total above zero also protects draw, which divides by it.
    explicit Progress(size_t total) : total_(total), enabled_(isatty(STDERR_FILENO) != 0 && total > 0) {}
    ~Progress()
    {
        // If a bar was ever drawn, it is completed to 100% and its line ended, so that later
        // messages start on a fresh line. A short render prints nothing.
        if (!shown_) return;
        draw(total_);
        std::fputs("\n", stderr);
    }
    void update(size_t done)
    {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        // Nothing is drawn in the first second, and after that at most ten times a second, however
        // small the blocks are.
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        shown_ = true;
        draw(done);
    }

private:
    void draw(size_t done) const
    {
        // Multiplying before dividing keeps the integer arithmetic useful: 480 of 1920 samples
        // gives 40 * 480 / 1920 = 10 marks, while 480 / 1920 alone would be 0.
        const size_t width = 40, filled = width * done / total_;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                     std::string(width - filled, ' ').c_str(), static_cast<int>(100 * done / total_));
        std::fflush(stderr);
    }

    size_t total_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_ {};
};

// Which audio buffer each port takes: 0 the input, 1 and 2 the outputs in port order, -1 none.
std::vector<int> audioRoles(LilvWorld* world, const LilvPlugin* plugin)
{
    LilvNode* audioClass = lilv_new_uri(world, LILV_URI_AUDIO_PORT);
    LilvNode* inputClass = lilv_new_uri(world, LILV_URI_INPUT_PORT);
    std::vector<int> roles(lilv_plugin_get_num_ports(plugin), -1);
    int outputs = 0;
    for (uint32_t i = 0; i < roles.size(); ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        // The first output gets 1 and the second 2; any further ones share buffer 2, so the role
        // always fits the three buffers of runInBlocks. Control ports keep -1 and are connected by
        // render instead.
        if (lilv_port_is_a(plugin, port, audioClass))
            roles[i] = lilv_port_is_a(plugin, port, inputClass) ? 0 : std::min(2, 1 + outputs++);
    }
    lilv_node_free(audioClass);
    lilv_node_free(inputClass);
    return roles;
}

// Runs an activated instance over the whole input, at most `block` samples a call, splitting
// calls at every automation change so that each lands on its exact sample. Returns the
// number of changes applied.
size_t runInBlocks(LilvInstance* instance, const std::vector<int>& roles, Controls& controls,
                   const Audio& input, const std::vector<ControlChange>& changes,
                   unsigned long block, std::vector<float>& left, std::vector<float>& right)
{
    const size_t total = input.samples.size();
    Progress progress(total);
    size_t next = 0;
    for (size_t position = 0; position < total;) {
        // Applies everything due by now, so of several changes to one port at the same sample the
        // last in the file counts. The plugin sees the new values because its control ports point
        // into this vector.
        for (; next < changes.size() && changes[next].frame <= position; ++next)
            controls.values[changes[next].port] = changes[next].value;
        size_t end = std::min(total, position + block);
        // The loop above leaves only changes later than position, so end is always past it and no
        // call is empty. With blocks of 512 and a change at 700, the calls cover 0 to 512, 512 to
        // 700, then 700 to 1212.
        if (next < changes.size()) end = std::min<size_t>(end, changes[next].frame);
        // The LV2 interface takes non-const pointers for inputs too, hence the cast.
        float* buffers[3] = {const_cast<float*>(&input.samples[position]), &left[position], &right[position]};
        // The audio ports are reconnected before every run because the buffers start at a new
        // position each time.
        for (uint32_t i = 0; i < roles.size(); ++i)
            if (roles[i] >= 0) lilv_instance_connect_port(instance, i, buffers[roles[i]]);
        lilv_instance_run(instance, static_cast<uint32_t>(end - position));
        position = end;
        progress.update(position);
    }
    return next;
}

// Control values are written before activation, as a host restoring a session does; the
// automation changes then arrive in the run calls.
Audio render(LilvWorld* world, const LilvPlugin* plugin, Controls& controls, const Audio& input,
             const std::vector<ControlChange>& changes, unsigned long block)
{
    LilvInstance* instance = lilv_plugin_instantiate(plugin, input.sampleRate, nullptr);
    if (instance == nullptr) fail("the plugin could not be instantiated");
    const std::vector<int> roles = audioRoles(world, plugin);
    // Every port that is not audio gets its own slot, control outputs included, so the plugin has
    // somewhere to write them.
    for (uint32_t i = 0; i < roles.size(); ++i)
        if (roles[i] < 0) lilv_instance_connect_port(instance, i, &controls.values[i]);
    const size_t total = input.samples.size();
    std::vector<float> left(total), right(total);
    lilv_instance_activate(instance);
    const size_t applied = runInBlocks(instance, roles, controls, input, changes, block, left, right);
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    // The last sample has index total - 1, so a change at 48000 in a file of 48000 samples comes
    // too late. With an empty input every change is left over.
    if (applied < changes.size())
        std::fprintf(stderr, "velmora-render: %zu automation change(s) at or past the end (sample %zu) ignored\n",
                     changes.size() - applied, total);

    Audio stereo;
    stereo.sampleRate = input.sampleRate;
    // The output has as many frames as the input; nothing is run after the input ends, so a tail
    // that would sound longer is cut there.
    stereo.samples.resize(2 * total);
    for (size_t f = 0; f < total; ++f) {
        stereo.samples[2 * f] = left[f];
        stereo.samples[2 * f + 1] = right[f];
    }
    return stereo;
}

}  // namespace

int main(int argc, char** argv)
{
    const Options options = parseArguments(argc, argv);
    // Comes before anything is read or loaded, and the output itself is opened only after a
    // complete render, so a failure on the way leaves an existing output file as it was.
    checkOutputIsNotInput(options.input, options.output);
    const Audio input = readMono(options.input);

    LilvWorld* world = lilv_world_new();
    // Must outlive the map, whose handle points at it.
    std::vector<std::string> uris;
    LV2_URID_Map map {&uris, mapUri};
    const LilvPlugin* plugin = findPlugin(world, options.bundle);
    Controls controls = describeControls(world, plugin);
    if (!options.preset.empty()) applyPreset(world, plugin, &map, options.preset, controls);
    // Runs after the preset wherever the options stood on the command line, so a --set overrides
    // the preset's value.
    for (const std::string& setting : options.settings) applySetting(controls, setting);
    const std::vector<ControlChange> changes =
        options.automation.empty() ? std::vector<ControlChange> {}
                                   : readAutomation(options.automation, controls, input.sampleRate);

    const Audio output = render(world, plugin, controls, input, changes, options.block);
    writeStereo(options.output, output);
    // Last, because the plugin used by render belongs to the world.
    lilv_world_free(world);
    return 0;
}
