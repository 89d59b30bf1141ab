#include "qorscsi/ports/iscsi/iscsi_credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/trim.h"

namespace qorscsi {
namespace {

constexpr size_t kMaxChapFileBytes = 4096;
constexpr mode_t kGroupAndOthers = S_IRWXG | S_IRWXO;
constexpr size_t kMaxHostNameLength = 255;

// Uses explicit_bzero because a compiler may drop a plain memset of memory that is not read again;
// clear() alone would leave the bytes in place.
void Wipe(std::string& secret) {
  if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

// Reads the whole open file |fd| (at most kMaxChapFileBytes) into |text|.
int ReadAll(int fd, std::string* text) {
  std::array<char, 512> chunk{};
  while (true) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    text->append(chunk.data(), static_cast<size_t>(n));
    explicit_bzero(chunk.data(), chunk.size());
    // Tested after the append, so text of exactly 4096 bytes passes, and the string holds at most
    // 4096 + 512 bytes when EFBIG is returned.
    if (text->size() > kMaxChapFileBytes) return EFBIG;
  }
}

int ParseChapText(std::string_view text, const std::string& path, ChapCredentials* credentials,
                  std::string* error) {
  int lineNumber = 0;
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    const std::string_view line = platform::TrimWhiteSpace(text.substr(0, newline));
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    ++lineNumber;
    if (line.empty() || line.front() == '#') continue;
    const size_t equals = line.find('=');
    const std::string where = path + " line " + std::to_string(lineNumber);
    if (equals == std::string_view::npos) {
      *error = where + " is not 'key = value'";
      return EINVAL;
    }
    const std::string_view key = platform::TrimWhiteSpace(line.substr(0, equals));
    std::string value(platform::TrimWhiteSpace(line.substr(equals + 1)));
    if (key == "username") {
      credentials->Username = value;
    } else if (key == "password") {
      credentials->Password = value;
    } else if (key == "target_username") {
      credentials->TargetUsername = value;
    } else if (key == "target_password") {
      credentials->TargetPassword = value;
    } else {
      // No text of the line: with a colon typed for the equals sign, and a
      // secret that ends in '=' as base64 does, the "key" is the secret.
      *error = where +
               " has no known key before its '=' (username, password, target_username, "
               "target_password)";
      Wipe(value);
      return EINVAL;
    }
    Wipe(value);
  }
  if (credentials->Username.empty() || credentials->Password.empty()) {
    *error = path + " needs both a username and a password";
    return EINVAL;
  }
  if (credentials->TargetUsername.empty() != credentials->TargetPassword.empty()) {
    *error = path + " needs target_username and target_password together";
    return EINVAL;
  }
  return 0;
}

}  // namespace

void ChapCredentials::Clear() {
  Username.clear();
  TargetUsername.clear();
  Wipe(Password);
  Wipe(TargetPassword);
}

std::string LocalHostName() {
  std::array<char, kMaxHostNameLength + 1> name{};
  // The array has one byte more than gethostname is told of, and that byte stays zero, so a name
  // cut to 255 characters still ends.
  if (gethostname(name.data(), kMaxHostNameLength) != 0 || name[0] == '\0') return "localhost";
  return std::string(name.data());
}

std::string IscsiInitiatorName(const char* variable, const std::string& hostName) {
  // A name from the variable is used exactly as given, without the mapping below.
  if (variable != nullptr && variable[0] != '\0') return variable;
  std::string suffix;
  for (char c : hostName) {
    const auto byte = static_cast<unsigned char>(c);
    const bool kept = std::isalnum(byte) != 0 || c == '.' || c == '-';
    // For example "My_Host.lan" becomes "my-host.lan".
    suffix += kept ? static_cast<char>(std::tolower(byte)) : '-';
  }
  if (suffix.empty()) suffix = "localhost";
  return kIscsiInitiatorPrefix + suffix;
}

int LoadChapFile(const std::string& path, ChapCredentials* credentials, std::string* error) {
  credentials->Clear();
  // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps the open of a FIFO from waiting
  // for a writer before the file type can be checked.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int failure = errno;
    *error = "the CHAP credential file " + path + " cannot be opened: " +
             (failure == ELOOP ? "it is a symbolic link" : std::strerror(failure));
    return failure == ELOOP ? EPERM : failure;
  }
  struct stat st {};
  int result = ::fstat(fd, &st) == 0 ? 0 : errno;
  if (result != 0) {
    *error = "the CHAP credential file " + path + " cannot be examined: " + std::strerror(result);
  } else if (!S_ISREG(st.st_mode)) {
    *error = "the CHAP credential file " + path + " is not a regular file";
    result = EPERM;
  } else if (st.st_uid != geteuid()) {
    *error = "the CHAP credential file " + path + " does not belong to this user";
    result = EPERM;
  } else if ((st.st_mode & kGroupAndOthers) != 0) {
    *error = "the CHAP credential file " + path +
             " may be read by others; allow only its owner (chmod 600)";
    result = EPERM;
  }
  std::string text;
  if (result == 0) {
    result = ReadAll(fd, &text);
    if (result != 0) {
      *error = "the CHAP credential file " + path + " cannot be read: " + std::strerror(result);
    }
  }
  ::close(fd);
  if (result == 0) result = ParseChapText(text, path, credentials, error);
  Wipe(text);
  // The parser may have stored some fields before it met a bad line; they must not reach the
  // caller.
  if (result != 0) credentials->Clear();
  return result;
}

}  // namespace qorscsi
