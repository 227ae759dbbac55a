#pragma once
// A progress bar on stderr when it is a terminal, shown only once a render has run for about
// a second. Main thread only.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace render {

class Progress {
public:
    explicit Progress(size_t total) : total_(total), enabled_(isatty(STDERR_FILENO) != 0 && total > 0) {}
    ~Progress()
    {
        if (!shown_) return;
        draw(total_);
        std::fputs("\n", stderr);
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(size_t done)
    {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        shown_ = true;
        draw(done);
    }

private:
    void draw(size_t done) const
    {
        const size_t width = 40, filled = width * done / total_;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                     std::string(width - filled, ' ').c_str(), static_cast<int>(100 * done / total_));
        std::fflush(stderr);
    }

    size_t total_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_ {};
};

}  // namespace render
