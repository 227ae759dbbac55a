// PLACEHOLDER: every voice's shift target stays where it is.

#include "plugin/HarmonizerPlugin.h"

namespace velmora {

void HarmonizerPlugin::updateHarmony() {}

}  // namespace velmora
