#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora {

// One local maximum of the frame's power spectrum.
struct SpectralPeak {
    std::uint32_t bin = 0;        // peak bin k, 1 ... N/2 - 1
    std::uint32_t regionEnd = 0;  // last bin (inclusive) of the bins that follow this peak
    float phaseDelta = 0.0f;      // wrapped phase advance of bin k over one hop, radians
    float omega = 0.0f;           // instantaneous frequency, radians per sample
};

// The peaks of one frame in rising bin order, each field in an array of its own so that the
// per-peak passes read contiguous runs and go several lanes wide. reserve allocates
// (construction only); everything else is real-time safe and never allocates.
class PeakList {
public:
    std::vector<std::uint32_t> bins;
    std::vector<std::uint32_t> regionEnds;
    std::vector<float> phaseDeltas;
    std::vector<float> omegas;
    std::vector<float> powers;  // the frame's power at each peak's bin

    // Room for `capacity` peaks. Throws std::bad_alloc.
    void reserve(std::size_t capacity)
    {
        bins.assign(capacity, 0);
        regionEnds.assign(capacity, 0);
        phaseDeltas.assign(capacity, 0.0f);
        omegas.assign(capacity, 0.0f);
        powers.assign(capacity, 0.0f);
    }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::size_t capacity() const { return bins.size(); }
    void clear() { count_ = 0; }
    // The peak count after the arrays were written in place; at most capacity().
    void resize(std::size_t count) { count_ = count; }

    SpectralPeak operator[](std::size_t i) const { return {bins[i], regionEnds[i], phaseDeltas[i], omegas[i]}; }

    // Appends one peak with the power of its bin within the reserved capacity (lists built
    // by hand).
    void push_back(const SpectralPeak& peak, float power)
    {
        powers[count_] = power;
        bins[count_] = peak.bin;
        regionEnds[count_] = peak.regionEnd;
        phaseDeltas[count_] = peak.phaseDelta;
        omegas[count_] = peak.omega;
        ++count_;
    }

    // Iteration by value over the peaks in list order.
    class Iterator {
    public:
        Iterator(const PeakList& list, std::size_t index) : list_(&list), index_(index) {}
        SpectralPeak operator*() const { return (*list_)[index_]; }
        Iterator& operator++()
        {
            ++index_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return index_ != other.index_; }

    private:
        const PeakList* list_;
        std::size_t index_;
    };
    Iterator begin() const { return Iterator(*this, 0); }
    Iterator end() const { return Iterator(*this, count_); }

private:
    std::size_t count_ = 0;
};

}  // namespace velmora
