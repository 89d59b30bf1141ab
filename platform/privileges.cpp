#include "platform/privileges.h"

#include <linux/capability.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

constexpr std::array<const char*, 4> kBaseFolderVariables = {"XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                                             "XDG_CACHE_HOME", "XDG_STATE_HOME"};

// Whether the process holds any capability in its permitted set.
bool HoldsAnyCapability() {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (const __user_cap_data_struct& word : data) {
    if (word.permitted != 0 || word.effective != 0) return true;
  }
  return false;
}

// The owner of |path|, or, when it does not exist, of its nearest existing
// parent; false when none can be looked at.
bool OwnerOf(std::string path, uid_t& owner) {
  for (;;) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
      owner = status.st_uid;
      return true;
    }
    const size_t last = path.find_last_not_of('/');
    const size_t slash = last == std::string::npos ? last : path.find_last_of('/', last);
    if (slash == std::string::npos) return false;
    path.resize(slash == 0 ? 1 : slash);
  }
}

// Whether |path| is an absolute path whose folder belongs to |user|.
bool BelongsTo(const char* path, uid_t user) {
  if (path == nullptr || path[0] != '/') return false;
  uid_t owner = 0;
  return OwnerOf(path, owner) && owner == user;
}

}  // namespace

bool HoldsBorrowedPrivileges() {
  if (::getauxval(AT_SECURE) != 0) return true;
  if (::getuid() != ::geteuid() || ::getgid() != ::getegid()) return true;
  return ::geteuid() != 0 && HoldsAnyCapability();
}

std::string BorrowedPrivilegesRefusal(const std::string& program, const std::string& path) {
  const std::string file = path.empty() ? program : path;
  return program +
         ": this program does not run with a file capability, set-user-ID or set-group-ID, since "
         "it would hand that privilege to any code its user can make it load; remove it (sudo "
         "setcap -r " +
         file + "; sudo chmod ug-s " + file +
         ") and run the program as root for the tests and the firmware download: pkexec " +
         program + ", or sudo " + program;
}

void KeepHomeToUser(uid_t user, const std::string& userHome) {
  const char* home = std::getenv("HOME");
  if (!userHome.empty() && !BelongsTo(home, user)) ::setenv("HOME", userHome.c_str(), 1);
  for (const char* variable : kBaseFolderVariables) {
    const char* value = std::getenv(variable);
    if (value != nullptr && !BelongsTo(value, user)) ::unsetenv(variable);
  }
}

void KeepHomeToOwnUser() {
  const uid_t user = ::geteuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
  passwd entry{};
  passwd* found = nullptr;
  const bool known = ::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 &&
                     found != nullptr && found->pw_dir != nullptr;
  KeepHomeToUser(user, known ? found->pw_dir : "");
}

}  // namespace platform
