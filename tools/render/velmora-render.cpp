// velmora-render: renders a sound file through Velmora, loaded through lilv as any LV2 host
// loads it. A plain offline host: it allocates freely and runs on the main thread only.
// `velmora-render --help` and the manual page velmora-render(1) describe its use.

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "Automation.h"
#include "Clipping.h"
#include "CommandLine.h"
#include "Listing.h"
#include "OutputFormat.h"
#include "PluginHost.h"
#include "Presets.h"
#include "Render.h"
#include "RenderError.h"
#include "SoundFiles.h"
#include "Tail.h"

namespace {

using namespace render;

// The port values the render starts from: defaults, then the preset, then each --set.
std::vector<float> startingValues(const PluginHost& host, const ControlPorts& controls, const Options& options)
{
    // One slot per port, audio ports included, so that port numbers index it directly. Slots that
    // are not control inputs stay 0.
    std::vector<float> values(host.portCount(), 0.0f);
    for (const ControlPort& port : controls.all()) values[port.index] = port.defaultValue;
    // Later sources overwrite earlier ones: a default of 0.5, a preset value of 0.7 and a --set of
    // 0.2 start the render at 0.2. A port the preset does not mention keeps its default.
    if (!options.preset.empty())
        for (const Setting& setting : presetSettings(host, controls, options.preset))
            values[setting.port->index] = setting.value;
    // In the order given, so a repeated --set for one port ends at its last value.
    for (const std::string& text : options.settings) {
        const Setting setting = parseSetting(controls, text);
        values[setting.port->index] = setting.value;
    }
    return values;
}

// Everything that can be refused early is tested before the plugin is loaded: format, input,
// sample rate, then the output path. The output is opened only after the whole render has
// succeeded.
void renderFile(const Options& options)
{
    const OutputFormat format = outputFormatFor(options.output, options.bits);
    const Audio input = readMono(options.input);
    checkSampleRate(format, options.output, input.sampleRate);
    checkOutput(options.input, options.output);

    const PluginHost host(options.bundle);
    const ControlPorts controls = host.describeControls();
    RenderRequest request;
    // The request only borrows the input, which must stay alive until renderStereo returns.
    request.input = &input;
    request.portValues = startingValues(host, controls, options);
    if (!options.automation.empty())
        request.changes = readAutomation(options.automation, controls, input.sampleRate);
    request.block = options.block;
    // Needs the starting values and the changes filled in above, since either may turn on a voice
    // or lengthen its delay. With keepLength the tail stays 0 and the output is as long as the
    // input.
    if (!options.keepLength)
        request.tail = tailFrames(controls, request.portValues, request.changes, input.sampleRate, input.samples.size());

    const Audio output = renderStereo(host, std::move(request));
    writeStereo(options.output, format, output);
    // Clipping is only a note on stderr: the file is kept and the exit status stays 0.
    const std::string clipping = clippingReport(options.output, format, output);
    if (!clipping.empty()) std::fprintf(stderr, "velmora-render: %s\n", clipping.c_str());
}

int run(const Options& options)
{
    switch (options.action) {
    case Options::Action::kHelp: std::fputs(usageText(), stdout); return 0;
    case Options::Action::kVersion: std::printf("velmora-render %s\n", VELMORA_VERSION); return 0;
    case Options::Action::kListControls: printControls(PluginHost(options.bundle).describeControls()); return 0;
    case Options::Action::kListPresets: printPresets(PluginHost(options.bundle)); return 0;
    case Options::Action::kRender: renderFile(options); return 0;
    }
    // Reached only if `action` holds none of the values above.
    return 0;
}

// Each line of a message, under the tool's name.
void report(const std::string& message)
{
    size_t start = 0;
    while (start <= message.size()) {
        // Without a further newline, find returns npos, which min turns into the message's end.
        // For "a\nb" the pieces are 0 to 1 and 2 to 3, then `start` is 4 and the loop stops. An
        // empty message still prints one line.
        const size_t end = std::min(message.find('\n', start), message.size());
        std::fprintf(stderr, "velmora-render: %s\n", message.substr(start, end - start).c_str());
        start = end + 1;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Parsing the arguments lies inside the try as well, so a UsageError from it is reported like
    // any other failure.
    try {
        return run(parseArguments(argc, argv));
    } catch (const RenderError& error) {
        // This handler must stand before the one for std::exception, its base, or the exit status
        // 2 of a usage mistake would be lost.
        report(error.what());
        return error.exitStatus;
    } catch (const std::bad_alloc&) {
        report("out of memory");
    } catch (const std::exception& error) {
        report(error.what());
    }
    // Failures that carry no status of their own end here.
    return 1;
}
