// One running program per user: the first instance listens on a local socket
// named "VELTRMainWindow" (in the user's runtime folder); a later start
// connects to it, asks it to come forward and ends quietly.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>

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
  bool IsListening() const { return server_.isListening(); }

  // The socket's full name for |name|: inside the user's runtime folder when
  // the system has one, so that users do not meet each other's instances.
  static QString SocketName(const QString& name);

 private:
  void OnConnection();

  QString name_;
  std::function<void()> comeForward_;
  QLocalServer server_;
};

}  // namespace veltr
