#pragma once
// Automation files: timed control changes, one "TIME SYMBOL VALUE" a line, '#' at the start
// of a line or after a space or a tab starting a comment. TIME is a sample index (48000),
// seconds (2.5s), milliseconds (1500ms) or minutes and seconds (1:02.5); times between two
// samples round to the nearer one, halves later. VALUE, the rest of the line, is read as
// --set reads it (ControlPorts::valueOf), so a label of several words needs no quotes.

#include <string>
#include <vector>

#include "ControlPorts.h"

namespace render {

// One control change at an exact sample of the render.
struct ControlChange {
    unsigned long long frame;
    unsigned port;
    float value;
};

// The sample index that TIME stands for at `sampleRate` Hz; false and `reason` (which quotes
// the text) when it is not a time.
bool frameOfTime(const std::string& text, unsigned sampleRate, unsigned long long& frame,
                 std::string& reason);

// The changes of an automation file in time order (changes at one sample keep their file
// order). Throws RenderError with one line "FILE:LINE: reason" for every bad line.
std::vector<ControlChange> readAutomation(const std::string& path, const ControlPorts& controls,
                                          unsigned sampleRate);

}  // namespace render
