#pragma once
// The panel's colours: a dark theme, text at high contrast on it, and the voices in the
// colours of the demo figure (scripts/plot_demo.py), voice 4 in the figure's missing fourth.

#include <array>
#include <cstdint>

namespace velmora::ui {

struct Colour {
    double r, g, b;
};

constexpr Colour hex(std::uint32_t rgb)
{
    return {static_cast<double>((rgb >> 16) & 0xffu) / 255.0, static_cast<double>((rgb >> 8) & 0xffu) / 255.0,
            static_cast<double>(rgb & 0xffu) / 255.0};
}

namespace theme {
constexpr Colour kBackground = hex(0x121419);
constexpr Colour kSection = hex(0x1c1f26);
constexpr Colour kSectionEdge = hex(0x2b2f39);
constexpr Colour kControl = hex(0x272b34);       // tracks, buttons
constexpr Colour kControlEdge = hex(0x3a3f4b);
constexpr Colour kText = hex(0xe8eaef);          // 14:1 on kSection
constexpr Colour kTextDim = hex(0x9aa1ad);       // 6:1 on kSection
constexpr Colour kTextFaint = hex(0x6c727e);
constexpr Colour kFocus = hex(0xffd166);         // focus ring and the tonic
constexpr Colour kGlobal = hex(0xcfd6e4);        // fills of the global controls
constexpr Colour kWhiteKey = hex(0xe4e7ec);
constexpr Colour kWhiteKeyOut = hex(0x5d626c);
constexpr Colour kBlackKey = hex(0x2e333d);
constexpr Colour kBlackKeyOut = hex(0x17191e);
constexpr Colour kInMode = hex(0x35c2a5);        // the notes of the mode
constexpr std::array<Colour, 4> kVoices = {hex(0x00d0ff), hex(0x7dff5a), hex(0xff5ad2), hex(0xffa94d)};
}  // namespace theme

}  // namespace velmora::ui
