// Files of the user's own that programs running side by side meet in: a
// folder only the user may write, and files in it locked with flock, which
// the system lets go when their process ends, however it ends.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The folder |name| for the effective user's files of this session:
// $XDG_RUNTIME_DIR/|name| when XDG_RUNTIME_DIR names a folder of the
// effective user's that no one else may write, else |name| in the effective
// user's own cache folder (~/.cache of the home folder the user database
// gives, not $HOME, so that a program run as root with another user's
// environment writes into root's). The folder is made with mode 0700 when
// missing. Empty, with the reason in |why|, when there is no such folder or
// the one found is not the user's alone (a link, another owner, a mode that
// lets others write).
[[nodiscard]] std::string UserRuntimeFolder(std::string_view name, std::string* why = nullptr);

// A file locked with flock, opened without following a link and without
// handing its descriptor to programs this process starts.
class LockedFile {
 public:
  LockedFile() = default;
  ~LockedFile();  // Close()
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  LockedFile(LockedFile&& other) noexcept;
  LockedFile& operator=(LockedFile&& other) noexcept;

  // Makes the regular file |path| (mode 0600) when missing, and takes its
  // lock alone, without waiting unless |wait|. Returns 0; EWOULDBLOCK when
  // another holds the lock; another error number when the file cannot be
  // opened or is not a regular file. A file that was removed between its
  // opening and the lock (by a holder letting go) is opened again, so the
  // lock always belongs to the file at |path|.
  [[nodiscard]] int TakeAlone(const std::string& path, bool wait = false);
  // Whether someone holds |path| alone: true when its lock cannot be shared
  // now. A missing file is held by no one; nothing is made.
  [[nodiscard]] static bool HeldAlone(const std::string& path);

  // Replaces the file's contents with |text|. Returns 0 or an error number.
  int Write(const std::string& text);
  // The file's contents, at most |limit| bytes; empty when it cannot be read.
  [[nodiscard]] std::string Read(size_t limit) const;
  // Removes the file and lets the lock go.
  void Release();
  // Lets the lock go, leaving the file.
  void Close();
  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }

 private:
  std::string path_;
  int fd_ = -1;
};

// A file name for |key| of any length and bytes: |prefix|, '-' and 16 hex
// digits of a hash of |key|.
[[nodiscard]] std::string FileNameFor(std::string_view prefix, std::string_view key);

// The contents of the regular file |path|, at most |limit| bytes, read
// without following a link; empty when it cannot be read.
[[nodiscard]] std::string ReadSmallFile(const std::string& path, size_t limit = 4096);

}  // namespace platform
