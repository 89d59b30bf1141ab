#include "qorscsi/ports/iscsi/libiscsi_network.h"

#include <iscsi/iscsi.h>
#include <iscsi/scsi-lowlevel.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qorscsi {
namespace {

using Clock = std::chrono::steady_clock;

// libiscsi wants its event function called at least this often, even when
// nothing happens on the connection.
constexpr int64_t kPollSliceMilliseconds = 1000;
// How long a logout may take before the connection is simply closed.
constexpr uint32_t kLogoutSeconds = 2;
// The random part of the session id (ISID) is 24 bits: two processes that log
// in under the same initiator name must not take each other's session over.
constexpr uint32_t kIsidRandomMask = 0xFFFFFF;
// A session idle this long has its connection looked at before the next
// command, in case the target closed it meanwhile; right after a command that
// costs a system call per command for nothing.
constexpr auto kIdleCheck = std::chrono::seconds(1);
// A CHECK CONDITION's sense arrives behind a two-byte length.
constexpr int kSenseLengthBytes = 2;
constexpr int kMaxStatusByte = 0xFF;

// What one libiscsi callback reports. Each lives inside the Connection whose
// context it is handed to, so that a callback made while the context is torn
// down still finds it.
struct Completion {
  bool Finished = false;
  int Status = SCSI_STATUS_GOOD;
  std::vector<std::string> Targets;  // discovery
};

void OnDone(iscsi_context*, int status, void*, void* privateData) {
  auto* done = static_cast<Completion*>(privateData);
  done->Status = status;
  done->Finished = true;
}

void OnDiscovery(iscsi_context*, int status, void* commandData, void* privateData) {
  auto* done = static_cast<Completion*>(privateData);
  done->Status = status;
  done->Finished = true;
  if (status != SCSI_STATUS_GOOD) return;
  for (auto* address = static_cast<iscsi_discovery_address*>(commandData); address != nullptr;
       address = address->next) {
    if (address->target_name != nullptr) done->Targets.emplace_back(address->target_name);
  }
}

Clock::time_point Until(uint32_t seconds) {
  return seconds == 0 ? Clock::time_point::max() : Clock::now() + std::chrono::seconds(seconds);
}

uint32_t RandomIsid() {
  std::random_device random;
  return random() & kIsidRandomMask;
}

// One libiscsi context: one connection to a portal.
class Connection {
 public:
  Connection(const IscsiLogin& login, bool discovery)
      : context_(iscsi_create_context(login.Initiator.c_str())) {
    if (context_ == nullptr) return;
    iscsi_set_session_type(context_, discovery ? ISCSI_SESSION_DISCOVERY : ISCSI_SESSION_NORMAL);
    if (!discovery) iscsi_set_targetname(context_, login.Target.c_str());
    iscsi_set_header_digest(context_, ISCSI_HEADER_DIGEST_NONE_CRC32C);
    iscsi_set_noautoreconnect(context_, 1);
    iscsi_set_isid_random(context_, RandomIsid(), 0);
    if (login.Chap != nullptr) {
      iscsi_set_initiator_username_pwd(context_, login.Chap->Username.c_str(),
                                       login.Chap->Password.c_str());
      if (!login.Chap->TargetUsername.empty()) {
        iscsi_set_target_username_pwd(context_, login.Chap->TargetUsername.c_str(),
                                      login.Chap->TargetPassword.c_str());
      }
    }
  }
  ~Connection() { Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] bool Open() const { return context_ != nullptr; }
  [[nodiscard]] iscsi_context* get() const { return context_; }
  // Why the last call failed: the socket's own error when the connection
  // failed, else libiscsi's text.
  [[nodiscard]] std::string Error() const {
    if (socketError_ != 0) return std::strerror(socketError_);
    const char* text = context_ != nullptr ? iscsi_get_error(context_) : nullptr;
    std::string reason = text != nullptr ? text : "";
    while (!reason.empty() && std::isspace(static_cast<unsigned char>(reason.back())) != 0)
      reason.pop_back();
    return reason.empty() ? "no reason given" : reason;
  }
  // The socket's error after a failed connection; 0 when there was none.
  [[nodiscard]] int SocketError() const { return socketError_; }

  // A completion, cleared for a new call.
  Completion& Fresh() {
    completion_ = Completion{};
    return completion_;
  }

  // Runs libiscsi until |done| finishes. Returns 0; ETIMEDOUT at |deadline|;
  // ECONNRESET when the connection fails or is gone; the errno of poll.
  int Wait(const Completion& done, Clock::time_point deadline) {
    while (!done.Finished) {
      const Clock::time_point now = Clock::now();
      if (now >= deadline) return ETIMEDOUT;
      const int fd = iscsi_get_fd(context_);
      if (fd < 0) return ECONNRESET;
      pollfd watched{fd, static_cast<short>(iscsi_which_events(context_)), 0};
      const int64_t left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      const int ready =
          ::poll(&watched, 1, static_cast<int>(std::min(left, kPollSliceMilliseconds)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return errno;
      if ((watched.revents & (POLLERR | POLLHUP)) != 0) NoteSocketError(fd);
      if (iscsi_service(context_, ready > 0 ? watched.revents : 0) < 0) return ECONNRESET;
    }
    return 0;
  }

  // Whether the target has closed or broken the connection, looked at
  // without waiting.
  [[nodiscard]] bool HungUp() const {
    const int fd = context_ != nullptr ? iscsi_get_fd(context_) : -1;
    if (fd < 0) return true;
    pollfd watched{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&watched, 1, 0) <= 0) return false;
    if ((watched.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) != 0) return true;
    char byte = 0;
    const ssize_t peeked = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  }

  // Logs out, waiting a little for the answer.
  void Logout() {
    Completion& done = Fresh();
    if (iscsi_logout_async(context_, OnDone, &done) == 0) {
      (void)Wait(done, Until(kLogoutSeconds));
    }
  }

  // Closes the connection now; callbacks of commands still queued are made
  // first, into this object's completion.
  void Close() {
    if (context_ != nullptr) iscsi_destroy_context(context_);
    context_ = nullptr;
  }

 private:
  void NoteSocketError(int fd) {
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0) {
      socketError_ = error;
    }
  }

  iscsi_context* context_;
  Completion completion_;
  int socketError_ = 0;
};

// Connects and logs in. Returns 0, or an errno with the reason.
int ConnectAndLogIn(Connection& connection, const IscsiLogin& login, std::string* reason) {
  if (!connection.Open()) {
    *reason = "libiscsi could not make a context";
    return ENOMEM;
  }
  Completion& done = connection.Fresh();
  if (iscsi_full_connect_async(connection.get(), login.Portal.c_str(), -1, OnDone, &done) != 0) {
    *reason = connection.Error();
    return ENOLINK;
  }
  const int waited = connection.Wait(done, Until(login.TimeoutSeconds));
  if (waited == ETIMEDOUT) {
    *reason = "no answer within " + std::to_string(login.TimeoutSeconds) + " s";
    return ETIMEDOUT;
  }
  if (waited != 0 || done.Status != SCSI_STATUS_GOOD) {
    *reason = connection.Error();
    return connection.SocketError() != 0 ? connection.SocketError() : ENOLINK;
  }
  return 0;
}

int TransferDirection(IscsiDirection direction) {
  switch (direction) {
    case IscsiDirection::kIn:
      return SCSI_XFER_READ;
    case IscsiDirection::kOut:
      return SCSI_XFER_WRITE;
    case IscsiDirection::kNone:
      return SCSI_XFER_NONE;
  }
  return SCSI_XFER_NONE;
}

// Frees a task when it goes out of scope.
struct TaskDeleter {
  void operator()(scsi_task* task) const { scsi_free_scsi_task(task); }
};
using TaskPointer = std::unique_ptr<scsi_task, TaskDeleter>;

// Copies the sense data of a CHECK CONDITION (behind its two-byte length in
// the task's data) into the command's sense buffer; returns its length.
uint8_t CopySense(const scsi_task& task, const IscsiCommand& command) {
  if (task.datain.data == nullptr || task.datain.size < kSenseLengthBytes) return 0;
  const int announced = task.datain.data[0] << 8 | task.datain.data[1];
  const int length = std::min(
      {announced, task.datain.size - kSenseLengthBytes, static_cast<int>(command.SenseCapacity)});
  if (length <= 0 || command.Sense == nullptr) return 0;
  std::copy_n(task.datain.data + kSenseLengthBytes, length, command.Sense);
  return static_cast<uint8_t>(length);
}

// A logged-in session. Between commands (a user answering a question, a
// tape being changed) a keeper thread serves its connection: targets ping an
// idle initiator with NOP-In and log it out when no NOP-Out answers (after
// some 45 s on common ones), and libiscsi answers them only inside
// iscsi_service. The keeper and the commands take turns by the session's
// mutex, and the keeper looks at the connection only once it has been idle
// for kIdleCheck, so that a run of commands never meets it. A connection the
// keeper finds broken is left as it is, for the next command to find, as it
// would without the keeper.
class LibiscsiSession final : public IscsiSession {
 public:
  explicit LibiscsiSession(std::unique_ptr<Connection> connection)
      : connection_(std::move(connection)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wake_ >= 0) keeper_ = std::thread([this] { KeepAlive(); });
  }
  ~LibiscsiSession() override {
    if (keeper_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        stopping_ = true;
      }
      stopped_.notify_all();
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof(one));
      keeper_.join();
    }
    if (wake_ >= 0) ::close(wake_);
    std::lock_guard lock(mutex_);
    if (usable_) connection_->Logout();
  }
  LibiscsiSession(const LibiscsiSession&) = delete;
  LibiscsiSession& operator=(const LibiscsiSession&) = delete;

  IscsiResult Execute(const IscsiCommand& command) override;

  bool Usable() override {
    std::lock_guard lock(mutex_);
    if (usable_ && Clock::now() - lastUsed_ >= kIdleCheck && connection_->HungUp()) Drop();
    return usable_;
  }

 private:
  // Ends the session: closes the connection (the target then aborts what is
  // left of its tasks). With the mutex held.
  void Drop() {
    usable_ = false;
    connection_->Close();
  }

  // The keeper: once the connection is idle, waits for it to have something
  // to read or write (a NOP-In, the NOP-Out that answers it), at most a slice
  // at a time so that libiscsi's own timers run too, and serves it.
  void KeepAlive() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (!usable_ || serviceFailed_) {
        stopped_.wait(lock, [this] { return stopping_; });
        break;
      }
      if (const Clock::time_point idle = lastUsed_ + kIdleCheck; Clock::now() < idle) {
        stopped_.wait_until(lock, idle);
        continue;
      }
      pollfd watched[2] = {{iscsi_get_fd(connection_->get()),
                            static_cast<short>(iscsi_which_events(connection_->get())), 0},
                           {wake_, POLLIN, 0}};
      lock.unlock();
      const int ready = ::poll(watched, 2, static_cast<int>(kPollSliceMilliseconds));
      const int pollError = errno;
      lock.lock();
      if (stopping_ || (ready < 0 && pollError != EINTR)) break;
      // A command that ran meanwhile served the connection itself.
      if (!usable_ || Clock::now() - lastUsed_ < kIdleCheck) continue;
      pollfd now{iscsi_get_fd(connection_->get()),
                 static_cast<short>(iscsi_which_events(connection_->get())), 0};
      if (now.fd < 0 || ::poll(&now, 1, 0) < 0) now.revents = 0;
      if (now.fd < 0 || (now.revents & (POLLERR | POLLHUP)) != 0 ||
          iscsi_service(connection_->get(), now.revents) < 0) {
        serviceFailed_ = true;
      }
    }
  }

  std::mutex mutex_;  // the connection: a command, or the keeper
  std::condition_variable stopped_;
  std::unique_ptr<Connection> connection_;
  bool usable_ = true;
  bool serviceFailed_ = false;  // the keeper found the connection broken
  bool stopping_ = false;
  Clock::time_point lastUsed_ = Clock::now();
  int wake_;  // eventfd: wakes the keeper from its wait on the connection
  std::thread keeper_;
};

IscsiResult LibiscsiSession::Execute(const IscsiCommand& command) {
  std::lock_guard lock(mutex_);
  IscsiResult result;
  if (!usable_) {
    result.Outcome = IscsiOutcome::kConnectionLost;
    return result;
  }
  const bool hasData = command.DataLength > 0 && command.Direction != IscsiDirection::kNone;
  // The task goes after the connection is closed (see Drop): a task still
  // queued is referred to until then.
  TaskPointer task(scsi_create_task(command.CdbLength, const_cast<unsigned char*>(command.Cdb),
                                    TransferDirection(command.Direction),
                                    hasData ? static_cast<int>(command.DataLength) : 0));
  if (task == nullptr) return result;
  if (hasData && command.Direction == IscsiDirection::kIn &&
      scsi_task_add_data_in_buffer(task.get(), static_cast<int>(command.DataLength),
                                   command.Data) != 0) {
    return result;
  }
  iscsi_data out{hasData ? command.DataLength : 0, command.Data};
  const bool sending = hasData && command.Direction == IscsiDirection::kOut;

  Completion& done = connection_->Fresh();
  iscsi_set_timeout(connection_->get(), 0);  // the time limit is kept here
  if (iscsi_scsi_command_async(connection_->get(), command.Lun, task.get(), OnDone,
                               sending ? &out : nullptr, &done) != 0) {
    Drop();
    result.Outcome = IscsiOutcome::kConnectionLost;
    return result;
  }
  const int waited = connection_->Wait(done, Until(command.TimeoutSeconds));
  lastUsed_ = Clock::now();
  if (waited != 0) {
    Drop();
    result.Outcome = waited == ETIMEDOUT ? IscsiOutcome::kTimedOut : IscsiOutcome::kConnectionLost;
    return result;
  }

  switch (done.Status) {
    case SCSI_STATUS_CANCELLED: {
      // libiscsi cancels a session's tasks when the connection breaks, and
      // when the target asks the session to log out (it is being reset or
      // reconfigured) while the connection still stands.
      const bool hungUp = connection_->HungUp();
      Drop();
      result.Outcome = hungUp ? IscsiOutcome::kConnectionLost : IscsiOutcome::kReset;
      return result;
    }
    case SCSI_STATUS_TIMEOUT:
      Drop();
      result.Outcome = IscsiOutcome::kTimedOut;
      return result;
    case SCSI_STATUS_ERROR:
      if (connection_->HungUp()) {
        Drop();
        result.Outcome = IscsiOutcome::kConnectionLost;
      }
      return result;
    default:
      break;
  }
  if (done.Status < 0 || done.Status > kMaxStatusByte) return result;  // kFailed
  result.Outcome = IscsiOutcome::kCompleted;
  result.Status = static_cast<uint8_t>(done.Status);
  if (done.Status == SCSI_STATUS_CHECK_CONDITION) result.SenseLength = CopySense(*task, command);
  return result;
}

class LibiscsiNetwork final : public IscsiNetwork {
 public:
  LibiscsiNetwork() {
    // libiscsi writes with writev, which cannot hold SIGPIPE back: a target
    // that closes its connection while a command is being written would end
    // the process by the signal's default action. Unless the program handles
    // or ignores it already, it is ignored, and the write fails instead.
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      signal(SIGPIPE, SIG_IGN);
    }
  }

  int Discover(const IscsiLogin& login, std::vector<std::string>* targets,
               std::string* reason) override {
    Connection connection(login, true);
    if (int error = ConnectAndLogIn(connection, login, reason); error != 0) return error;
    Completion& done = connection.Fresh();
    if (iscsi_discovery_async(connection.get(), OnDiscovery, &done) != 0) {
      *reason = connection.Error();
      return EIO;
    }
    const int waited = connection.Wait(done, Until(login.TimeoutSeconds));
    if (waited != 0 || done.Status != SCSI_STATUS_GOOD) {
      *reason = "SendTargets failed: " + connection.Error();
      return waited != 0 ? waited : EIO;
    }
    *targets = std::move(done.Targets);
    connection.Logout();
    return 0;
  }

  int Login(const IscsiLogin& login, std::unique_ptr<IscsiSession>* session,
            std::string* reason) override {
    auto connection = std::make_unique<Connection>(login, false);
    if (int error = ConnectAndLogIn(*connection, login, reason); error != 0) return error;
    *session = std::make_unique<LibiscsiSession>(std::move(connection));
    return 0;
  }
};

}  // namespace

std::unique_ptr<IscsiNetwork> MakeLibiscsiNetwork() {
  return std::make_unique<LibiscsiNetwork>();
}

}  // namespace qorscsi
