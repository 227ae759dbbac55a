#pragma once
// Counts heap allocations made by this process while a scope is watching, and can make
// one chosen allocation fail. Replaces malloc and friends for the whole test executable,
// so it also sees allocations inside a plugin that a test loads; in an AddressSanitizer
// build it counts on top of the sanitizer's allocator.

#include <cstddef>

namespace velmora::test {

struct AllocationStats {
    std::size_t allocations = 0;  // successful malloc, calloc, realloc and aligned calls
    std::size_t frees = 0;        // free of a non-null pointer
    long long outstandingBytes = 0;
};

// Watches allocations between construction and destruction. Watches nest: each one reports
// what happened since it was constructed, including inside inner watches.
class AllocationWatch {
public:
    AllocationWatch();
    ~AllocationWatch();
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;
    AllocationStats stats() const;

private:
    AllocationStats start_;
};

// Makes the allocation with index `ordinal` (0 = the next one) fail, counting every heap
// allocation of the process, the plugin's included. -1 disarms.
void failAllocationNumber(long long ordinal);
// Whether the armed failure has been delivered.
bool failureDelivered();

}  // namespace velmora::test
