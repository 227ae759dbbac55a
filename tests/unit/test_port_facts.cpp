// The port facts that the panel and the tools read agree with the table the plugin clamps by.

#include <gtest/gtest.h>

#include <string>

#include "plugin/PortFacts.h"
#include "plugin/PortTable.h"

using velmora::kPortFacts;
using velmora::kPortTable;
using velmora::PortKind;

TEST(PortFacts, AgreeWithThePortTableRowByRow)
{
    for (std::size_t row = 0; row < velmora::kControlPortCount; ++row) {
        const velmora::PortFacts& facts = kPortFacts[row];
        SCOPED_TRACE(facts.symbol);
        EXPECT_EQ(facts.index, kPortTable[row].index);
        EXPECT_EQ(facts.index, velmora::kFirstControlPort + row);
        // Converted to a string so that the characters are compared, not the addresses of two
        // literals.
        EXPECT_EQ(std::string(facts.symbol), kPortTable[row].symbol);
        EXPECT_EQ(facts.minimum, kPortTable[row].minimum);
        EXPECT_EQ(facts.maximum, kPortTable[row].maximum);
        EXPECT_EQ(facts.defaultValue, kPortTable[row].defaultValue);
        // Compares addresses: the lookup has to return the table's own row, not a copy of it.
        EXPECT_EQ(velmora::portFactsAt(facts.index), &facts);
    }
}

TEST(PortFacts, EveryEnumerationHasOneLabelPerValue)
{
    for (const velmora::PortFacts& facts : kPortFacts) {
        SCOPED_TRACE(facts.symbol);
        if (facts.kind != PortKind::Enumeration) {
            EXPECT_EQ(facts.labels.count, 0u);
            continue;
        }
        // Both ends of the range count, so a port running from 0 to 11 needs 12 labels.
        EXPECT_EQ(facts.labels.count, static_cast<std::size_t>(facts.maximum - facts.minimum) + 1);
    }
}

TEST(PortFacts, AudioPortsAndUnknownNumbersHaveNoFacts)
{
    // 0 to 2 are the audio ports, and 33 is the first number past the last control port, 32, so
    // both edges of the lookup are tested.
    for (std::uint32_t index : {0u, 1u, 2u, 33u, 1000u}) EXPECT_EQ(velmora::portFactsAt(index), nullptr) << index;
}
