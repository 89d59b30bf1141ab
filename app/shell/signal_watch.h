// Ending the program on SIGTERM, SIGINT and SIGHUP (a desktop logout, a
// closed terminal, Ctrl-C) the way closing its window ends it, so that the
// libraries are released and every drive is let go. The
// signal handler only writes a byte to a socket pair; the event loop reads
// it and calls the watcher's callback, where anything may be done.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <array>
#include <csignal>
#include <functional>
#include <memory>

namespace veltr {

class SignalWatch final : public QObject {
  Q_OBJECT

 public:
  // The signals that end the program.
  static constexpr std::array<int, 3> kEndingSignals = {SIGTERM, SIGINT, SIGHUP};

  // Catches the ending signals and calls |onSignal| with each from the event
  // loop. Only one watch catches them at a time: a second one made while
  // the first lives watches nothing (IsWatching() is false).
  explicit SignalWatch(std::function<void(int)> onSignal);
  // Restores the actions the signals had before.
  ~SignalWatch() override;
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  bool IsWatching() const { return notifier_ != nullptr; }

 private:
  void OnReadable();

  std::function<void(int)> onSignal_;
  std::array<int, 2> sockets_ = {-1, -1};
  std::array<struct sigaction, kEndingSignals.size()> previous_{};
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace veltr
