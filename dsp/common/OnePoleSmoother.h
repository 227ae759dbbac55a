#pragma once
// Exponential approach of a value towards a target, one step per update.
// Setters write only `target`; the audio thread calls next(). Never allocates.

#include <cmath>
#include <cstddef>

#include "dsp/common/FloatLanes.h"

namespace velmora {

// Milliseconds per second as the time constants are defined: the reciprocal of one
// millisecond in single precision (999.99994), so that 20 ms gives K = 49.999996.
constexpr float kMillisecondsPerSecond = 1.0f / 0.001f;

struct OnePoleSmoother {
    float coeff = 0.0f;    // pole: the part of the distance kept per step
    float target = 0.0f;
    float current = 0.0f;

    // Derives `coeff` for a time constant of `timeMs` at `rateHz` updates per second.
    // Instantiation only.
    void setup(float rateHz, float timeMs)
    {
        const float perSecond = kMillisecondsPerSecond / timeMs;
        coeff = std::exp(-(1.0f / rateHz) * perSecond);
    }

    // One step towards the target. Snaps onto it once rounding stops the approach or the
    // distance is negligible, so a settled smoother sits exactly on its target.
    float next()
    {
        const float stepped = std::fma(current - target, coeff, target);
        if (stepped == current || settled()) {
            current = target;
        } else {
            current = stepped;
        }
        return current;
    }

    void snap() { current = target; }

    // Within the snap distance: the next step, and every one after, returns the target.
    bool settled() const { return std::fabs(current - target) < 1.0e-7f; }
};

// Four smoothers stepped together, one per lane; every lane follows OnePoleSmoother::next
// exactly. Audio thread; never allocates.
struct SmootherLanes {
    FloatLanes coeff{};
    FloatLanes target{};
    FloatLanes current{};

    void load(std::size_t lane, const OnePoleSmoother& smoother)
    {
        coeff[lane] = smoother.coeff;
        target[lane] = smoother.target;
        current[lane] = smoother.current;
    }
    // Only `current` moves while stepping.
    void store(std::size_t lane, OnePoleSmoother& smoother) const { smoother.current = current[lane]; }

    FloatLanes next()
    {
        const FloatLanes stepped = fusedMultiplyAdd(current - target, coeff, target);
        current = ((stepped == current) | settled()) ? target : stepped;
        return current;
    }

    // Lanes within the snap distance: their next step, and every one after, returns the target.
    MaskLanes settled() const { return absolute(current - target) < broadcast(1.0e-7f); }
    // Where those steps leave a settled lane.
    void settle() { current = target; }
};

}  // namespace velmora
