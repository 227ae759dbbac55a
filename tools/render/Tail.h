#pragma once
// How far the render runs past the input's end so that nothing the voices sing is cut: the
// longest delay of a voice that is on (never less than the frame by which the pitch
// shifting lags the input), plus two frames in which the last frames' synthesis dies away.

#include <cstddef>
#include <vector>

#include "Automation.h"
#include "ControlPorts.h"

namespace render {

// `values` are the port values at the start (indexed by port number); every automation
// change before `inputFrames` counts as a state the voices may sing in.
std::size_t tailFrames(const ControlPorts& controls, std::vector<float> values,
                       const std::vector<ControlChange>& changes, unsigned sampleRate,
                       std::size_t inputFrames);

}  // namespace render
