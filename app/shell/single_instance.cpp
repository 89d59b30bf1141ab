#include "app/shell/single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace veltr {
namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr char kComeForward[] = "come-forward\n";

}  // namespace

SingleInstance::SingleInstance(const QString& name, std::function<void()> comeForward)
    : name_(SocketName(name)), comeForward_(std::move(comeForward)) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
}

SingleInstance::~SingleInstance() {
  server_.close();
}

QString SingleInstance::SocketName(const QString& name) {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) return name;
  return QDir(runtime).filePath(name);
}

bool SingleInstance::OtherInstanceRunning() {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (socket.waitForConnected(kConnectTimeoutMs)) {
    socket.write(kComeForward);
    socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    return true;
  }
  // Nobody answers: a socket left by a program that ended without closing
  // it is taken over.
  if (!server_.listen(name_)) {
    QLocalServer::removeServer(name_);
    server_.listen(name_);
  }
  return false;
}

void SingleInstance::OnConnection() {
  // A later instance connects only to ask this one to come forward.
  bool asked = false;
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    asked = true;
  }
  if (asked && comeForward_) comeForward_();
}

}  // namespace veltr
