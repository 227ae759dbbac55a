#pragma once
// Per-call CPU times of the calling thread, for the worst call next to the mean. The
// samples go into storage sized up front, so timing adds no allocation to the calls.

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <vector>

namespace velmora::bench {

// CPU time of this thread in microseconds: time spent preempted by other processes does
// not count, so the largest call reflects the plugin rather than the machine's load.
inline double threadMicroseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1.0e6 + static_cast<double>(t.tv_nsec) * 1.0e-3;
}

class CallTimes {
public:
    explicit CallTimes(std::size_t capacity) { micros_.reserve(capacity); }

    template <typename Call> void time(Call&& call)
    {
        const double start = threadMicroseconds();
        call();
        micros_.push_back(threadMicroseconds() - start);
    }

    double largest() const { return micros_.empty() ? 0.0 : *std::max_element(micros_.begin(), micros_.end()); }
    double mean() const
    {
        double sum = 0.0;
        for (double m : micros_) sum += m;
        return micros_.empty() ? 0.0 : sum / static_cast<double>(micros_.size());
    }

private:
    std::vector<double> micros_;
};

}  // namespace velmora::bench
