#pragma once
// What a voice at a shift of 0 should play, computed independently of the engine, and the
// measures used to compare a voice output with its input.

#include <cstddef>
#include <vector>

namespace velmora::test {

// Mean over a hop of the sum of the squared symmetric Hann windows of length N that overlap
// at 128-sample spacing (3N/1024 up to the window's N - 1 denominator).
double hannOverlap(std::size_t frameSize);

// A shift-0 voice of frame size N rebuilt from `input` in double precision (blocks counted
// from the first sample, zeros before it): every 128 samples the last N input samples are
// windowed with the symmetric Hann window, lose their DC and Nyquist components, are windowed
// again, scaled by `scale` and overlap-added one frame after the frame's first sample, so
// sample n is what the voice plays at sample n. With scale = 1 / hannOverlap(N) the overlap
// gain averages exactly 1.
std::vector<double> shiftZeroVoice(const std::vector<float>& input, std::size_t frameSize, double scale);

// The lag 0 ... maxLag at which the sum of out[n] * in[n - lag] over n in [begin, end) is
// largest (begin >= maxLag; end 0 means the end of out).
std::size_t bestLag(const std::vector<float>& out, const std::vector<float>& in, std::size_t maxLag,
                    std::size_t begin, std::size_t end = 0);

// Least-squares gain a of out[n] ~ a * reference[n] over n in [begin, end).
double regressionGain(const std::vector<float>& out, const std::vector<double>& reference, std::size_t begin,
                      std::size_t end);

// Root mean square of out[n] - reference[n] over [begin, end), and of reference alone.
double rmsDifference(const std::vector<float>& out, const std::vector<double>& reference, std::size_t begin,
                     std::size_t end);
double rms(const std::vector<double>& values, std::size_t begin, std::size_t end);

}  // namespace velmora::test
