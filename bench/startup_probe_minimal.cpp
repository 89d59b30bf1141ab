// The smallest Qt Widgets program with a main window: the yardstick that the
// start-up benchmark measures the program against.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include "bench/first_paint.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  veltr_bench::FirstPaintReporter reporter;
  application.installEventFilter(&reporter);
  QMainWindow window;
  window.setCentralWidget(new QLabel(QStringLiteral("Hello")));
  window.show();
  return QApplication::exec();
}
