// veltr-notice CAPTION TEXT: shows the watchdog's notice of the tape tests in
// a message box above every other window and ends when the user closes it.
// The program starts it while its own window is blocked in a drive command.
#include <QApplication>
#include <cstdio>

#include "app/shell/notice_box.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: veltr-notice CAPTION TEXT\n");
    return 2;
  }
  // The texts are taken as they are; Qt sees no argument it could read as
  // one of its options.
  const QString caption = QString::fromLocal8Bit(argv[1]);
  const QString text = QString::fromLocal8Bit(argv[2]);
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  const std::unique_ptr<QMessageBox> box = veltr::MakeNoticeBox(caption, text);
  box->exec();
  return 0;
}
