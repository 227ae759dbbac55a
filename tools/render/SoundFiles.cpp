// Reading the input and writing the output with libsndfile, with errors in plain words.

#include "SoundFiles.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "RenderError.h"

namespace render {
namespace {

// Drops the result of sf_close, which is enough for reading; writeStereo closes its file by hand
// to see that result.
struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

std::string folderOf(const std::string& path)
{
    // "out.wav" gives ".", "/out.wav" gives "/" and "mix/out.wav" gives "mix".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Why a file could not be written, from the system's error number.
std::string writeProblem(int error, const std::string& path)
{
    switch (error) {
    case ENOENT: return "the folder " + folderOf(path) + " does not exist";
    case ENOTDIR: return "part of the path is not a folder";
    case EACCES:
    case EPERM: return "no permission to write it";
    case EISDIR: return "it is a folder";
    case EROFS: return "the file system is read-only";
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk quota is used up";
    // A failed write need not leave a system error number, and strerror(0) would describe a
    // success.
    case 0: return "the write failed";
    default: return std::strerror(error);
    }
}

}  // namespace

void checkOutput(const std::string& input, const std::string& output)
{
    struct stat in {}, out {};
    if (stat(output.c_str(), &out) == 0) {
        // Device and inode identify the file itself, so a symlink, a hard link or another spelling
        // of the input's path is caught as well. Opening such an output would empty the input.
        if (stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            throw RenderError("output " + output + " is the input file; refusing to overwrite it");
        if (S_ISDIR(out.st_mode)) throw RenderError("cannot write output " + output + ": " + writeProblem(EISDIR, output));
        // Asks for permission without opening the file, so an existing output keeps its content
        // until the render is done.
        if (access(output.c_str(), W_OK) != 0)
            throw RenderError("cannot write output " + output + ": " + writeProblem(errno, output));
        // An existing file is rewritten in place, which needs no write permission on its folder.
        return;
    }
    const std::string folder = folderOf(output);
    struct stat dir {};
    if (stat(folder.c_str(), &dir) != 0)
        throw RenderError("cannot write output " + output + ": " + writeProblem(ENOENT, output));
    if (!S_ISDIR(dir.st_mode))
        throw RenderError("cannot write output " + output + ": " + folder + " is not a folder");
    // Creating a file takes both write and search permission on the folder.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        throw RenderError("cannot write output " + output + ": no permission to write in " + folder);
}

Audio readMono(const std::string& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        throw RenderError("cannot read input " + path + ": " +
                          (errno == ENOENT ? std::string("no such file") : std::strerror(errno)));
    if (S_ISDIR(status.st_mode)) throw RenderError("cannot read input " + path + ": it is a folder");
    // Only a regular file's size is conclusive: a pipe reports 0 bytes and may still deliver data.
    if (S_ISREG(status.st_mode) && status.st_size == 0) throw RenderError("input " + path + " is empty (0 bytes)");

    SF_INFO info {};
    const SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    // Without a handle to ask, a null argument fetches the error of the failed open.
    if (!file) throw RenderError("cannot read input " + path + ": " + sf_strerror(nullptr));
    if (info.frames <= 0) throw RenderError("input " + path + " holds no samples");
    std::vector<float> frames(static_cast<size_t>(info.frames) * info.channels);
    // Counts frames, not samples: a stereo file of 100 frames fills 200 floats. A short read is
    // refused, so a damaged file is not rendered with silence at its end.
    const sf_count_t got = sf_readf_float(file.get(), frames.data(), info.frames);
    if (got != info.frames) throw RenderError("cannot read input " + path + ": the file ends early");

    Audio audio;
    audio.sampleRate = static_cast<unsigned>(info.samplerate);
    if (info.channels == 1) {
        audio.samples = std::move(frames);
        return audio;
    }
    std::fprintf(stderr, "velmora-render: mixing the %d channels of %s to mono\n", info.channels, path.c_str());
    audio.samples.resize(static_cast<size_t>(info.frames));
    for (size_t f = 0; f < audio.samples.size(); ++f) {
        // The mix is the average, so it cannot be louder than the loudest channel: 0.5 and 0.1
        // give 0.3.
        float sum = 0.0f;
        for (int c = 0; c < info.channels; ++c) sum += frames[f * info.channels + c];
        audio.samples[f] = sum / static_cast<float>(info.channels);
    }
    return audio;
}

void writeStereo(const std::string& path, const OutputFormat& format, const Audio& stereo)
{
    // Empties an existing file at once, so checkOutput must have ruled out the input before this.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw RenderError("cannot write output " + path + ": " + writeProblem(errno, path));
    struct stat status {};
    // Only a regular file is removed after a failure; a device or pipe given as output stays.
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    // Removes the partial file and returns the error for the caller to throw. The error number is
    // passed in because unlink may change errno.
    auto failure = [&](int error) {
        if (regular) unlink(path.c_str());
        return RenderError("cannot write output " + path + ": " + writeProblem(error, path));
    };

    SF_INFO info {};
    info.samplerate = static_cast<int>(stereo.sampleRate);
    info.channels = 2;
    info.format = format.sndfileFormat;
    // Cleared so that an old error number is not taken for the cause of a failure here.
    errno = 0;
    SNDFILE* opened = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (opened == nullptr) {
        const int error = errno;
        close(fd);
        if (error == 0) {  // libsndfile refused the format itself, not the file system
            if (regular) unlink(path.c_str());
            throw RenderError("cannot write output " + path + ": " + sf_strerror(nullptr));
        }
        throw failure(error);
    }
    SndfilePtr file(opened);
    // Makes values past full scale stop at the limit when converted to integers; without it they
    // could wrap around to the opposite sign.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const sf_count_t frames = static_cast<sf_count_t>(stereo.samples.size() / 2);
    errno = 0;
    const sf_count_t written = sf_writef_float(file.get(), stereo.samples.data(), frames);
    // Saved before closing, which may overwrite errno.
    int error = errno;
    // Closing flushes data and completes the header, so a full disk may show up only now.
    // Releasing the pointer first keeps its deleter from closing the file twice.
    const int closed = sf_close(file.release());
    if (written != frames || closed != 0) {
        // An error from the write comes first; the one left by closing is used only when the write
        // left none.
        if (error == 0) error = errno;
        throw failure(error);
    }
}

}  // namespace render
