// LV2 glue: the descriptor and its C entry points. The only file that knows LV2.
//
// Threads, as the LV2 rules give them: instantiate, activate, deactivate and cleanup never
// overlap run on one instance; run comes from the host's audio thread and never allocates.
// No exception crosses into the host: instantiate reports every failure as null, and the
// other entry points throw nothing (noexcept turns a mistake into a defined stop rather than
// an unwind through the host's C frames).

#include <lv2/core/lv2.h>

#include "plugin/HarmonizerPlugin.h"

namespace {

using velmora::HarmonizerPlugin;

HarmonizerPlugin* instanceOf(LV2_Handle handle) { return static_cast<HarmonizerPlugin*>(handle); }

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const*) noexcept
{
    return HarmonizerPlugin::create(sampleRate).release();
}

void connectPort(LV2_Handle handle, uint32_t port, void* location) noexcept
{
    instanceOf(handle)->connectPort(port, location);
}

void activate(LV2_Handle handle) noexcept { instanceOf(handle)->activate(); }

void run(LV2_Handle handle, uint32_t sampleCount) noexcept { instanceOf(handle)->run(sampleCount); }

// Nothing to do: the next activate repolls the ports and clears all audio state.
void deactivate(LV2_Handle) noexcept {}

void cleanup(LV2_Handle handle) noexcept { delete instanceOf(handle); }

const void* extensionData(const char*) noexcept { return nullptr; }

const LV2_Descriptor kDescriptor = {
    VELMORA_URI, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

}  // namespace

#if defined(__GLIBCXX__)
namespace __gnu_cxx {
void __freeres();  // libstdc++'s release of its emergency exception pool
}

// The statically linked C++ runtime takes an emergency pool for exceptions (about 71 KiB) when
// the object is loaded and never gives it back; without this, every unload by the host would
// leak it. Runs when the host unloads the object or the process exits, after the last call in.
__attribute__((destructor)) static void releaseCxxRuntimePool() { __gnu_cxx::__freeres(); }
#endif

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? &kDescriptor : nullptr;
}
