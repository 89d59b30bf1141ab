// Whether the window can be shown at all, decided before Qt is started: on a
// server reached over SSH there is often no display, and Qt would end the
// program with an abort. The program then says so in one sentence and ends
// with kNoDisplayExitCode instead.
#pragma once

#include <functional>
#include <string>

namespace veltr {

inline constexpr int kNoDisplayExitCode = 1;

// The sentence the program prints when it cannot open a display.
inline constexpr char kNoDisplayMessage[] =
    "veltr: no display can be opened here, so the window cannot be shown; run it in a desktop "
    "session, over ssh -X, or with Qt's VNC platform (QT_QPA_PLATFORM=vnc), or use veltr-cli "
    "on the command line instead.";

// Reads an environment variable; null when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// Whether Qt has a platform it can start: the one named by |platformArgument|
// (the -platform option; null or empty for none) or else by QT_QPA_PLATFORM,
// each a list separated by ';'. X11 (xcb) needs DISPLAY, Wayland needs
// WAYLAND_DISPLAY; offscreen, vnc, minimal and the other platforms need no
// display server. Without a platform named, DISPLAY or WAYLAND_DISPLAY must be
// set.
[[nodiscard]] bool DisplayAvailable(const char* platformArgument, const EnvironmentLookup& getenv);

}  // namespace veltr
