/*
 * Replaces the malloc family and this executable's new and delete with functions that count blocks
 * and bytes while a watch is alive, and that can make one chosen allocation fail. An allocation
 * first passes shouldFail, then goes to the underlying allocator and is recorded; a free is
 * recorded before the block is released. The totals are never reset: a watch copies them at its
 * start and reports the differences. They belong to the whole process, so other threads'
 * allocations count too, and a planned failure needs no watch.
 */
#include "support/AllocationCounter.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <malloc.h>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_TEST_ADDRESS_SANITIZER 1
#endif
#endif

// The allocator underneath the counting functions. In an AddressSanitizer build that is the
// sanitizer's own (its interceptors keep these names); everything else in the process,
// including the sanitizer's start-up, allocates there too, so memory never crosses allocators.
extern "C" {
#if defined(VELMORA_TEST_ADDRESS_SANITIZER)
void* __interceptor_malloc(std::size_t);
void* __interceptor_calloc(std::size_t, std::size_t);
void* __interceptor_realloc(void*, std::size_t);
void* __interceptor_memalign(std::size_t, std::size_t);
void __interceptor_free(void*);
#define VELMORA_UNDERLYING(name) __interceptor_##name
#else
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
#define VELMORA_UNDERLYING(name) __libc_##name
#endif
}

namespace {

// Number of live watches; above 0, allocations and frees are recorded. These atomics are
// constant-initialized, because malloc may run before any constructor of this program does.
std::atomic<int> watchDepth{0};
std::atomic<std::size_t> allocationCount{0};
std::atomic<std::size_t> freeCount{0};
// Signed, because a block from before a watch may be freed under it and take the sum below zero.
std::atomic<long long> outstanding{0};
// Allocations still to let through before the one that fails; -1 means none is planned.
std::atomic<long long> failOrdinal{-1};
std::atomic<bool> delivered{false};

// Counts down once per allocation. With 2 planned, two calls pass (2 to 1, 1 to 0), the third
// fails and -1 ends the plan.
bool shouldFail()
{
    long long ordinal = failOrdinal.load();
    if (ordinal < 0) return false;
    if (ordinal == 0) {
        failOrdinal = -1;
        delivered = true;
        return true;
    }
    failOrdinal = ordinal - 1;
    return false;
}

void recordAllocation(void* pointer)
{
    if (pointer == nullptr || watchDepth == 0) return;
    ++allocationCount;
    // The usable size, not the requested one, since free is given no size and both sides must add
    // up.
    outstanding += static_cast<long long>(malloc_usable_size(pointer));
}

void recordFree(void* pointer)
{
    if (pointer == nullptr || watchDepth == 0) return;
    ++freeCount;
    outstanding -= static_cast<long long>(malloc_usable_size(pointer));
}

}  // namespace

extern "C" {

void* malloc(std::size_t size)
{
    if (shouldFail()) return nullptr;
    void* p = VELMORA_UNDERLYING(malloc)(size);
    recordAllocation(p);
    return p;
}

void* calloc(std::size_t count, std::size_t size)
{
    if (shouldFail()) return nullptr;
    void* p = VELMORA_UNDERLYING(calloc)(count, size);
    recordAllocation(p);
    return p;
}

void* realloc(void* old, std::size_t size)
{
    // A planned failure leaves before old is touched, so the caller still owns it, as realloc
    // promises.
    if (shouldFail()) return nullptr;
    // Recorded first, because the size of old can't be read once realloc has released it.
    recordFree(old);
    void* p = VELMORA_UNDERLYING(realloc)(old, size);
    recordAllocation(p);
    return p;
}

void* memalign(std::size_t alignment, std::size_t size)
{
    if (shouldFail()) return nullptr;
    void* p = VELMORA_UNDERLYING(memalign)(alignment, size);
    recordAllocation(p);
    return p;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    void* p = memalign(alignment, size);
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}

void free(void* pointer)
{
    recordFree(pointer);
    VELMORA_UNDERLYING(free)(pointer);
}

}  // extern "C"

// new and delete of this executable go through the counted functions above. The plugin's
// statically linked C++ runtime has its own operator new, which calls malloc, so it is
// counted there.
namespace {

void* countedNew(std::size_t size)
{
    // malloc(0) may return null, which would look like a failure here; new must return a real
    // block even for size 0.
    void* p = malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* countedAlignedNew(std::size_t size, std::align_val_t alignment)
{
    void* p = memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return countedNew(size); }
void* operator new[](std::size_t size) { return countedNew(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return malloc(size == 0 ? 1 : size); }
void* operator new(std::size_t size, std::align_val_t a) { return countedAlignedNew(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return countedAlignedNew(size, a); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t) noexcept { free(p); }
// Aligned blocks come from memalign, which free also accepts.
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { free(p); }

namespace velmora::test {

AllocationWatch::AllocationWatch()
{
    start_.allocations = allocationCount;
    start_.frees = freeCount;
    start_.outstandingBytes = outstanding;
    // Raised after the totals are copied; watches may nest, each with its own start.
    ++watchDepth;
}

AllocationWatch::~AllocationWatch() { --watchDepth; }

AllocationStats AllocationWatch::stats() const
{
    AllocationStats s;
    s.allocations = allocationCount - start_.allocations;
    s.frees = freeCount - start_.frees;
    s.outstandingBytes = outstanding - start_.outstandingBytes;
    return s;
}

void failAllocationNumber(long long ordinal)
{
    // Cleared before the plan is set, so a failure that comes at once isn't wiped out.
    delivered = false;
    failOrdinal = ordinal;
}

// False after a run means that it made too few allocations to reach the planned one.
bool failureDelivered() { return delivered; }

}  // namespace velmora::test
