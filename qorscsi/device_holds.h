// Which process holds a device for a run of its own: a test or a firmware
// download holds its drive from its start to its end. While one process
// holds a device, no other may hold it, and the other processes' commands
// that move or write the tape or change the drive under the run are refused;
// reading its identity, pages and logs stays allowed.
//
// The processes of one user meet through lock files in a folder only the
// user may write (platform::UserRuntimeFolder): one file per device, named
// by a hash of the device's identity, locked with flock for as long as the
// holder holds it and holding the holder's "process N (NAME)". The system
// lets a lock go when its process ends, however it ends; a holder that lets
// go removes its file.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "platform/user_folder.h"

namespace qorscsi {

class DeviceHolds {
 public:
  virtual ~DeviceHolds() = default;
  // Makes this process the holder of the device |identity| names. True; or
  // false with who holds it in |holder|.
  virtual bool Take(const std::string& identity, std::string* holder) = 0;
  // Lets the device go.
  virtual void Release(const std::string& identity) = 0;
  // Whether another process holds the device, with who in |holder|.
  virtual bool HeldElsewhere(const std::string& identity, std::string* holder) = 0;
};

// Holds shared by the processes of one user through lock files in |folder|.
class FileDeviceHolds final : public DeviceHolds {
 public:
  // |self| is how this process is named to the others ("process N (NAME)").
  FileDeviceHolds(std::string folder, std::string self);

  bool Take(const std::string& identity, std::string* holder) override;
  void Release(const std::string& identity) override;
  bool HeldElsewhere(const std::string& identity, std::string* holder) override;

  // The lock file of |identity|.
  [[nodiscard]] std::string PathOf(const std::string& identity) const;

 private:
  // Who holds |path| as its file says; "another process" when it says nothing.
  static std::string HolderOf(const std::string& path);

  std::string folder_;
  std::string self_;
  std::map<std::string, platform::LockedFile> held_;
};

// Whether the command |cdb| (|length| bytes) moves or writes the tape or
// changes the drive under a run that holds it: REWIND, READ, WRITE, WRITE
// FILEMARKS, SPACE, LOCATE, ERASE, LOAD UNLOAD, FORMAT, VERIFY, WRITE BUFFER
// (data or firmware), MODE SELECT, LOG SELECT (which clears the counters a
// run judges by) and a self test.
[[nodiscard]] bool ChangesTheDrive(const uint8_t* cdb, size_t length);

}  // namespace qorscsi
