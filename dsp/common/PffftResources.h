#pragma once
// Exclusive owners of PFFFT plans and aligned buffers. Both throw std::bad_alloc when PFFFT
// returns nothing (out of memory, or a size it cannot plan), so a failed construction unwinds
// and releases whatever was built before. They allocate through PffftAllocator.h, whose plan
// creation fails cleanly where PFFFT's own would crash. Construction and destruction happen at
// instantiation and cleanup only.

#include <cstddef>
#include <new>
#include <utility>

#include "dsp/common/PffftAllocator.h"

namespace velmora {

class FftPlan {
public:
    FftPlan() = default;
    // Real transform of `size` points.
    explicit FftPlan(std::size_t size) : setup_(velmora_pffft_new_setup(static_cast<int>(size), PFFFT_REAL))
    {
        if (setup_ == nullptr) throw std::bad_alloc();
    }
    ~FftPlan() { reset(); }
    FftPlan(FftPlan&& other) noexcept : setup_(std::exchange(other.setup_, nullptr)) {}
    FftPlan& operator=(FftPlan&& other) noexcept
    {
        if (this != &other) {
            reset();
            setup_ = std::exchange(other.setup_, nullptr);
        }
        return *this;
    }
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;

    PFFFT_Setup* get() const { return setup_; }

private:
    void reset()
    {
        if (setup_ != nullptr) velmora_pffft_destroy_setup(setup_);
        setup_ = nullptr;
    }
    PFFFT_Setup* setup_ = nullptr;
};

// An array of floats from PFFFT's aligned allocator; contents start uninitialised.
class AlignedFloats {
public:
    AlignedFloats() = default;
    explicit AlignedFloats(std::size_t count)
        : data_(static_cast<float*>(velmora_pffft_aligned_malloc(count * sizeof(float)))), size_(count)
    {
        if (data_ == nullptr) throw std::bad_alloc();
    }
    ~AlignedFloats() { reset(); }
    AlignedFloats(AlignedFloats&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
    {
    }
    AlignedFloats& operator=(AlignedFloats&& other) noexcept
    {
        if (this != &other) {
            reset();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    AlignedFloats(const AlignedFloats&) = delete;
    AlignedFloats& operator=(const AlignedFloats&) = delete;

    float* data() { return data_; }
    const float* data() const { return data_; }
    std::size_t size() const { return size_; }
    float& operator[](std::size_t i) { return data_[i]; }
    const float& operator[](std::size_t i) const { return data_[i]; }
    float* begin() { return data_; }
    float* end() { return data_ + size_; }
    const float* begin() const { return data_; }
    const float* end() const { return data_ + size_; }

private:
    void reset()
    {
        if (data_ != nullptr) velmora_pffft_aligned_free(data_);
        data_ = nullptr;
        size_ = 0;
    }
    float* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace velmora
