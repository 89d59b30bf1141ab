/*
 * Judges from the platform names and environment variables alone whether Qt can start; no display
 * is contacted. DisplayAvailable picks the list to use and accepts it at the first entry for which
 * PlatformStarts holds.
 */
#include "app/shell/display_check.h"

#include <string_view>

namespace veltr {
namespace {

bool Set(const EnvironmentLookup& getenv, const char* name) {
  // A variable set to an empty text counts as not set.
  const char* value = getenv(name);
  return value != nullptr && value[0] != '\0';
}

// Whether the platform |name| (its plugin name, options after ':' ignored)
// can start.
bool PlatformStarts(std::string_view name, const EnvironmentLookup& getenv) {
  name = name.substr(0, name.find(':'));
  if (name.empty()) return false;
  if (name == "xcb") return Set(getenv, "DISPLAY");
  if (name.starts_with("wayland")) return Set(getenv, "WAYLAND_DISPLAY");
  return true;  // offscreen, vnc, minimal, eglfs, linuxfb, ...
}

}  // namespace

bool DisplayAvailable(const char* platformArgument, const EnvironmentLookup& getenv) {
  std::string_view platforms =
      platformArgument != nullptr && platformArgument[0] != '\0' ? platformArgument : "";
  if (platforms.empty()) {
    const char* variable = getenv("QT_QPA_PLATFORM");
    if (variable != nullptr) platforms = variable;
  }
  if (platforms.empty()) return Set(getenv, "DISPLAY") || Set(getenv, "WAYLAND_DISPLAY");
  while (!platforms.empty()) {
    const size_t end = platforms.find(';');
    // For the last entry end is npos and substr takes the rest. With "xcb;offscreen" and no
    // DISPLAY, xcb fails and offscreen then succeeds.
    if (PlatformStarts(platforms.substr(0, end), getenv)) return true;
    if (end == std::string_view::npos) break;
    platforms.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace veltr
