// The user's own files: where the program may write them, and opening them
// so that nobody else's file is written in their place.
//
// A folder that other users can write (a sticky /tmp, a group's shared
// folder) lets them plant a name before the program writes it: a symbolic
// link to one of the user's files, a hard link to it, a file of their own
// that the user's data would then go into. So the program writes its files
// only into folders no one else can write (OwnFolder), never through a
// symbolic link, and only into a regular file that belongs to the user and
// has no other name (OpenOwnFile). Files it reads and trusts (a profile
// table, a firmware list) belong to the user or root and no one else may
// write them (OpenTrustedFile).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Why a file or folder is refused.
enum class FileRefusal {
  kNone,
  kSystem,        // the system's error (SystemError) - it does not exist, cannot be opened, ...
  kLink,          // a symbolic link
  kNotRegular,    // not a regular file (a folder, a device, a pipe)
  kForeign,       // it belongs to another user (not root)
  kOtherNames,    // a regular file with more than one name (a hard link)
  kOthersWrite,   // other users can write it (group or others' write permission)
  kSharedFolder,  // its folder belongs to another user or other users can write it
  kInUse,         // one of the files the caller named as not to be written
};

// The outcome of a look at a file or folder; Fd is -1 unless it was opened.
struct FileCheck {
  int Fd = -1;
  FileRefusal Refusal = FileRefusal::kNone;
  int SystemError = 0;  // for kSystem

  [[nodiscard]] bool Ok() const { return Refusal == FileRefusal::kNone; }
  // The reason in words ("it is a symbolic link", "No such file or
  // directory", ...); empty when nothing was refused.
  [[nodiscard]] std::string Reason() const;
};

// Whether |folder| is a folder the user's files may go into: it exists, it
// belongs to this user (or to root) and no one else can write it.
[[nodiscard]] FileCheck OwnFolder(const std::string& folder);

// Makes |folder| and its missing parents with mode 0700, as the folders of
// the user's own data are made; true when it exists afterwards.
bool MakeOwnFolder(const std::string& folder);

enum class OpenMode {
  kReplace,  // emptied after the checks, then written from the start
  kAppend,   // written at its end
};

// Opens |path| for writing as the user's own file: its folder passes
// OwnFolder, the name is not a symbolic link (O_NOFOLLOW), and the file,
// created with mode 0666 less the umask when it does not exist, is a
// regular file that belongs to this user and has no other name. A file that
// is one of |notThese| (the same file, by device and inode) is kInUse and
// left as it was. The checks come before anything is emptied.
[[nodiscard]] FileCheck OpenOwnFile(const std::string& path, OpenMode mode,
                                    std::span<const std::string> notThese = {});

// Opens |path| for reading as a file the program may trust: a regular file
// (a symbolic link is followed) that belongs to this user or to root and
// that no one else can write.
[[nodiscard]] FileCheck OpenTrustedFile(const std::string& path);

// Writes all of |bytes| to |fd|, going on after a partial write. Returns 0,
// or the error number of the write that failed (ENOSPC for a write that
// moved nothing without one).
[[nodiscard]] int WriteWhole(int fd, std::span<const uint8_t> bytes);
[[nodiscard]] int WriteWhole(int fd, std::string_view text);

// Closes |fd|; returns 0 or the error close reported (a file system that
// reports a full disk only then).
[[nodiscard]] int CloseFile(int fd);

}  // namespace platform
