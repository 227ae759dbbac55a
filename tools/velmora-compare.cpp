// velmora-compare A B: exits 0 when two sound files hold the same sample data bit for bit,
// whatever their headers say. Both are read as 32-bit floats, which is exact for float files.
// Exit 1 and one line naming the first difference otherwise; 2 when a file cannot be read.

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Sound {
    SF_INFO info {};
    std::vector<float> samples;  // interleaved
};

bool readSound(const char* path, Sound& sound)
{
    SNDFILE* file = sf_open(path, SFM_READ, &sound.info);
    if (file == nullptr) {
        std::fprintf(stderr, "velmora-compare: cannot read %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    sound.samples.resize(static_cast<size_t>(sound.info.frames) * sound.info.channels);
    const sf_count_t got = sf_readf_float(file, sound.samples.data(), sound.info.frames);
    sf_close(file);
    return got == sound.info.frames;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmora-compare A B\n");
        return 2;
    }
    Sound a, b;
    if (!readSound(argv[1], a) || !readSound(argv[2], b)) return 2;
    if (a.info.channels != b.info.channels || a.info.frames != b.info.frames ||
        a.info.samplerate != b.info.samplerate) {
        std::printf("differ: %d channels x %lld frames at %d Hz against %d x %lld at %d Hz\n",
                    a.info.channels, static_cast<long long>(a.info.frames), a.info.samplerate,
                    b.info.channels, static_cast<long long>(b.info.frames), b.info.samplerate);
        return 1;
    }
    size_t differing = 0, first = 0;
    float largest = 0.0f;
    for (size_t i = 0; i < a.samples.size(); ++i) {
        if (std::memcmp(&a.samples[i], &b.samples[i], sizeof(float)) == 0) continue;
        if (differing++ == 0) first = i;
        largest = std::fmax(largest, std::fabs(a.samples[i] - b.samples[i]));
    }
    if (differing == 0) return 0;
    const int channels = a.info.channels;
    std::printf("differ: %zu samples, first at frame %zu channel %zu (%.9g against %.9g), "
                "largest difference %.9g\n",
                differing, first / channels, first % channels, a.samples[first], b.samples[first],
                largest);
    return 1;
}
