// Start-up and shutdown: the resource file, the start-up notice and its
// setting, the second instance, the About line, the exit notice.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <QAbstractButton>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QThread>

#include <csignal>
#include <cstring>

#include <unistd.h>

#include "app/shell/dialogs.h"
#include "app/shell/resource_library.h"
#include "app/shell/single_instance.h"
#include "resources/resource_ids.h"
#include "tests/app/shell/shell_fixture.h"

namespace veltr_test {
namespace {

using namespace veltr;

TEST_F(ShellTest, WithoutTheResourceFileTheProgramEndsSilentlyWithMinusOne) {
  options.resourcePath = QStringLiteral("/nonexistent/RESDLL.rcc");
  CVELTRApp quiet(options, Services());
  EXPECT_EQ(quiet.Run(), -1);
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_TRUE(dialogs.shown.isEmpty());
  EXPECT_FALSE(quiet.State().Transport.IsBound());
}

TEST_F(ShellTest, NoticeShownByDefaultAndItsCheckBoxIsRemembered) {
  dialogs.script.push_back({QDialog::Accepted, [](QDialog& dialog) {
                              auto* box = FindControlAs<QCheckBox>(&dialog, res::IDC_SHOW_SPLASH);
                              ASSERT_NE(box, nullptr);
                              EXPECT_TRUE(box->isChecked());
                              box->setChecked(false);
                            }});
  ASSERT_TRUE(Start());
  EXPECT_EQ(dialogs.shown, QStringList{"veltr::CSplashDlg"});
  EXPECT_EQ(SplashSetting().toInt(), 0);
  ASSERT_NE(app->MainFrame(), nullptr);
  EXPECT_TRUE(app->MainFrame()->isVisible());
  EXPECT_TRUE(app->State().Transport.IsBound());

  // The next start shows no notice.
  app->ExitInstance();
  app.reset();
  dialogs.shown.clear();
  ASSERT_TRUE(Start());
  EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(ShellTest, CancelledNoticeEndsStartUpWithTheExitNotice) {
  SetSplashSetting(1);
  dialogs.script.push_back(
      {QDialog::Rejected, [](QDialog& dialog) {
         FindControlAs<QCheckBox>(&dialog, res::IDC_SHOW_SPLASH)->setChecked(false);
       }});
  EXPECT_FALSE(Start());
  EXPECT_EQ(app->MainFrame(), nullptr);
  EXPECT_EQ(SplashSetting().toInt(), 1);  // Cancel writes nothing
  const std::string notice = Resources().String(res::IDS_EXIT_NOTICE).toStdString();
  const std::string caption = Resources().String(res::IDS_EXIT_CAPTION).toStdString();
  EXPECT_EQ(app->ExitInstance(), 0);
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_FALSE(notice.empty());
  EXPECT_EQ(prompts.shown[0].text, notice);
  EXPECT_EQ(prompts.shown[0].caption, caption);
  EXPECT_EQ(prompts.shown[0].style, MB_OK);
  EXPECT_FALSE(app->State().Transport.IsBound());
  app.reset();
}

TEST_F(ShellTest, NoticeOpensTickedWhateverTheSetting) {
  SetSplashSetting(0);
  ASSERT_TRUE(Start());
  dialogs.script.push_back(
      {QDialog::Accepted, [](QDialog& dialog) {
         EXPECT_TRUE(FindControlAs<QCheckBox>(&dialog, res::IDC_SHOW_SPLASH)->isChecked());
       }});
  app->MainFrame()->OnCommand(res::ID_VIEW_SPLASH);
  EXPECT_EQ(dialogs.shown, QStringList{"veltr::CSplashDlg"});
  EXPECT_EQ(SplashSetting().toInt(), 1);
}

TEST_F(ShellTest, SecondStartBringsTheFirstForwardAndEndsQuietly) {
  SetSplashSetting(0);
  ASSERT_TRUE(Start());
  CMainFrame* frame = app->MainFrame();
  frame->showMinimized();
  QApplication::processEvents();

  CVELTRApp second(options, Services());
  ASSERT_TRUE(second.InitApplication());
  EXPECT_FALSE(second.InitInstance());
  EXPECT_TRUE(second.State().SecondInstance);
  EXPECT_FALSE(second.State().Transport.IsBound());
  EXPECT_EQ(second.ExitInstance(), 0);
  EXPECT_TRUE(prompts.shown.empty());  // no exit notice for a second instance

  // The first instance hears of it and comes forward.
  for (int i = 0; i < 50 && frame->isMinimized(); ++i)
    QApplication::processEvents();
  EXPECT_FALSE(frame->isMinimized());
}

// A socket left by a program that ended without closing it is taken over;
// only the user may connect to it.
TEST_F(ShellTest, ASocketLeftBehindIsTakenOverForTheUserAlone) {
  const QString path = SingleInstance::SocketName(options.instanceName);
  const QByteArray name = QFile::encodeName(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(static_cast<size_t>(name.size()), sizeof address.sun_path);
  std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
  const int left = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(left, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(left);  // the socket file stays, nobody listens

  SetSplashSetting(0);
  ASSERT_TRUE(Start());
  struct stat status {};
  ASSERT_EQ(stat(name.constData(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  CVELTRApp second(options, Services());
  EXPECT_FALSE(second.InitInstance());
  EXPECT_TRUE(second.State().SecondInstance);
  app->ExitInstance();
  app.reset();
  EXPECT_FALSE(QFile::exists(path)) << "the socket goes with the program";
}

// Started again while the first instance still shows its start-up notice
// (before its main window exists), the notice comes forward.
TEST_F(ShellTest, SecondStartBringsTheStartUpNoticeForward) {
  bool restored = false;
  dialogs.script.push_back({QDialog::Accepted, [&](QDialog& notice) {
                              notice.showMinimized();
                              QApplication::processEvents();
                              ASSERT_TRUE(notice.isMinimized());
                              // The second start needs no resources to find
                              // the first (and must not unload the first's).
                              CVELTRApp second(options, Services());
                              EXPECT_FALSE(second.InitInstance());
                              EXPECT_TRUE(second.State().SecondInstance);
                              for (int i = 0; i < 50 && notice.isMinimized(); ++i)
                                QApplication::processEvents();
                              restored = !notice.isMinimized();
                            }});
  ASSERT_TRUE(Start());
  EXPECT_EQ(dialogs.shown, QStringList{"veltr::CSplashDlg"});
  EXPECT_TRUE(restored);
}

TEST_F(ShellTest, FirstInstanceShowsTheExitNotice) {
  SetSplashSetting(0);
  ASSERT_TRUE(Start());
  const std::string caption = Resources().String(res::IDS_EXIT_CAPTION).toStdString();
  EXPECT_EQ(app->ExitInstance(), 0);
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].caption, caption);
  app.reset();
}

TEST_F(ShellTest, ProgramValuesAreFixedAtStartUp) {
  SetSplashSetting(0);
  ASSERT_TRUE(Start());
  const AppState& state = app->State();
  EXPECT_TRUE(state.ProgramDirectory.endsWith(u'/'));
  EXPECT_TRUE(QFileInfo(state.ProgramDirectory).isDir());
  EXPECT_EQ(state.ProgramVersion, QStringLiteral(VELTR_EXPECTED_VERSION));
  EXPECT_EQ(state.Transport.TransferBuffer.size(), 65536u);
  EXPECT_EQ(state.CurrentPage, res::ID_VIEW_SELECT_DRIVE);
}

TEST(AboutLine, TitleThenAtMostFourCharactersOfTheVersion) {
  const struct {
    const char* version;
    const char* line;
  } cases[] = {
      {"1, 1, 0, 0", "VELTR 1, 1"},
      {"Version Unknown", "VELTR Vers"},
      {"1.0", "VELTR 1.0"},
      {"2", "VELTR   2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AboutLine(QStringLiteral("VELTR"), QString::fromLatin1(c.version)),
              QString::fromLatin1(c.line));
  }
}

TEST_F(ShellTest, AboutBoxShowsTheTitleAndVersionLine) {
  SetSplashSetting(0);
  ASSERT_TRUE(Start());
  QString line;
  dialogs.script.push_back({QDialog::Accepted, [&](QDialog& dialog) {
                              line = FindControlAs<QLabel>(&dialog, res::IDC_ABOUT_VERSION)->text();
                            }});
  app->MainFrame()->OnCommand(res::ID_APP_ABOUT);
  EXPECT_EQ(dialogs.shown, QStringList{"veltr::CAboutDlg"});
  EXPECT_EQ(line, AboutLine(Resources().String(res::IDS_PROGRAM_TITLE), VELTR_EXPECTED_VERSION));
}

}  // namespace
}  // namespace veltr_test

namespace veltr_test {
namespace {

TEST_F(ShellTest, NoticeEmphasisesTitleAndWarning) {
  QFont plain, title, warning;
  QColor titleColour, warningColour;
  dialogs.script.push_back(
      {QDialog::Accepted, [&](QDialog& dialog) {
         plain = veltr::FindControl(&dialog, veltr::res::IDC_SPLASH_BODY1)->font();
         QWidget* t = veltr::FindControl(&dialog, veltr::res::IDC_SPLASH_TITLE);
         QWidget* w = veltr::FindControl(&dialog, veltr::res::IDC_SPLASH_WARNING);
         title = t->font();
         warning = w->font();
         titleColour = t->palette().color(QPalette::WindowText);
         warningColour = w->palette().color(QPalette::WindowText);
       }});
  ASSERT_TRUE(Start());
  EXPECT_TRUE(title.bold());
  EXPECT_TRUE(warning.bold());
  EXPECT_FALSE(plain.bold());
  EXPECT_GT(title.pointSizeF(), warning.pointSizeF());
  EXPECT_GT(warning.pointSizeF(), plain.pointSizeF());
  EXPECT_EQ(titleColour, QColor(0, 0, 255));
  EXPECT_EQ(warningColour, QColor(204, 0, 0));
}

// Whether process |pid| has loaded the pass-through library.
bool HasLoadedTheLibrary(qint64 pid) {
  QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libqorscsi.so");
}

// A desktop logout (SIGTERM), Ctrl-C (SIGINT) or a closed terminal (SIGHUP)
// ends the real program as closing its window does: it exits normally,
// having released the library.
TEST(SignalShutdown, EndingSignalsEndTheProgramAsClosingItsWindowDoes) {
  QSettings settings(QStringLiteral("Korvessa"), QStringLiteral("Ambrovix/veltr"));
  settings.setValue(QStringLiteral("Options/splash"), 0);
  settings.sync();
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    QProcess veltr;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    veltr.setProcessEnvironment(environment);
    veltr.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    veltr.start(QStringLiteral(VELTR_PROGRAM), {QStringLiteral("--simulate")});
    ASSERT_TRUE(veltr.waitForStarted(20000));
    QElapsedTimer waited;
    waited.start();
    while (!HasLoadedTheLibrary(veltr.processId()) && waited.elapsed() < 20000)
      QThread::msleep(5);
    ASSERT_TRUE(HasLoadedTheLibrary(veltr.processId()));
    ASSERT_EQ(::kill(static_cast<pid_t>(veltr.processId()), signal), 0);
    ASSERT_TRUE(veltr.waitForFinished(20000));
    EXPECT_EQ(veltr.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(veltr.exitCode(), 0);
  }
}

// A closed output (SIGPIPE at the program's next write to it) never ends the
// program: a SIGPIPE, then the SIGTERM of a logout, and it ends normally.
// (Pending together, the lower-numbered SIGPIPE is delivered first.)
TEST(SignalShutdown, AClosedOutputNeverEndsTheProgram) {
  QSettings settings(QStringLiteral("Korvessa"), QStringLiteral("Ambrovix/veltr"));
  settings.setValue(QStringLiteral("Options/splash"), 0);
  settings.sync();
  QProcess veltr;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  veltr.setProcessEnvironment(environment);
  veltr.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  veltr.start(QStringLiteral(VELTR_PROGRAM), {QStringLiteral("--simulate")});
  ASSERT_TRUE(veltr.waitForStarted(20000));
  QElapsedTimer waited;
  waited.start();
  while (!HasLoadedTheLibrary(veltr.processId()) && waited.elapsed() < 20000)
    QThread::msleep(5);
  ASSERT_TRUE(HasLoadedTheLibrary(veltr.processId()));
  const auto pid = static_cast<pid_t>(veltr.processId());
  ASSERT_EQ(::kill(pid, SIGPIPE), 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(veltr.waitForFinished(20000));
  EXPECT_EQ(veltr.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(veltr.exitCode(), 0);
}

TEST(CommandLine, HelpAndVersionAnswerWithoutAWindow) {
  const struct {
    const char* argument;
    const char* expected;
    int exitCode;
  } cases[] = {
      {"--version", "veltr " VELTR_EXPECTED_VERSION, 0},
      {"--help", "--simulate[=SCENARIO]", 0},
      {"--no-such-option", "unknown option", 2},
  };
  for (const auto& c : cases) {
    QProcess veltr;
    veltr.setProcessChannelMode(QProcess::MergedChannels);
    veltr.start(QStringLiteral(VELTR_PROGRAM), {QString::fromLatin1(c.argument)});
    ASSERT_TRUE(veltr.waitForFinished(20000)) << c.argument;
    EXPECT_EQ(veltr.exitCode(), c.exitCode) << c.argument;
    EXPECT_TRUE(veltr.readAll().contains(c.expected)) << c.argument;
  }
}

}  // namespace
}  // namespace veltr_test
