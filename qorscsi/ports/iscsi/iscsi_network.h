// The iSCSI port driver's way onto the network: discovery, login and one SCSI
// command at a time on a logged-in session. The driver holds only these
// interfaces, so that its tests can play a network that loses connections,
// times out or resets; LibiscsiNetwork (libiscsi_network.h) is the real one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qorscsi/ports/iscsi/iscsi_credentials.h"

namespace qorscsi {

// Where and as whom to log in.
struct IscsiLogin {
  std::string Portal;                     // "HOST:PORT" or "[IPv6]:PORT"
  std::string Target;                     // the target's iSCSI name; empty for a discovery session
  std::string Initiator;                  // this side's iSCSI name
  const ChapCredentials* Chap = nullptr;  // null: no CHAP offered
  uint32_t TimeoutSeconds = 0;            // for connecting and logging in (and out)
};

enum class IscsiDirection : uint8_t { kNone, kIn, kOut };

// One SCSI command for a LUN of the session's target.
struct IscsiCommand {
  uint16_t Lun = 0;  // the LUN as REPORT LUNS lists it (its first two bytes)
  const uint8_t* Cdb = nullptr;
  uint8_t CdbLength = 0;
  IscsiDirection Direction = IscsiDirection::kNone;
  uint8_t* Data = nullptr;  // DataLength bytes: filled (kIn) or sent (kOut)
  uint32_t DataLength = 0;
  uint32_t TimeoutSeconds = 0;  // the command's time limit; 0 is none
  uint8_t* Sense = nullptr;     // room for the sense data of a CHECK CONDITION
  uint8_t SenseCapacity = 0;
};

// How a command ended.
enum class IscsiOutcome : uint8_t {
  kCompleted,       // the target answered with a status (CHECK CONDITION included)
  kTimedOut,        // no answer within the time limit; the task was aborted
  kConnectionLost,  // the connection broke before the answer; the session is gone
  kReset,           // the task was ended by a reset of the target or LUN
  kFailed,          // the target or the protocol failed the command otherwise
};

struct IscsiResult {
  IscsiOutcome Outcome = IscsiOutcome::kFailed;
  uint8_t Status = 0;       // kCompleted: the SCSI status byte
  uint8_t SenseLength = 0;  // kCompleted: sense bytes written (at most SenseCapacity)
};

// A logged-in session with one target. Destroying it logs out.
class IscsiSession {
 public:
  virtual ~IscsiSession() = default;
  // Runs one command; blocks until it ends.
  virtual IscsiResult Execute(const IscsiCommand& command) = 0;
  // False once the connection is known to be gone, including a connection
  // the target closed while the session sat idle for a second or more
  // (looked at without waiting): the session then takes no further commands,
  // and the driver logs in again.
  [[nodiscard]] virtual bool Usable() = 0;
};

class IscsiNetwork {
 public:
  virtual ~IscsiNetwork() = default;
  // SendTargets discovery on a discovery session at login.Portal: the names
  // of the targets it lists. Returns 0, or an errno with the reason in
  // |reason|.
  virtual int Discover(const IscsiLogin& login, std::vector<std::string>* targets,
                       std::string* reason) = 0;
  // Logs in to login.Target at login.Portal. Returns 0 with the session, or
  // an errno with the reason in |reason|.
  virtual int Login(const IscsiLogin& login, std::unique_ptr<IscsiSession>* session,
                    std::string* reason) = 0;
};

}  // namespace qorscsi
