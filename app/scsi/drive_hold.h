// A drive held for a whole run: a test or a firmware download holds its
// drive from its start to its end, so that no other process starts a test or
// a download on it, or moves or writes its tape, meanwhile; reading its
// identity, pages and logs beside the run stays allowed. The hold is taken
// when a DriveHold is made and let go when it goes; holds of one process
// nest (the command line holds the drive around a test that holds it too).
#pragma once

#include <string>

#include "app/common/drive_record.h"
#include "app/scsi/command_outcome.h"
#include "app/scsi/scsi_transport.h"

namespace veltr {

// "in use by HOLDER": how a drive |holder| holds is marked.
[[nodiscard]] std::string InUseByText(const std::string& holder);
// The sentence that tells the user that |holder| holds the drive at
// |port|:|target|:|lun| for a run of its own.
[[nodiscard]] std::string DriveHeldText(uint8_t port, uint8_t target, uint8_t lun,
                                        const std::string& holder);

// Who keeps the drive at |port|:|target|:|lun| from this process for a run
// of its own, when |refused|, the outcome of a command to it, was refused
// as held (SS_DEVICE_HELD: on Linux every command but INQUIRY, while another
// program holds the drive's sg node): the holder as the library tells it,
// else "another program". Empty for any other outcome.
[[nodiscard]] std::string HolderOfRefusal(ScsiTransport& transport, uint8_t port, uint8_t target,
                                          uint8_t lun, const CommandOutcome& refused);

class DriveHold {
 public:
  // Holds the drive |drive| names.
  DriveHold(ScsiTransport& transport, const DriveRecord& drive);
  ~DriveHold();  // lets the drive go
  DriveHold(const DriveHold&) = delete;
  DriveHold& operator=(const DriveHold&) = delete;

  // False when another process holds the drive: the run must not start. A
  // library that cannot hold drives (a host ASPI library) refuses nothing.
  [[nodiscard]] bool MayRun() const { return !refused_; }
  // Who holds the drive when another process does ("process N (NAME)").
  [[nodiscard]] const std::string& Holder() const { return holder_; }
  // The sentence that tells the user so.
  [[nodiscard]] std::string RefusalText() const;

 private:
  ScsiTransport& transport_;
  uint8_t port_;
  uint8_t target_;
  uint8_t lun_;
  bool taken_ = false;
  bool refused_ = false;
  std::string holder_;
};

}  // namespace veltr
