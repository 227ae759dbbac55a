// LV2 glue: the descriptor and its C entry points. The only file that knows LV2.
//
// Threads, as the LV2 rules give them: instantiate, activate, deactivate and cleanup never
// overlap run on one instance; run comes from the host's audio thread and never allocates.

#include <lv2/core/lv2.h>

#include "plugin/HarmonizerPlugin.h"

namespace {

using velmora::HarmonizerPlugin;

HarmonizerPlugin* instanceOf(LV2_Handle handle) { return static_cast<HarmonizerPlugin*>(handle); }

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const*)
{
    return HarmonizerPlugin::create(sampleRate).release();
}

void connectPort(LV2_Handle handle, uint32_t port, void* location)
{
    instanceOf(handle)->connectPort(port, location);
}

void activate(LV2_Handle handle) { instanceOf(handle)->activate(); }

void run(LV2_Handle handle, uint32_t sampleCount) { instanceOf(handle)->run(sampleCount); }

// Nothing to do: the next activate repolls the ports and clears all audio state.
void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) { delete instanceOf(handle); }

const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {
    VELMORA_URI, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? &kDescriptor : nullptr;
}
