// The help dialog and the help documents: the link opens its own text and
// leaves the dialog open, the troubleshooter button opens the document beside
// the program and closes the dialog, and help contents opens veltr.hlp; the
// documents ship beside the program.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include "app/shell/help_dialog.h"
#include "app/shell/resource_library.h"
#include "resources/resource_ids.h"
#include "tests/app/shell/shell_fixture.h"

namespace veltr_test {
namespace {

using namespace veltr;
using namespace veltr::res;

class HelpDialogTest : public ShellTest {
 protected:
  void SetUp() override {
    SetSplashSetting(0);
    ASSERT_TRUE(Start());
    // No automatic bus scan (and its dialogs) when the pointer crosses the
    // selection page.
    app->State().Selection.AutoScanPending = 0;
  }
  // Runs the help command; |inspect| sees the dialog while it is shown.
  int RunHelp(std::function<void(QDialog&)> inspect, int closeWith = QDialog::Rejected) {
    int result = -1;
    dialogs.script.push_back({closeWith, [&](QDialog& dialog) {
                                inspect(dialog);
                                result = dialog.result();
                              }});
    app->MainFrame()->OnCommand(ID_VIEW_HELP);
    return result;
  }
  QString ProgramDirectory() { return app->State().ProgramDirectory; }
};

QPushButton* Button(QDialog& dialog, int id) {
  return FindControlAs<QPushButton>(&dialog, id);
}

TEST_F(HelpDialogTest, TextsFromTheStringTable) {
  RunHelp([](QDialog& dialog) {
    const struct {
      int control, text;
    } texts[] = {{IDC_HELP_TITLE, IDS_HELP_TITLE},
                 {IDC_HELP_LINK_INTRO, IDS_HELP_LINK_INTRO},
                 {IDC_HELP_QUESTION, IDS_HELP_QUESTION}};
    for (const auto& t : texts) {
      auto* label = FindControlAs<QLabel>(&dialog, t.control);
      ASSERT_NE(label, nullptr) << t.control;
      EXPECT_EQ(label->text(), Resources().String(t.text));
    }
    EXPECT_EQ(Button(dialog, IDC_HELP_LINK)->text(), Resources().String(IDS_HELP_URL));
    EXPECT_EQ(Button(dialog, IDC_HELP_TROUBLESHOOTER)->text(), Resources().String(IDS_YES));
    EXPECT_EQ(Button(dialog, IDC_HELP_CLOSE)->text(), Resources().String(IDS_NO));
    EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(FindControl(&dialog, IDC_HELP_QUESTION)->palette().color(QPalette::Window),
              QColor(Qt::white));
  });
  EXPECT_EQ(dialogs.shown, QStringList{"veltr::CHelpDlg"});
}

TEST_F(HelpDialogTest, TheLinkOpensItsTextAndTheDialogStays) {
  RunHelp([](QDialog& dialog) {
    Button(dialog, IDC_HELP_LINK)->click();
    Button(dialog, IDC_HELP_LINK)->click();
    EXPECT_TRUE(dialog.isVisible());
  });
  EXPECT_EQ(desktop.opened,
            QStringList({Resources().String(IDS_HELP_URL), Resources().String(IDS_HELP_URL)}));
}

TEST_F(HelpDialogTest, TheTroubleshooterOpensBesideTheProgramAndCloses) {
  const int result = RunHelp([](QDialog& dialog) {
    Button(dialog, IDC_HELP_TROUBLESHOOTER)->click();
    EXPECT_FALSE(dialog.isVisible());
  });
  EXPECT_EQ(result, QDialog::Accepted);
  ASSERT_EQ(desktop.opened.size(), 1);
  // The program directory (ending in a separator) joined with the
  // document's own path, one separator at the seam.
  EXPECT_TRUE(ProgramDirectory().endsWith(u'/'));
  EXPECT_EQ(desktop.opened[0], ProgramDirectory() + "troubleshooter/troubleshooter.hlp");
  EXPECT_FALSE(desktop.opened[0].contains(QStringLiteral("//")));
  // The document ships there and is a page a browser shows.
  QFile document(desktop.opened[0]);
  ASSERT_TRUE(document.open(QIODevice::ReadOnly)) << desktop.opened[0].toStdString();
  const QString text = QString::fromUtf8(document.readAll());
  EXPECT_TRUE(text.startsWith("<!DOCTYPE html>"));
  EXPECT_TRUE(text.contains("Troubleshooter for XR DAT tape drives"));
  EXPECT_TRUE(text.contains("The drive is not found by the scan"));
}

TEST_F(HelpDialogTest, NoClosesWithoutOpeningAnything) {
  const int result = RunHelp(
      [](QDialog& dialog) {
        Button(dialog, IDC_HELP_CLOSE)->click();
        EXPECT_FALSE(dialog.isVisible());
      },
      QDialog::Accepted);
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_TRUE(desktop.opened.isEmpty());
}

TEST_F(HelpDialogTest, TheLinkCursorShowsOverTheLinkOnly) {
  RunHelp([](QDialog& dialog) {
    const QImage linkCursor = Resources().Cursor(IDCUR_LINK).pixmap().toImage();
    ASSERT_FALSE(linkCursor.isNull());
    QWidget* link = FindControl(&dialog, IDC_HELP_LINK);
    EXPECT_EQ(link->cursor().pixmap().toImage(), linkCursor);
    EXPECT_EQ(dialog.cursor().shape(), Qt::ArrowCursor);
    for (int id : {IDC_HELP_TITLE, IDC_HELP_LINK_INTRO, IDC_HELP_QUESTION, IDC_HELP_TROUBLESHOOTER,
                   IDC_HELP_CLOSE}) {
      EXPECT_FALSE(FindControl(&dialog, id)->testAttribute(Qt::WA_SetCursor)) << id;
      EXPECT_EQ(FindControl(&dialog, id)->cursor().shape(), Qt::ArrowCursor) << id;
    }
  });
}

TEST_F(HelpDialogTest, HelpContentsOpensTheProgramHelpBesideIt) {
  app->MainFrame()->OnCommand(ID_HELP_FINDER);
  ASSERT_EQ(desktop.opened.size(), 1);
  EXPECT_EQ(desktop.opened[0], HelpFilePath(ProgramDirectory()));
  EXPECT_EQ(QFileInfo(desktop.opened[0]).fileName(), "veltr.hlp");
  QFile document(desktop.opened[0]);
  ASSERT_TRUE(document.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(document.readAll());
  EXPECT_TRUE(text.startsWith("<!DOCTYPE html>"));
  EXPECT_TRUE(text.contains("VELTR Tape Diagnostics"));
}

// The help tells of the Computer page what it shows: on Linux the disks by
// their mount points, the root file system first.
TEST_F(HelpDialogTest, TheHelpDescribesTheDisksAsTheComputerPageShowsThem) {
  QFile document(HelpFilePath(ProgramDirectory()));
  ASSERT_TRUE(document.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(document.readAll());
  const qsizetype row = text.indexOf(QStringLiteral("<td>Computer</td>"));
  ASSERT_GE(row, 0);
  const QString computer =
      text.mid(row, text.indexOf(QStringLiteral("</tr>"), row) - row).simplified();
  EXPECT_TRUE(computer.contains(QStringLiteral("mount point"))) << computer.toStdString();
  EXPECT_TRUE(computer.contains(QStringLiteral("root file system (<code>/</code>) first")))
      << computer.toStdString();
  EXPECT_FALSE(computer.contains(QStringLiteral("drive letter"))) << computer.toStdString();
}

TEST_F(HelpDialogTest, WhatNothingOpensIsNamedToTheUser) {
  desktop.handled = false;
  app->MainFrame()->OnCommand(ID_HELP_FINDER);
  RunHelp([](QDialog& dialog) {
    Button(dialog, IDC_HELP_LINK)->click();
    EXPECT_TRUE(dialog.isVisible());
  });
  const QStringList targets = {HelpFilePath(ProgramDirectory()), Resources().String(IDS_HELP_URL)};
  ASSERT_EQ(prompts.shown.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(
        QString::fromStdString(prompts.shown[static_cast<size_t>(i)].text).contains(targets[i]))
        << prompts.shown[static_cast<size_t>(i)].text;
  }
  // While a handler opens them, nothing is said.
  desktop.handled = true;
  prompts.shown.clear();
  app->MainFrame()->OnCommand(ID_HELP_FINDER);
  EXPECT_TRUE(prompts.shown.empty());
}

TEST(DesktopDocuments, AMissingFileIsNotHandedToTheDesktop) {
  QTemporaryDir dir;
  SystemDesktopOpener opener;
  EXPECT_FALSE(opener.Open(dir.filePath(QStringLiteral("missing.hlp"))));
}

// The desktop's opener (xdg-open) on the path, as a small program that notes
// each target and ends with |status| (3: no program could open it).
class FakeDesktopOpener {
 public:
  explicit FakeDesktopOpener(int status) : path_(qgetenv("PATH")) {
    QFile script(folder_.filePath(QStringLiteral("xdg-open")));
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\nexit %2\n")
                     .arg(Log(), QString::number(status))
                     .toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("PATH", folder_.path().toUtf8() + ':' + path_);
  }
  ~FakeDesktopOpener() { qputenv("PATH", path_); }
  FakeDesktopOpener(const FakeDesktopOpener&) = delete;
  FakeDesktopOpener& operator=(const FakeDesktopOpener&) = delete;

  QString Log() const { return folder_.filePath(QStringLiteral("opened.txt")); }
  QByteArray Opened() const {
    QFile log(Log());
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
  }

 private:
  QTemporaryDir folder_;
  QByteArray path_;
};

// The openers of the program with its resource file loaded, and the desktop's
// opener of the test on the path.
class DesktopOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Resources().Load(QStringLiteral(VELTR_RESOURCE_FILE))); }
  void TearDown() override { Resources().Unload(); }
};

// Waits (a few seconds at most) for the opener to end and be heard.
void WaitForOpeners(const SystemDesktopOpener& opener) {
  for (int i = 0; i < 2000 && opener.Listening() > 0; ++i) {
    QApplication::processEvents();
    QThread::msleep(2);
  }
}

// An address that nothing on the computer opens (no mail program): the
// desktop's opener takes it and ends saying so a moment later, and the user
// is told which address it was.
TEST_F(DesktopOpenerTest, AnAddressNothingOpensIsNamedToTheUserWhenTheOpenerSaysSo) {
  FakeDesktopOpener desktop(3);
  SystemDesktopOpener system;
  ScriptedPrompts prompts;
  ReportingDesktopOpener opener(system, prompts);
  const QString address = QStringLiteral("mailto:dat-support@xr-storage.example");
  EXPECT_TRUE(opener.Open(address)) << "handed on";
  EXPECT_TRUE(prompts.shown.empty());
  WaitForOpeners(system);
  EXPECT_EQ(system.Listening(), 0);
  EXPECT_EQ(desktop.Opened(), address.toUtf8() + '\n');
  ASSERT_EQ(prompts.shown.size(), 1u);
  ASSERT_FALSE(Resources().String(IDS_CANNOT_OPEN).isEmpty());
  EXPECT_EQ(prompts.shown[0].text,
            Resources().String(IDS_CANNOT_OPEN).replace("%s", address).toStdString());
}

// What the desktop opens is not talked about.
TEST_F(DesktopOpenerTest, WhatTheDesktopOpensIsNotReported) {
  FakeDesktopOpener desktop(0);
  SystemDesktopOpener system;
  ScriptedPrompts prompts;
  ReportingDesktopOpener opener(system, prompts);
  QTemporaryDir dir;
  const QString document = dir.filePath(QStringLiteral("notes.txt"));
  QFile file(document);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  for (const QString& target : {Resources().String(IDS_HELP_URL), document})
    EXPECT_TRUE(opener.Open(target)) << target.toStdString();
  WaitForOpeners(system);
  EXPECT_EQ(system.Listening(), 0);
  EXPECT_EQ(desktop.Opened(),
            (Resources().String(IDS_HELP_URL) + u'\n' + document + u'\n').toUtf8());
  EXPECT_TRUE(prompts.shown.empty());
}

TEST(HelpPaths, JoinedToTheProgramDirectory) {
  // One separator at the seam, whether the directory ends in one or not.
  EXPECT_EQ(TroubleshooterPath("/opt/veltr/"), "/opt/veltr/troubleshooter/troubleshooter.hlp");
  EXPECT_EQ(TroubleshooterPath("/opt/veltr"), "/opt/veltr/troubleshooter/troubleshooter.hlp");
  EXPECT_EQ(TroubleshooterPath("./"), "./troubleshooter/troubleshooter.hlp");
  EXPECT_EQ(HelpFilePath("/opt/veltr/"), "/opt/veltr/veltr.hlp");
}

}  // namespace
}  // namespace veltr_test
