#pragma once
// Scope guard that flushes single-precision denormals to zero while it lives and restores
// the caller's floating-point control state when it goes. Audio thread; no system calls.

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace velmora {

class ScopedFlushToZero {
public:
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
    // MXCSR bit 15 flushes denormal results (FTZ), bit 6 treats denormal inputs as zero (DAZ).
    static constexpr unsigned kFlushBits = 0x8040u;
    ScopedFlushToZero() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushBits); }
    ~ScopedFlushToZero() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
#elif defined(__aarch64__)
    // FPCR bit 24 (FZ) flushes single- and double-precision denormals.
    static constexpr std::uint64_t kFlushBits = 1ull << 24;
    ScopedFlushToZero()
    {
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(saved_));
        const std::uint64_t flushed = saved_ | kFlushBits;
        __asm__ __volatile__("msr fpcr, %0" : : "r"(flushed));
    }
    ~ScopedFlushToZero() { __asm__ __volatile__("msr fpcr, %0" : : "r"(saved_)); }

private:
    std::uint64_t saved_;
#else
    // No known control on this processor: denormals are computed as usual.
    ScopedFlushToZero() = default;
#endif

public:
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;
};

}  // namespace velmora
