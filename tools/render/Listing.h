#pragma once
// What --list-controls and --list-presets print on stdout.

#include "PluginHost.h"

namespace render {

// One line per control: symbol, name, range, default, and its labels (value = label).
void printControls(const ControlPorts& controls);

// One preset label per line.
void printPresets(const PluginHost& host);

}  // namespace render
