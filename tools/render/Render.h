#pragma once
// Running the plugin over a whole sound, as an offline host: the control values are written
// before activation, as a host restoring a session does, and automation changes arrive in
// the run calls at their exact samples. Main thread only; allocates freely.

#include <cstddef>
#include <vector>

#include "Automation.h"
#include "PluginHost.h"
#include "SoundFiles.h"

namespace render {

struct RenderRequest {
    const Audio* input = nullptr;         // mono
    std::vector<float> portValues;        // one per port, indexed by port number
    std::vector<ControlChange> changes;   // in time order
    unsigned long block = 512;            // largest run call in samples
    std::size_t tail = 0;                 // silent samples run after the input
};

// The stereo output, input length plus tail. Changes at or past its end are ignored, with a
// note on stderr.
Audio renderStereo(const PluginHost& host, RenderRequest request);

}  // namespace render
