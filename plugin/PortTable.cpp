// Control-port table and the dispatch of port values to setters.

#include "plugin/PortTable.h"


namespace velmora {

namespace {

using P = HarmonizerPlugin;
using Setter = void (P::*)(float);

// Pairs a setter with its symbol only so that the order of kSetters can be checked at compile
// time; the symbol in kPortTable comes from kPortFacts.
struct SetterOf {
    const char* symbol;
    Setter setter;
};

// Each port's setter, in port order; its symbol, range and default come from kPortFacts.
constexpr std::array<SetterOf, kControlPortCount> kSetters = {{
    {"key", &P::setKey},
    {"scale", &P::setScale},
    {"interval1", &P::setIntervalOf<0>},
    {"interval2", &P::setIntervalOf<1>},
    {"interval3", &P::setIntervalOf<2>},
    {"interval4", &P::setIntervalOf<3>},
    {"on1", &P::setOnOf<0>},
    {"delay1", &P::setDelayOf<0>},
    {"sync1", &P::setSyncOf<0>},
    {"wet1", &P::setWetOf<0>},
    {"pan1", &P::setPanOf<0>},
    {"on2", &P::setOnOf<1>},
    {"delay2", &P::setDelayOf<1>},
    {"sync2", &P::setSyncOf<1>},
    {"wet2", &P::setWetOf<1>},
    {"pan2", &P::setPanOf<1>},
    {"on3", &P::setOnOf<2>},
    {"delay3", &P::setDelayOf<2>},
    {"sync3", &P::setSyncOf<2>},
    {"wet3", &P::setWetOf<2>},
    {"pan3", &P::setPanOf<2>},
    {"on4", &P::setOnOf<3>},
    {"delay4", &P::setDelayOf<3>},
    {"sync4", &P::setSyncOf<3>},
    {"wet4", &P::setWetOf<3>},
    {"pan4", &P::setPanOf<3>},
    {"just", &P::setJust},
    {"dry", &P::setDry},
    {"economy", &P::setEconomy},
    {"tempo", &P::setTempo},
}};

// Stops at the first difference or at the end of a, so neither string is read past its terminator:
// "on1" against "on12" ends on '\0' against '2' and gives false.
constexpr bool sameText(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Rows are joined by position alone, so a swapped pair would send one port's value to another's
// setter. A row left out at the end has a null symbol, which cannot be read in a constant
// expression, so that fails to compile too.
constexpr bool settersFollowThePorts()
{
    for (std::size_t row = 0; row < kControlPortCount; ++row) {
        if (!sameText(kSetters[row].symbol, kPortFacts[row].symbol)) return false;
    }
    return true;
}
static_assert(settersFollowThePorts(), "kSetters must bind each port's setter in the order of kPortFacts");

constexpr std::array<PortSpec, kControlPortCount> makePortTable()
{
    std::array<PortSpec, kControlPortCount> table{};
    for (std::size_t row = 0; row < kControlPortCount; ++row) {
        const PortFacts& facts = kPortFacts[row];
        table[row] = {facts.index, facts.symbol, facts.minimum, facts.maximum, facts.defaultValue, kSetters[row].setter};
    }
    return table;
}

}  // namespace

// External linkage comes from the extern declaration in PortTable.h; a constexpr array alone would
// be local to this file.
constexpr std::array<PortSpec, kControlPortCount> kPortTable = makePortTable();

void HarmonizerPlugin::updateControls()
{
    for (std::size_t row = 0; row < kControlPortCount; ++row) {
        const PortSpec& port = kPortTable[row];
        float value;
        // value is set whenever poll returns true. A tempo of 500 calls setTempo(300); a following
        // 400 clamps to 300 again and calls nothing.
        if (controls.poll(row, port, value)) (this->*port.setter)(value);
    }
}

}  // namespace velmora
