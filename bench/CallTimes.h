#pragma once
// Per-call CPU times of the calling thread, for the worst call next to the mean. The
// samples go into storage sized up front, so timing adds no allocation to the calls. Reading
// the thread's CPU clock is a system call (about 1 µs on a virtual machine), so the cost of
// timing an empty call is measured first and taken off every sample. CallHistory gathers the
// samples of every repetition of a case, so that its largest call and its percentiles are
// those of the whole run.

#include <algorithm>
#include <cmath>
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
    explicit CallTimes(std::size_t capacity) : overhead_(emptyCallMicroseconds()) { micros_.reserve(capacity); }

    template <typename Call> void time(Call&& call)
    {
        const double start = threadMicroseconds();
        call();
        micros_.push_back(std::max(0.0, threadMicroseconds() - start - overhead_));
    }

    const std::vector<double>& samples() const { return micros_; }
    double largest() const { return micros_.empty() ? 0.0 : *std::max_element(micros_.begin(), micros_.end()); }
    double mean() const
    {
        double sum = 0.0;
        for (double m : micros_) sum += m;
        return micros_.empty() ? 0.0 : sum / static_cast<double>(micros_.size());
    }

private:
    // The median time of an empty timed call.
    static double emptyCallMicroseconds()
    {
        std::vector<double> empty(201);
        for (double& e : empty) {
            const double start = threadMicroseconds();
            e = threadMicroseconds() - start;
        }
        std::nth_element(empty.begin(), empty.begin() + 100, empty.end());
        return empty[100];
    }

    double overhead_;
    std::vector<double> micros_;
};

// Every call timed for one case, over all its repetitions.
class CallHistory {
public:
    void add(const CallTimes& times)
    {
        micros_.insert(micros_.end(), times.samples().begin(), times.samples().end());
        sorted_ = false;
    }
    std::size_t size() const { return micros_.size(); }
    double largest() { return percentile(1.0); }
    // The nearest-rank percentile: the least sample that at least a share `q` of the samples
    // do not exceed (q = 1 gives the largest).
    double percentile(double q)
    {
        if (micros_.empty()) return 0.0;
        if (!sorted_) std::sort(micros_.begin(), micros_.end());
        sorted_ = true;
        const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(micros_.size())));
        return micros_[std::clamp<std::size_t>(rank, 1, micros_.size()) - 1];
    }

private:
    std::vector<double> micros_;
    bool sorted_ = true;
};

}  // namespace velmora::bench
