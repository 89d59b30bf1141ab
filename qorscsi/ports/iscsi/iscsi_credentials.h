// Who the iSCSI port driver says it is: the initiator name and, when the
// targets ask for it, CHAP credentials.
//
// The initiator name comes from QORSCSI_ISCSI_INITIATOR, or else is
// "iqn.2024-01.org.veltr:" followed by the host's name, so that one computer
// always logs in under the same name.
//
// CHAP credentials are read only from a file whose path QORSCSI_ISCSI_CHAP_FILE
// gives: never from the command line or the environment. The file must be a
// regular file (not a link) owned by the user, readable and writable by the
// user alone (no permission bits for group or others). It holds lines
//   username = NAME
//   password = SECRET
// and, for mutual CHAP, where the target proves itself too,
//   target_username = NAME
//   target_password = SECRET
// Blank lines and lines starting with '#' are ignored. No message ever
// contains a password.
#pragma once

#include <string>

namespace qorscsi {

inline constexpr char kIscsiInitiatorVariable[] = "QORSCSI_ISCSI_INITIATOR";
inline constexpr char kIscsiChapFileVariable[] = "QORSCSI_ISCSI_CHAP_FILE";
inline constexpr char kIscsiInitiatorPrefix[] = "iqn.2024-01.org.veltr:";

struct ChapCredentials {
  ChapCredentials() = default;
  ChapCredentials(const ChapCredentials&) = default;
  ChapCredentials& operator=(const ChapCredentials&) = default;
  ~ChapCredentials() { Clear(); }
  // Empties every field, overwriting the secrets first.
  void Clear();

  std::string Username;
  std::string Password;
  std::string TargetUsername;  // mutual CHAP; empty when not used
  std::string TargetPassword;
};

// The initiator name from QORSCSI_ISCSI_INITIATOR when it is set and not
// empty, else the default for |hostName| (lowercase; characters an iSCSI
// name cannot hold become '-').
[[nodiscard]] std::string IscsiInitiatorName(const char* variable, const std::string& hostName);

// The host's name, as gethostname gives it ("localhost" when it cannot).
[[nodiscard]] std::string LocalHostName();

// Reads the credential file |path|. Returns 0; or an errno with the reason in
// |error|: EPERM for a file that is a link, not a regular file, not the
// user's own, or open to group or others; EINVAL for a malformed file (an
// unknown key, a line without '=', a missing or empty username or password, a
// target name without its password or the other way round: the message names
// the line by its number and says no text of the file); the errno of a
// failed open or read.
[[nodiscard]] int LoadChapFile(const std::string& path, ChapCredentials* credentials,
                               std::string* error);

}  // namespace qorscsi
