#include "tests/kernel/kernel_guest.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace veltr_test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBootLimit = std::chrono::seconds(180);
// A guest under KVM prints its first console line well within this; one
// that has not, sits on a KVM that does not run guests (nested, say).
constexpr auto kKvmProbeLimit = std::chrono::seconds(6);
constexpr auto kStopLimit = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(10);
constexpr auto kMonitorLimit = std::chrono::seconds(20);
constexpr char kGuestMemory[] = "1024";
constexpr char kGuestProcessors[] = "2";

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

std::string LastLines(const std::string& text, size_t lines) {
  std::deque<std::string> kept;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    kept.push_back(line);
    if (kept.size() > lines) kept.pop_front();
  }
  std::string tail;
  for (const std::string& each : kept)
    tail += each + "\n";
  return tail;
}

// Runs |arguments| with the output to |log|; returns the exit status or -1.
int RunLogged(const std::vector<std::string>& arguments, const std::filesystem::path& log) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "%s cannot be run: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool KvmOpens() {
  const int fd = open("/dev/kvm", O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// One QMP session on a unix socket: the greeting, capabilities, commands.
class MonitorSession {
 public:
  explicit MonitorSession(const std::filesystem::path& socketPath) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    const timeval limit{std::chrono::seconds(kMonitorLimit).count(), 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~MonitorSession() {
    if (fd_ >= 0) close(fd_);
  }
  MonitorSession(const MonitorSession&) = delete;
  MonitorSession& operator=(const MonitorSession&) = delete;

  bool Open() {
    std::string line;
    return fd_ >= 0 && ReadLine(&line) && line.find("\"QMP\"") != std::string::npos &&
           Execute("{\"execute\":\"qmp_capabilities\"}", &line);
  }

  // Sends |command| and reads up to its answer, past any events.
  bool Execute(const std::string& command, std::string* reply) {
    const std::string text = command + "\n";
    if (send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
      return false;
    }
    std::string line;
    while (ReadLine(&line)) {
      if (line.find("\"event\"") != std::string::npos) continue;
      *reply = line;
      return line.find("\"return\"") != std::string::npos;
    }
    *reply = "no answer from QEMU's monitor";
    return false;
  }

 private:
  bool ReadLine(std::string* line) {
    for (;;) {
      if (const size_t end = buffer_.find('\n'); end != std::string::npos) {
        *line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      char chunk[4096];
      const ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  int fd_ = -1;
  std::string buffer_;
};

}  // namespace

KernelGuest::~KernelGuest() {
  Stop();
}

bool KernelGuest::Start(const GuestOptions& options, std::string* error) {
  Stop();
  const std::filesystem::path cache = VELTR_KERNEL_BED_CACHE;
  std::error_code ignored;
  std::filesystem::create_directories(cache, ignored);
  const std::filesystem::path source = VELTR_KERNEL_BED_SOURCE;
  const std::filesystem::path imageLog = cache / "make-guest-image.log";
  // flock keeps two suites of this build from making the image at once.
  if (RunLogged({"flock", (cache / "lock").string(), (source / "make-guest-image").string(),
                 cache.string(), (source / "guest-init").string()},
                imageLog) != 0) {
    *error = "the guest image cannot be made: " + LastLines(ReadText(imageLog), 5);
    return false;
  }

  std::string folder =
      (std::filesystem::temp_directory_path() / "veltr-kernel-bed-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    *error = std::string("cannot make a temporary folder: ") + std::strerror(errno);
    return false;
  }
  folder_ = folder;
  std::filesystem::create_directories(folder_ / "share" / "spool");

  const char* chosen = std::getenv("VELTR_KERNEL_BED_ACCEL");
  if (chosen != nullptr && *chosen != '\0') return Boot(options, chosen, error);
  std::string kvmError;
  if (KvmOpens() && Boot(options, "kvm", &kvmError)) return true;
  if (!kvmError.empty()) {
    std::fprintf(stderr, "kernel bed: KVM did not run the guest (%s); TCG instead\n",
                 kvmError.c_str());
  }
  return Boot(options, "tcg", error);
}

bool KernelGuest::Boot(const GuestOptions& options, const std::string& accelerator,
                       std::string* error) {
  EndQemu();
  accelerator_ = accelerator;
  const std::filesystem::path cache = VELTR_KERNEL_BED_CACHE;
  const std::filesystem::path share = folder_ / "share";
  const std::filesystem::path console = folder_ / "console.log";
  std::filesystem::remove(share / "ready");
  std::filesystem::remove(console);
  std::filesystem::remove(folder_ / "qmp.sock");

  std::vector<std::string> arguments = {
      "qemu-system-x86_64",
      "-nodefaults",
      "-no-user-config",
      "-machine",
      "q35,accel=" + accelerator,
      "-cpu",
      accelerator == "kvm" ? "host" : "max",
      "-m",
      kGuestMemory,
      "-smp",
      kGuestProcessors,
      "-display",
      "none",
      "-no-reboot",
      "-kernel",
      (cache / "vmlinuz").string(),
      "-initrd",
      (cache / "initrd.img").string(),
      "-append",
      std::string("console=ttyS0 panic=-1 loglevel=5") + (options.Shell ? " bed.shell" : ""),
      "-chardev",
      (options.Shell ? "stdio,mux=on,signal=off,logfile=" : "file,path=") + console.string() +
          ",id=serial",
      "-serial",
      "chardev:serial",
      "-qmp",
      "unix:" + (folder_ / "qmp.sock").string() + ",server=on,wait=off",
      "-fsdev",
      "local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap",
      "-device",
      "virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot",
      "-fsdev",
      "local,id=bed,path=" + share.string() + ",security_model=none",
      "-device",
      "virtio-9p-pci,fsdev=bed,mount_tag=bed",
      "-device",
      "virtio-scsi-pci,id=scsi0",
  };
  // QEMU's iSCSI driver gives up a command the target leaves unanswered
  // after 10 s; without that the guest's error handling would wait for the
  // abort of a timed-out command for as long as the target is silent.
  if (!options.TapePortal.empty()) {
    arguments.insert(
        arguments.end(),
        {"-blockdev",
         std::string("driver=iscsi,transport=tcp,portal=") + options.TapePortal +
             ",target=" + options.TapeTarget + ",lun=" + std::to_string(options.TapeLun) +
             ",timeout=10,node-name=" + kGuestTapeBackend,
         "-device",
         std::string("scsi-generic,drive=") + kGuestTapeBackend + ",bus=" + kGuestScsiBus +
             ",channel=0,scsi-id=0,lun=0,id=" + kGuestTapeDevice});
  }

  const Clock::time_point started = Clock::now();
  qemu_ = fork();
  if (qemu_ < 0) {
    *error = std::string("cannot start QEMU: ") + std::strerror(errno);
    return false;
  }
  if (qemu_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the tests
    if (!options.Shell) {
      const int fd = open((folder_ / "qemu.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
      }
      const int none = open("/dev/null", O_RDONLY);
      if (none >= 0) dup2(none, STDIN_FILENO);
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    std::fprintf(stderr,
                 "qemu-system-x86_64 cannot be run: %s (Debian packages qemu-system-x86 and "
                 "qemu-block-extra; scripts/setup installs them)\n",
                 std::strerror(errno));
    _exit(127);
  }

  const Clock::time_point limit = started + kBootLimit;
  while (Clock::now() < limit) {
    int status = 0;
    if (waitpid(qemu_, &status, WNOHANG) == qemu_) {
      qemu_ = -1;
      *error = "QEMU (" + accelerator +
               ") ended at start-up: " + LastLines(ReadText(folder_ / "qemu.log"), 5) +
               ConsoleTail();
      return false;
    }
    if (std::filesystem::exists(share / "ready")) {
      bootSeconds_ = std::chrono::duration<double>(Clock::now() - started).count();
      return true;
    }
    if (accelerator == "kvm" && Clock::now() - started > kKvmProbeLimit &&
        ReadText(console).empty()) {
      EndQemu();
      *error = "no console output within " + std::to_string(kKvmProbeLimit.count()) + " s";
      return false;
    }
    std::this_thread::sleep_for(kPoll);
  }
  EndQemu();
  *error = "the guest (" + accelerator + ") did not come up within " +
           std::to_string(kBootLimit.count()) + " s; its console said:\n" + ConsoleTail();
  return false;
}

GuestOutcome KernelGuest::Run(const std::string& script, std::chrono::seconds limit) {
  return Wait(Begin(script), limit);
}

std::string KernelGuest::Begin(const std::string& script) {
  if (qemu_ <= 0) return {};
  const std::filesystem::path spool = folder_ / "share" / "spool";
  const std::string name = "r" + std::to_string(++requests_);
  if (!WriteText(spool / (name + ".tmp"), script)) return {};
  std::filesystem::rename(spool / (name + ".tmp"), spool / (name + ".sh"));
  return name;
}

GuestOutcome KernelGuest::Wait(const std::string& name, std::chrono::seconds limit) {
  GuestOutcome outcome;
  if (qemu_ <= 0 || name.empty()) {
    outcome.Output = "the guest is not running, or the request could not be written";
    return outcome;
  }
  const std::filesystem::path spool = folder_ / "share" / "spool";
  const Clock::time_point end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (std::filesystem::exists(spool / (name + ".rc"))) {
      outcome.Status = std::atoi(ReadText(spool / (name + ".rc")).c_str());
      outcome.Output = ReadText(spool / (name + ".out"));
      return outcome;
    }
    int status = 0;
    if (waitpid(qemu_, &status, WNOHANG) == qemu_) {
      qemu_ = -1;
      outcome.Output = "QEMU ended; the guest's console said:\n" + ConsoleTail();
      return outcome;
    }
    std::this_thread::sleep_for(kPoll);
  }
  outcome.Output = ReadText(spool / (name + ".out")) + "\n(no end within " +
                   std::to_string(limit.count()) + " s)";
  return outcome;
}

bool KernelGuest::Monitor(const std::string& command, std::string* reply) {
  std::string answer;
  MonitorSession session(folder_ / "qmp.sock");
  const bool done = session.Open() && session.Execute(command, &answer);
  if (reply != nullptr) *reply = answer;
  return done;
}

std::string KernelGuest::ConsoleTail(size_t lines) const {
  return LastLines(ReadText(folder_ / "console.log"), lines);
}

int KernelGuest::WaitUntilEnded() {
  if (qemu_ <= 0) return -1;
  int status = 0;
  while (waitpid(qemu_, &status, 0) < 0 && errno == EINTR) {
  }
  qemu_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void KernelGuest::EndQemu() {
  if (qemu_ <= 0) return;
  kill(qemu_, SIGTERM);
  const Clock::time_point limit = Clock::now() + kStopLimit;
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(qemu_, &status, WNOHANG)) == 0 && Clock::now() < limit)
    std::this_thread::sleep_for(kPoll);
  if (ended == 0) {
    kill(qemu_, SIGKILL);
    waitpid(qemu_, &status, 0);
  }
  qemu_ = -1;
}

void KernelGuest::Stop() {
  EndQemu();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }
}

}  // namespace veltr_test
