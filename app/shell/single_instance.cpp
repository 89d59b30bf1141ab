#include "app/shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

namespace veltr {
namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr char kComeForward[] = "come-forward\n";

// The address of the socket at |path|; false when the path is too long for
// one.
bool AddressOf(const QString& path, sockaddr_un* address) {
  const QByteArray bytes = QFile::encodeName(path);
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (bytes.isEmpty() || static_cast<size_t>(bytes.size()) >= sizeof address->sun_path)
    return false;
  std::memcpy(address->sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
  return true;
}

}  // namespace

SingleInstance::SingleInstance(const QString& name, std::function<void()> comeForward)
    : name_(SocketName(name)), comeForward_(std::move(comeForward)) {}

SingleInstance::~SingleInstance() {
  if (listening_ < 0) return;
  notifier_.reset();
  close(listening_);
  QFile::remove(name_);
}

QString SingleInstance::SocketName(const QString& name) {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) return QDir(QDir::tempPath()).filePath(name);
  return QDir(runtime).filePath(name);
}

bool SingleInstance::OtherInstanceRunning() {
  sockaddr_un address{};
  if (!AddressOf(name_, &address)) return false;
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return false;
  const bool answered =
      ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (answered) {
    pollfd writable{socket, POLLOUT, 0};
    if (poll(&writable, 1, kConnectTimeoutMs) > 0)
      (void)!write(socket, kComeForward, sizeof kComeForward - 1);
  }
  close(socket);
  if (answered) return true;
  Listen();
  return false;
}

void SingleInstance::Listen() {
  sockaddr_un address{};
  if (!AddressOf(name_, &address)) return;
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket < 0) return;
  const auto bound = [&] {
    return bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  };
  // Nobody answered: a socket left by a program that ended without closing
  // it is taken over.
  if (!bound() && !(errno == EADDRINUSE && QFile::remove(name_) && bound())) {
    close(socket);
    return;
  }
  // Only the user may connect.
  chmod(address.sun_path, S_IRUSR | S_IWUSR);
  if (listen(socket, SOMAXCONN) != 0) {
    close(socket);
    QFile::remove(name_);
    return;
  }
  listening_ = socket;
  notifier_ = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &SingleInstance::OnConnection);
}

void SingleInstance::OnConnection() {
  // A later instance connects only to ask this one to come forward.
  bool asked = false;
  for (int connection; (connection = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
    close(connection);
    asked = true;
  }
  if (asked && comeForward_) comeForward_();
}

}  // namespace veltr
