#pragma once
// Bit-level views of floats for tests that compare results to the last bit.

#include <cmath>
#include <cstdint>
#include <cstring>

namespace velmora::test {

inline std::uint32_t bitsOf(float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

inline float floatOf(std::uint32_t bits)
{
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Same bits, or both NaN (the NaN payload is not part of the contract).
inline bool sameResult(float a, float b) { return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b)); }

}  // namespace velmora::test
