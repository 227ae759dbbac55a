// A private X server (Xvfb) for one test process: started on a display number the server picks
// itself (-displayfd), so parallel tests never share or race for one; DISPLAY points at it while
// it lives, and the destructor stops it.
#pragma once

#include <string>
#include <sys/types.h>

namespace velmora::uitest {

class PrivateDisplay {
public:
    // Starts Xvfb with one screen of the given size (24-bit colour). available() is false when
    // Xvfb is missing or did not start within a few seconds; why() says why.
    PrivateDisplay(int width = 2048, int height = 1536);
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool available() const { return !name_.empty(); }
    const std::string& name() const { return name_; }  // ":N"
    const std::string& why() const { return why_; }

private:
    pid_t server_ = -1;
    std::string name_;
    std::string why_;
    std::string previous_;
    bool hadPrevious_ = false;
};

}  // namespace velmora::uitest
