// veltr-notice [--] CAPTION TEXT: shows the watchdog's notice of the tape
// tests in a message box above every other window and ends when the user
// closes it. The program starts it while its own window is blocked in a
// drive command, with "--" before the texts.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "app/shell/notice_box.h"

int main(int argc, char** argv) {
  CLI::App parser(
      "Shows a notice of veltr's tape tests in a message box above every other window and\n"
      "ends when the box is closed; veltr starts it. Exit codes: 0 closed, 2 usage error.",
      "veltr-notice");
  parser.set_version_flag("--version", std::string("veltr-notice ") + VELTR_VERSION);
  std::string captionText;
  std::string bodyText;
  parser.add_option("CAPTION", captionText, "the box's caption")->required();
  parser.add_option("TEXT", bodyText, "the box's text")->required();
  std::vector<std::string> reversed;
  for (int i = argc - 1; i >= 1; --i)
    reversed.emplace_back(argv[i]);
  try {
    parser.parse(reversed);
  } catch (const CLI::ParseError& error) {
    return parser.exit(error) == 0 ? 0 : 2;
  }
  // The texts are taken as they are; Qt sees no argument it could read as
  // one of its options.
  const QString caption = QString::fromLocal8Bit(captionText.c_str());
  const QString text = QString::fromLocal8Bit(bodyText.c_str());
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  const std::unique_ptr<QMessageBox> box = veltr::MakeNoticeBox(caption, text);
  box->exec();
  return 0;
}
