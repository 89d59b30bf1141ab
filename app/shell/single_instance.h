// One running program per user: the first instance listens on a local
// (Unix domain) socket named "VELTRMainWindow" in the user's runtime folder;
// a later start connects to it, asks it to come forward and ends quietly.
// The socket is the system's own, watched on the event loop: no network
// library is loaded for it.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <functional>
#include <memory>

namespace veltr {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // |name| is the socket's name; |comeForward| runs in the first instance
  // when a later one starts.
  SingleInstance(const QString& name, std::function<void()> comeForward);
  ~SingleInstance() override;

  // True when another instance answered (it has been asked to come forward);
  // otherwise this instance starts listening and returns false.
  bool OtherInstanceRunning();
  bool IsListening() const { return listening_ >= 0; }

  // The socket's full name for |name|: inside the user's runtime folder when
  // the system has one, so that users do not meet each other's instances.
  static QString SocketName(const QString& name);

 private:
  // Listens on the socket, taking over one that a program left behind when
  // it ended without closing it.
  void Listen();
  void OnConnection();

  QString name_;
  std::function<void()> comeForward_;
  int listening_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace veltr
