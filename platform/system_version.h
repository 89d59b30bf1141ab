// Which family of the original host platform the system behaves as. The
// request path has two ways of working (synchronous native requests, or
// forwarding to a host ASPI library with completion events); the host decides.
#pragma once

namespace platform {

enum class PlatformFamily {
  kNative,     // native requests: the pass-through library answers them itself
  kForwarding  // requests go to a host ASPI library (the 95/98-style path)
};

class SystemVersion {
 public:
  virtual ~SystemVersion() = default;
  virtual PlatformFamily Family() const = 0;
};

// The running host. Linux always takes the native path.
class HostSystemVersion final : public SystemVersion {
 public:
  PlatformFamily Family() const override { return PlatformFamily::kNative; }
};

// Test double: a fixed answer.
class FixedSystemVersion final : public SystemVersion {
 public:
  explicit FixedSystemVersion(PlatformFamily family) : family_(family) {}
  PlatformFamily Family() const override { return family_; }

 private:
  PlatformFamily family_;
};

}  // namespace platform
