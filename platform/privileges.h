// What the process may do beyond what its user may, and whose home it works
// in.
//
// The programs never run with privileges borrowed from their file: a file
// capability, set-user-ID or set-group-ID would hand them to any code a user
// can make the program load (a Qt plugin named by a variable, a library of
// the same name found first), so they refuse to start with one; privileged
// work is done by running the program as root (pkexec, sudo).
//
// A program run as root with a user's HOME (sudo -E, or sudo keeping HOME)
// would write root's files and folders into that user's home, where the user
// then cannot change or remove them. KeepHomeToOwnUser puts the home of the
// process's own user in its place first.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// Whether the process runs with privileges its user does not have: the
// kernel started it in secure-execution mode (set-user-ID, set-group-ID, or
// file capabilities that raised its capabilities), its user and group ids
// differ from their effective ones, or it holds capabilities without being
// root.
[[nodiscard]] bool HoldsBorrowedPrivileges();

// The one sentence a program started with borrowed privileges says before
// it ends: |program| is its name ("veltr"), |path| its file.
[[nodiscard]] std::string BorrowedPrivilegesRefusal(const std::string& program,
                                                    const std::string& path);

// For the user |user|, whose home in the password database is |userHome|:
// HOME is set to |userHome| when the folder it names (or, when it does not
// exist, its nearest existing parent) belongs to someone else, and each of
// XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_STATE_HOME that
// names someone else's folder, or is not an absolute path, is removed, so
// that its default under the user's own home applies. A home that belongs to
// the user changes nothing.
void KeepHomeToUser(uid_t user, const std::string& userHome);

// The same for the process's effective user, its home taken from the
// password database (nothing changes when it has no entry there).
void KeepHomeToOwnUser();

}  // namespace platform
