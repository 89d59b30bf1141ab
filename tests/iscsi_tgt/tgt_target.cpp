#include "tests/iscsi_tgt/tgt_target.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace veltr_test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartLimit = std::chrono::seconds(10);
// How long tgtd may take to leave by itself before Stop kills it.
constexpr auto kStopLimit = std::chrono::seconds(3);
constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr char kLoopback[] = "127.0.0.1";
constexpr char kControlFolder[] = "/var/run/tgtd";
constexpr char kTapeBarcode[] = "VELTR001";
constexpr uint16_t kMaxControlPort = 32767;

// Runs |arguments| (the program first, found on the search path with /usr/sbin
// added) and waits. Returns the exit status, -1 when it could not run; its
// standard output and error go to |output|.
int RunProgram(const std::vector<std::string>& arguments, std::string* output) {
  // Close-on-exec keeps both pipe ends out of the program that is run. The copies dup2 makes do
  // not carry the flag, so its standard output and error stay open.
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return -1;
  }
  if (child == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string program = "/usr/sbin/" + arguments[0];
    // execv returns only if it failed, and then the search path is tried. If that fails too, the
    // child ends with 127, which the caller receives as an ordinary exit status, not as -1.
    execv(program.c_str(), argv.data());
    execvp(arguments[0].c_str(), argv.data());
    // _exit, not exit: the child must not flush stdio buffers or run exit handlers it inherited
    // from the test process.
    _exit(127);
  }
  // While the parent held this end open, the read loop would never see end of file.
  close(pipeFds[1]);
  std::string text;
  std::array<char, 512> chunk{};
  ssize_t n = 0;
  // The output is drained before waiting for the child; the other way round, a child that filled
  // the pipe would block and never exit. A read interrupted by a signal is tried again.
  while ((n = read(pipeFds[0], chunk.data(), chunk.size())) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(chunk.data(), static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (output != nullptr) *output = text;
  // A program ended by a signal has no exit status and counts as -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A port on the loopback address that nobody listens on now.
uint16_t FreePort() {
  // Binding to port 0 lets the system choose, and getsockname tells what it chose. The socket is
  // closed again so that tgtd can bind the port. 0 means failure.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// A bare TCP connection, closed at once without an iSCSI login, so it leaves no session behind.
bool Accepts(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, kLoopback, &address.sin_addr);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return connected;
}

// Gives an empty text when the log cannot be opened.
std::string ReadLog(const std::filesystem::path& path) {
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "r")) {
    std::array<char, 512> chunk{};
    while (size_t n = std::fread(chunk.data(), 1, chunk.size(), file))
      text.append(chunk.data(), n);
    std::fclose(file);
  }
  return text;
}

}  // namespace

TgtTarget::~TgtTarget() {
  Stop();
}

std::string TgtTarget::Portal() const {
  return std::string(kLoopback) + ":" + std::to_string(port_);
}

// Meant for the time between Start and Stop: outside it control_ is 0, which is the number of a
// system-wide tgtd.
bool TgtTarget::Admin(const std::vector<std::string>& arguments, std::string* output) const {
  std::vector<std::string> command = {"tgtadm", "-C", std::to_string(control_)};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProgram(command, output) == 0;
}

bool TgtTarget::Start(const TgtOptions& options, std::string* error) {
  Stop();
  std::string folder = (std::filesystem::temp_directory_path() / "veltr-tgt-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    *error = std::string("cannot make a temporary folder: ") + std::strerror(errno);
    return false;
  }
  folder_ = folder;
  port_ = FreePort();
  if (port_ == 0) {
    *error = "no free port on the loopback address";
    return false;
  }
  control_ = static_cast<uint16_t>(port_ % kMaxControlPort + 1);
  const std::filesystem::path log = folder_ / "tgtd.log";
  const std::string portal = "portal=" + Portal();
  pid_ = fork();
  if (pid_ < 0) {
    *error = std::string("cannot start tgtd: ") + std::strerror(errno);
    return false;
  }
  if (pid_ == 0) {
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (logFd >= 0) {
      dup2(logFd, STDOUT_FILENO);
      dup2(logFd, STDERR_FILENO);
    }
    const std::string control = std::to_string(control_);
    execl("/usr/sbin/tgtd", "tgtd", "-f", "-C", control.c_str(), "--iscsi", portal.c_str(),
          static_cast<char*>(nullptr));
    execlp("tgtd", "tgtd", "-f", "-C", control.c_str(), "--iscsi", portal.c_str(),
           static_cast<char*>(nullptr));
    std::fprintf(stderr, "tgtd cannot be run: %s (is the Debian package tgt installed?)\n",
                 std::strerror(errno));
    _exit(127);
  }
  if (!WaitUntilReady(error)) {
    *error += "; tgtd said: " + ReadLog(log);
    Stop();
    return false;
  }

  const std::string image = (folder_ / "tape.img").string();
  const std::string tid = "1";
  std::string output;
  auto step = [&](const std::vector<std::string>& command, bool admin) {
    const bool done = admin ? Admin(command, &output) : RunProgram(command, &output) == 0;
    if (!done) *error = "'" + command[0] + " " + command[1] + " ...' failed: " + output;
    return done;
  };
  bool made = step({"tgtimg", "--op", "new", "--device-type", "tape", "--barcode", kTapeBarcode,
                    "--size", std::to_string(options.TapeMegabytes), "--type", "data",
                    "--thin-provisioning", "--file", image},
                   false) &&
              step({"--lld", "iscsi", "--mode", "target", "--op", "new", "--tid", tid,
                    "--targetname", kTgtTargetName},
                   true) &&
              step({"--lld", "iscsi", "--mode", "logicalunit", "--op", "new", "--tid", tid, "--lun",
                    std::to_string(kTgtTapeLun), "--device-type", "tape", "--bstype", "ssc",
                    "--backing-store", image},
                   true) &&
              step({"--lld", "iscsi", "--mode", "target", "--op", "bind", "--tid", tid,
                    "--initiator-address", "ALL"},
                   true);
  if (made && (!options.Vendor.empty() || !options.Product.empty())) {
    std::string params;
    if (!options.Vendor.empty()) params = "vendor_id=" + options.Vendor;
    if (!options.Product.empty())
      params += (params.empty() ? "" : ",") + std::string("product_id=") + options.Product;
    made = step({"--lld", "iscsi", "--mode", "logicalunit", "--op", "update", "--tid", tid, "--lun",
                 std::to_string(kTgtTapeLun), "--params", params},
                true);
  }
  if (made && !options.ChapUser.empty()) {
    made = step({"--lld", "iscsi", "--mode", "account", "--op", "new", "--user", options.ChapUser,
                 "--password", options.ChapPassword},
                true) &&
           step({"--lld", "iscsi", "--mode", "account", "--op", "bind", "--tid", tid, "--user",
                 options.ChapUser},
                true);
  }
  if (!made) Stop();
  return made;
}

bool TgtTarget::WaitUntilReady(std::string* error) {
  const Clock::time_point limit = Clock::now() + kStartLimit;
  while (Clock::now() < limit) {
    int status = 0;
    // A child that has ended is reaped here. Clearing pid_ keeps Stop from waiting for or killing
    // a process id the system may have given to another process.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *error = "tgtd ended at start-up";
      return false;
    }
    // Both are needed: the set-up steps use the control socket, and initiators use the iSCSI port.
    if (Admin({"--mode", "sys", "--op", "show"}) && Accepts(port_)) return true;
    std::this_thread::sleep_for(kPollInterval);
  }
  *error = "tgtd did not answer within 10 s";
  return false;
}

int TgtTarget::DropConnections() const {
  std::string output;
  if (!Admin({"--lld", "iscsi", "--mode", "conn", "--op", "show", "--tid", "1"}, &output)) {
    return -1;
  }
  // "Session: N" lines, each followed by its "Connection: M" lines.
  std::istringstream lines(output);
  std::string line;
  std::string session;
  int dropped = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word;
    std::string number;
    words >> word >> number;
    // A connection is addressed by its session and its own number: "Session: 3" followed by
    // "Connection: 0" leads to --sid 3 --cid 0. The session is remembered until the next such
    // line.
    if (word == "Session:") session = number;
    if (word == "Connection:" && !session.empty()) {
      if (!Admin({"--lld", "iscsi", "--mode", "conn", "--op", "delete", "--tid", "1", "--sid",
                  session, "--cid", number})) {
        // Connections closed before the failure stay closed, although the count is lost.
        return -1;
      }
      ++dropped;
    }
  }
  return dropped;
}

void TgtTarget::Stop() {
  if (pid_ > 0) {
    // tgtd leaves once its targets are gone and the system is asked to stop.
    Admin({"--lld", "iscsi", "--mode", "target", "--op", "delete", "--force", "--tid", "1"});
    Admin({"--mode", "system", "--op", "delete"});
    const Clock::time_point limit = Clock::now() + kStopLimit;
    int status = 0;
    pid_t ended = 0;
    // waitpid gives 0 while tgtd is still running. The results of the two requests above are not
    // checked; this wait decides whether they worked.
    while ((ended = waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < limit)
      std::this_thread::sleep_for(kPollInterval);
    if (ended == 0) {
      kill(pid_, SIGKILL);
      // SIGKILL cannot be ignored, so this wait ends, and it keeps the child from staying behind
      // as a zombie.
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  // Separate from the process block, since a tgtd that was killed or ended at start-up can leave
  // its socket files. Removing a file that does not exist is no error.
  if (control_ != 0) {
    const std::string socket = std::string(kControlFolder) + "/socket." + std::to_string(control_);
    std::filesystem::remove(socket);
    std::filesystem::remove(socket + ".lock");
    control_ = 0;  // the number may be another target's from now on
  }
  if (!folder_.empty()) {
    std::error_code ignored;
    // The error_code form does not throw, which matters because the destructor runs this too.
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }
}

}  // namespace veltr_test
