// The block processor: every 128 input samples, all spectral work in a fixed order on the
// active engine. Audio thread; never allocates.

#include "dsp/analysis/InputGuard.h"
#include "plugin/HarmonizerPlugin.h"

namespace velmora {

void HarmonizerPlugin::processBlock()
{
    switchEngine();
    ShiftEngine& engine = activeShiftEngine();
    dropUnanalysableSamples(engine.inputBlock.data(), engine.inputBlock.size());
    engine.pushBlock();
    engine.analyse();
    engine.findPeaks();
    pitchTracker.update(pitchTracker.estimatePitch(engine));
    updateHarmony();
    updateVoices();
    engine.renderVoices();
}

// Changes engines once the run loop has faded the voices out completely, handing the block
// just collected to the new engine so that block timing is not disturbed.
void HarmonizerPlugin::switchEngine()
{
    if (requestedEngine == activeEngine || switchGain != 0.0f) return;
    ShiftEngine& incoming = *engines[requestedEngine];
    const ShiftEngine& outgoing = *engines[activeEngine];
    incoming.clear();
    incoming.inputBlock = outgoing.inputBlock;
    incoming.inputFill = outgoing.inputFill;
    activeEngine = requestedEngine;
    updateAllDelayTargets();
    // Silence until the new engine's frame holds real input.
    switchHold = incoming.frameSize;
}

}  // namespace velmora
