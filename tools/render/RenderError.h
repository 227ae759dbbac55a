#pragma once
// The one way velmora-render reports a failure: thrown, caught in main, printed as
// "velmora-render: MESSAGE" (one line per line of the message) with its exit status. Unwinding
// instead of exiting on the spot lets every lilv and libsndfile owner release what it holds.

#include <stdexcept>
#include <string>

namespace render {

// A failure of the render itself (a file, the plugin, a value): exit status 1.
struct RenderError : std::runtime_error {
    explicit RenderError(const std::string& message, int status = 1)
        : std::runtime_error(message), exitStatus(status) {}
    int exitStatus;
};

// A mistake in how the tool was called: exit status 2, and the message points to --help.
struct UsageError : RenderError {
    explicit UsageError(const std::string& message)
        : RenderError(message + " (see velmora-render --help)", 2) {}
};

}  // namespace render
