// veltr-screenshot: starts the program on the emulated drives without a
// display, carries out the given commands of the main window and saves a
// picture of it. For documentation.
//
//   veltr-screenshot OUTPUT.png [COMMAND-ID ...]
#include <QApplication>
#include <QDialog>
#include <QPixmap>
#include <cstdio>

#include "app/shell/application.h"

namespace {

// Dialogs are closed as soon as they open; message boxes are answered OK.
class CloseDialogs : public veltr::DialogRunner {
 public:
  int Run(QDialog& dialog) override {
    dialog.accept();
    return QDialog::Accepted;
  }
};

class AnswerOk : public veltr::UserPrompts {
 public:
  int ShowMessage(const std::string&, const std::string&, unsigned) override { return veltr::IDOK; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png [COMMAND-ID ...]\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  veltr::AppOptions options;
  options.simulate = true;
  options.instanceName = QStringLiteral("VELTRMainWindow-screenshot");
  CloseDialogs dialogs;
  AnswerOk prompts;
  veltr::CVELTRApp app(options, {&prompts, &dialogs, nullptr, nullptr});
  if (!app.InitApplication() || !app.InitInstance()) return 1;
  for (int i = 2; i < argc; ++i)
    app.MainFrame()->OnCommand(QString::fromLocal8Bit(argv[i]).toInt());
  QApplication::processEvents();
  const bool saved = app.MainFrame()->grab().save(QString::fromLocal8Bit(argv[1]));
  app.ExitInstance();
  return saved ? 0 : 1;
}
