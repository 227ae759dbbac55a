/*
 * Runs Xvfb as a child process, learns its display number through a pipe and points DISPLAY at it.
 * The constructor sets the name only after a whole line has arrived, so a failed start leaves the
 * name empty and a reason stored. The destructor stops the child and puts back the DISPLAY it
 * replaced. DISPLAY belongs to the whole process, so clients that rely on it must connect while
 * the object lives.
 */
#include "PrivateDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::uitest {

namespace {

// Xvfb from the usual places, so that an emulated test process (whose PATH may be odd) finds it.
std::string findServer() {
    if (const char* explicitServer = std::getenv("VELMORA_XVFB"); explicitServer && *explicitServer)
        return explicitServer;
    for (const char* candidate : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
        if (access(candidate, X_OK) == 0) return candidate;
    return {};
}

}  // namespace

PrivateDisplay::PrivateDisplay(int width, int height) {
    const std::string server = findServer();
    if (server.empty()) {
        why_ = "Xvfb is not installed (scripts/install-deps.sh installs xvfb)";
        return;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        why_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    server_ = fork();
    if (server_ == 0) {
        // The child keeps only the write end, as descriptor 3, for -displayfd.
        dup2(pipeFds[1], 3);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execl(server.c_str(), "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
              "-noreset", "-nocursor", static_cast<char*>(nullptr));
        // After a failed exec, _exit skips the exit handlers and stdio buffers copied from the
        // parent.
        _exit(127);
    }
    // With its own write end open the parent would never see end of file if the server died early.
    close(pipeFds[1]);
    if (server_ < 0) {
        close(pipeFds[0]);
        why_ = std::string("fork: ") + std::strerror(errno);
        return;
    }
    // The server writes its display number and a newline once it accepts connections.
    std::string number;
    pollfd readable{pipeFds[0], POLLIN, 0};
    // The number may come in pieces, so reading goes on up to the newline; silence is borne for
    // 100 polls of 100 ms, about ten seconds.
    for (int waited = 0; waited < 100 && number.find('\n') == std::string::npos; ++waited) {
        if (poll(&readable, 1, 100) <= 0) continue;
        char buffer[32];
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        number.append(buffer, static_cast<size_t>(got));
    }
    close(pipeFds[0]);
    if (number.find('\n') == std::string::npos) {
        why_ = "Xvfb did not start";
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
        server_ = -1;
        return;
    }
    name_ = ":" + number.substr(0, number.find('\n'));
    if (const char* previous = std::getenv("DISPLAY")) {
        previous_ = previous;
        hadPrevious_ = true;
    }
    setenv("DISPLAY", name_.c_str(), 1);
}

PrivateDisplay::~PrivateDisplay() {
    // A failed start leaves -1 here, and kill with -1 would signal every process it may reach.
    if (server_ <= 0) return;
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
    if (hadPrevious_)
        setenv("DISPLAY", previous_.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

}  // namespace velmora::uitest
