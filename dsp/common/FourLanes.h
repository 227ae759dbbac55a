#pragma once
// Which vector instructions the four-lane polynomial forms use on this build. They need a
// fused multiply-add in the vector unit to match the scalar std::fma bit for bit: SSE with
// FMA3 on x86-64 (on by default, see VELMORA_ENABLE_FMA), NEON on AArch64; elsewhere the four
// lanes are evaluated one at a time.

#if (defined(__x86_64__) || defined(_M_X64)) && defined(__FMA__)
#include <immintrin.h>
#define VELMORA_LANES_SSE_FMA 1
#elif defined(__aarch64__)
#include <arm_neon.h>
#define VELMORA_LANES_NEON 1
#endif

namespace velmora {

#if defined(VELMORA_LANES_SSE_FMA) || defined(VELMORA_LANES_NEON)
inline constexpr bool kFourLanesVectorised = true;
#else
inline constexpr bool kFourLanesVectorised = false;
#endif

}  // namespace velmora
