// What the start-up probes share: once the main window has been painted for
// the first time, the probe writes one line to standard output, "painted
// RSS_KIB" (its resident memory from /proc/self/status), and leaves the
// message loop.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <fstream>
#include <string>

namespace veltr_bench {

// A field of /proc/self/status in KiB; 0 when the system does not give it.
inline long StatusKib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return 0;
}

class FirstPaintReporter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!reported_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      if (qobject_cast<QMainWindow*>(widget->window()) != nullptr &&
          widget->window()->isVisible()) {
        reported_ = true;
        // Queued, so that the whole window has finished painting first.
        QTimer::singleShot(0, [] {
          std::printf("painted %ld\n", StatusKib("VmRSS"));
          std::fflush(stdout);
          QApplication::quit();
        });
      }
    }
    return false;
  }

 private:
  bool reported_ = false;
};

}  // namespace veltr_bench
