// veltr-screenshot: starts the program on the emulated drives without a
// display, carries out the given commands of the main window and saves a
// picture of it. For documentation.
//
//   veltr-screenshot OUTPUT.png [scenario=FILE] [COMMAND-ID | scan | choose-drive | tab=N |
//                                click=ID | download=LIST | connection-test ...]
//
// scenario=FILE emulates the drives of scenario FILE instead of the built-in
// ones.
// scan scans the buses on the drive selection page and selects the first
// supported drive in the tree; choose-drive scans and chooses that drive
// (run either where veltr.dat is, the program's folder); tab=N shows tab N of
// the sheet; download=LIST shows the firmware download page, chooses the
// firmware list file LIST with Browse and downloads it (on the real clock:
// the drive's restart takes a minute or more).
// click=ID clicks button ID of the page shown (message boxes are
// answered OK).
// connection-test runs the connection test (on the test group).
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QPixmap>
#include <cstdio>

#include <QAbstractButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "app/common/console_prompts.h"
#include "app/shell/application.h"
#include "app/shell/pages/connect_page.h"
#include "app/shell/pages/firmware_dnld_page.h"
#include "app/shell/pages/rescan_ident_page.h"
#include "app/shell/resource_library.h"
#include "resources/resource_ids.h"

namespace {

// Dialogs are closed as soon as they open, a file dialog with the file to
// choose typed in; message boxes are answered OK.
class CloseDialogs : public veltr::DialogRunner {
 public:
  int Run(QDialog& dialog) override {
    if (auto* files = qobject_cast<QFileDialog*>(&dialog); files != nullptr) {
      files->selectFile(fileToChoose);
    }
    dialog.accept();
    return dialog.result();
  }
  QString fileToChoose;
};

constexpr int kSelectionSlot = 9;
constexpr int kDownloadSlot = 8;
constexpr int kDownloadTab = 2;
constexpr int kConnectSlot = 3;
constexpr int kEntryDataRole = Qt::UserRole + 1;  // the tree entry's value
constexpr int kEntryFlagsShift = 24;

// Scans the buses and selects the first supported drive of the tree, which
// stays on show.
bool ScanAndSelectFirstDrive(veltr::CVELTRApp& app) {
  app.MainFrame()->OnCommand(veltr::res::ID_VIEW_SELECT_DRIVE);
  auto& page = static_cast<veltr::CRescanIdentPg&>(app.MainFrame()->View()->Page(kSelectionSlot));
  page.OnMouseMove();  // the scan the first mouse movement starts
  QTreeWidget* tree = page.Tree();
  if (tree == nullptr) return false;
  for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
    if (((*it)->data(0, kEntryDataRole).toUInt() >> kEntryFlagsShift) == 0) {
      tree->setCurrentItem(*it);
      return true;
    }
  }
  return false;
}

// Scans the buses and chooses the first supported drive of the tree.
bool ChooseFirstDrive(veltr::CVELTRApp& app) {
  app.MainFrame()->OnCommand(veltr::res::ID_VIEW_SELECT_DRIVE);
  auto& page = static_cast<veltr::CRescanIdentPg&>(app.MainFrame()->View()->Page(kSelectionSlot));
  page.OnRescan();
  QTreeWidget* tree = page.Tree();
  if (tree == nullptr) return false;
  QTreeWidgetItem* drive = nullptr;
  for (QTreeWidgetItemIterator it(tree); *it != nullptr && drive == nullptr; ++it) {
    if (((*it)->data(0, kEntryDataRole).toUInt() >> kEntryFlagsShift) == 0) drive = *it;
  }
  if (drive == nullptr) return false;
  tree->setCurrentItem(drive);
  // Choosing brings up the identity group, which takes the tree away.
  const bool chosen = page.OnChooseDrive() == veltr::CaptureResult::kCaptured;
  QApplication::processEvents();
  return chosen;
}

// Downloads the firmware list file |list| on the firmware download page.
bool DownloadFirmware(veltr::CVELTRApp& app, CloseDialogs& dialogs, const QString& list) {
  app.MainFrame()->OnCommand(veltr::res::ID_VIEW_FIRMWARE);
  veltr::CVELTRView& view = *app.MainFrame()->View();
  view.Sheet()->setCurrentIndex(kDownloadTab);
  QApplication::processEvents();
  auto& page = static_cast<veltr::CFirmwareDnld&>(view.Page(kDownloadSlot));
  dialogs.fileToChoose = QFileInfo(list).absoluteFilePath();
  page.OnBrowse();
  return page.OnDownload() == veltr::DownloadOutcome::kCompleted;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png [COMMAND-ID ...]\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  veltr::ChooseHighDpiScaling();
  QApplication application(argc, argv);
  veltr::AppOptions options;
  options.simulate = true;
  options.instanceName = QStringLiteral("VELTRMainWindow-screenshot");
  const QString scenarioWord = QStringLiteral("scenario=");
  for (int i = 2; i < argc; ++i) {
    const QString word = QString::fromLocal8Bit(argv[i]);
    if (word.startsWith(scenarioWord)) options.scenario = word.mid(scenarioWord.size());
  }
  CloseDialogs dialogs;
  veltr::ConsolePrompts prompts(nullptr);
  veltr::CVELTRApp app(options, {&prompts, &dialogs, nullptr, nullptr});
  if (!app.InitApplication() || !app.InitInstance()) return 1;
  for (int i = 2; i < argc; ++i) {
    const QString word = QString::fromLocal8Bit(argv[i]);
    if (word.startsWith(scenarioWord)) {
      continue;  // taken before the start
    } else if (word == QStringLiteral("scan")) {
      if (!ScanAndSelectFirstDrive(app)) std::fprintf(stderr, "no supported drive was found\n");
    } else if (word == QStringLiteral("choose-drive")) {
      if (!ChooseFirstDrive(app)) std::fprintf(stderr, "no supported drive was chosen\n");
    } else if (word.startsWith(QStringLiteral("download="))) {
      if (!DownloadFirmware(app, dialogs, word.mid(9))) std::fprintf(stderr, "download failed\n");
    } else if (word == QStringLiteral("connection-test")) {
      auto& page = static_cast<veltr::CTestConnect&>(app.MainFrame()->View()->Page(kConnectSlot));
      page.OnStartStop();
    } else if (word.startsWith(QStringLiteral("tab="))) {
      QApplication::processEvents();
      app.MainFrame()->View()->Sheet()->setCurrentIndex(word.mid(4).toInt());
    } else if (word.startsWith(QStringLiteral("click="))) {
      QApplication::processEvents();
      QWidget* page = app.MainFrame()->View()->Sheet()->currentWidget();
      if (auto* button = veltr::FindControlAs<QAbstractButton>(page, word.mid(6).toInt())) {
        button->click();
      } else {
        std::fprintf(stderr, "the page shows no button %s\n", qPrintable(word.mid(6)));
      }
    } else {
      app.MainFrame()->OnCommand(word.toInt());
    }
  }
  QApplication::processEvents();
  const bool saved = app.MainFrame()->grab().save(QString::fromLocal8Bit(argv[1]));
  app.ExitInstance();
  return saved ? 0 : 1;
}
