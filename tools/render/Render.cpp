// The run loop of the offline host: blocks of at most --block samples, split at every
// automation change so that each lands on its exact sample.

#include "Render.h"

#include <algorithm>
#include <cstdio>

#include "hostkit/HostedPlugin.h"
#include "Progress.h"
#include "RenderError.h"

namespace render {

Audio renderStereo(const PluginHost& host, RenderRequest request)
{
    const Audio& input = *request.input;
    const size_t total = input.samples.size() + request.tail;
    // The input is copied because it must be padded: the resize below adds silence for the tail.
    // With 48000 samples and a tail of 1000, all three buffers hold 49000.
    std::vector<float> in(input.samples), left(total), right(total);
    in.resize(total, 0.0f);

    velmora::hostkit::HostedPlugin instance(host.hostWorld(), host.plugin(), input.sampleRate);
    if (!instance.valid()) throw RenderError("the plugin could not be instantiated at " + std::to_string(input.sampleRate) + " Hz");
    const std::vector<AudioRole> roles = host.audioRoles();
    std::vector<float>& values = request.portValues;
    // Ports without an audio role are connected once, each to its own slot in `values`. The plugin
    // keeps these addresses, so the vector must not be resized while the instance lives;
    // automation writes into the slots in place.
    for (uint32_t i = 0; i < roles.size(); ++i)
        if (roles[i] == AudioRole::kNone) instance.connect(i, &values[i]);

    instance.activate();
    Progress progress(total);
    const std::vector<ControlChange>& changes = request.changes;
    size_t next = 0;
    for (size_t position = 0; position < total;) {
        // Applies every change that is due before the block runs. When several hit the same port
        // at the same sample, the last one wins.
        for (; next < changes.size() && changes[next].frame <= position; ++next)
            values[changes[next].port] = changes[next].value;
        size_t end = std::min(total, position + request.block);
        // The next change now lies past `position`, so the block cannot become empty here. With a
        // block of 512 and a change at 700, the runs cover 0 to 512, 512 to 700 and 700 to 1212.
        if (next < changes.size()) end = std::min<size_t>(end, changes[next].frame);
        for (uint32_t i = 0; i < roles.size(); ++i) {
            float* buffer = roles[i] == AudioRole::kInput ? &in[position]
                            : roles[i] == AudioRole::kLeft ? &left[position]
                            : roles[i] == AudioRole::kRight ? &right[position]
                                                             : nullptr;
            // Audio ports are connected again before each run because their start moves with
            // `position`.
            if (buffer) instance.connect(i, buffer);
        }
        instance.run(static_cast<uint32_t>(end - position));
        position = end;
        progress.update(position);
    }
    instance.deactivate();
    // Each change before `total` ended a block and was then applied, so those left over lie at or
    // past the end.
    if (next < changes.size())
        std::fprintf(stderr, "velmora-render: %zu automation change(s) at or past the end (sample %zu) ignored\n",
                     changes.size() - next, total);

    Audio stereo;
    stereo.channels = 2;
    stereo.sampleRate = input.sampleRate;
    stereo.samples.resize(2 * total);
    for (size_t f = 0; f < total; ++f) {
        stereo.samples[2 * f] = left[f];
        stereo.samples[2 * f + 1] = right[f];
    }
    return stereo;
}

}  // namespace render
