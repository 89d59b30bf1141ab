// The application object: everything between the process start and the first
// window, and between the last window and the process end. It loads the
// resource library first, keeps one instance per user, binds the SCSI
// pass-through library, fixes the program-wide values, shows the start-up
// notice, builds the main window, and on the way out shows the exit notice and
// releases both libraries.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <memory>

#include "app/diagnostics/notice_program.h"
#include "app/diagnostics/watchdog.h"
#include "app/shell/app_state.h"
#include "app/shell/main_frame.h"
#include "app/shell/qt_prompts.h"
#include "app/shell/resource_strings.h"
#include "app/shell/shell_context.h"
#include "app/shell/signal_watch.h"
#include "app/shell/single_instance.h"

namespace veltr {

struct AppOptions {
  // The resource file; empty: RESDLL.rcc beside the program.
  QString resourcePath;
  // The folder the program loads its files from (ends in '/'); empty: the
  // program's own folder.
  QString programDirectory;
  // Where the "Options"/"splash" setting lives.
  QString settingsOrganisation = QStringLiteral("Korvessa");
  QString settingsApplication = QStringLiteral("Ambrovix/veltr");
  // The single-instance socket's name.
  QString instanceName = QStringLiteral("VELTRMainWindow");
  // The emulated drives instead of the system's SCSI ports; |scenario| empty
  // for the built-in scenario.
  bool simulate = false;
  QString scenario;
};

// Services the application uses; null members take the program's own.
struct AppServices {
  UserPrompts* prompts = nullptr;
  DialogRunner* dialogs = nullptr;
  DesktopOpener* desktop = nullptr;
  platform::Clock* clock = nullptr;
  platform::HostFacts* host = nullptr;
  // How the watchdog of the tape tests tells the user that a command takes
  // long; the program's own is the notice program beside it.
  WatchdogNotice* notice = nullptr;
};

class CVELTRApp {
 public:
  explicit CVELTRApp(AppOptions options, AppServices services = {});
  ~CVELTRApp();

  // Loads the resource library. False ends the process at once with -1.
  bool InitApplication();
  // Start-up; true when the main window is up and the message loop is to run.
  bool InitInstance();
  // Shutdown; returns the exit code.
  int ExitInstance();
  // The whole life: InitApplication, InitInstance, the message loop,
  // ExitInstance. Returns the process's exit code.
  int Run();

  // Carries out the application's own commands (About, start-up notice,
  // help contents, help dialog).
  void OnCommand(int command);

  AppState& State() { return *state_; }
  ShellContext& Context() { return *context_; }
  CMainFrame* MainFrame() const { return frame_.get(); }
  const AppOptions& Options() const { return options_; }
  // Shows the start-up notice; returns QDialog::Accepted or Rejected.
  int ShowSplash();
  // Whether a signal (SIGTERM, SIGINT, SIGHUP) asked the program to end.
  bool EndRequested() const { return endRequested_; }

 private:
  // Brings the running instance forward for a later start: its open modal
  // dialog or start-up notice over the main window.
  void ComeForward();
  // A signal asked the program to end: every event loop ends as when the
  // window is closed, the running work is asked to stop, and no box waits
  // for a user who is not there.
  void EndOnSignal();

  AppOptions options_;
  std::unique_ptr<QtPrompts> ownPrompts_;
  ExecDialogRunner ownDialogs_;
  SystemDesktopOpener ownDesktop_;
  platform::SystemClock ownClock_;
  platform::HostSystemVersion version_;
  UserPrompts* prompts_;
  DialogRunner* dialogs_;
  DesktopOpener* desktop_;
  std::unique_ptr<ReportingDesktopOpener> reportingDesktop_;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<NoticeProgram> ownNotice_;
  WatchdogNotice* notice_ = nullptr;  // the watchdog's notice in use
  ResourceStrings strings_;
  // After the state: its threads end before the clock they use goes.
  std::unique_ptr<WatchdogService> watchdogs_;
  std::unique_ptr<ShellContext> context_;
  std::unique_ptr<SingleInstance> instance_;
  std::unique_ptr<SignalWatch> signals_;
  bool downloadNoticeGiven_ = false;
  std::unique_ptr<CMainFrame> frame_;
  QPointer<QDialog> splash_;  // the start-up notice while it is shown
  bool resourcesLoaded_ = false;
  bool endRequested_ = false;
};

// The program's version text as built, or "Version Unknown".
QString BuiltProgramVersion();

// How the window scales on a screen of more than 96 dots per inch; called
// before the application object is made. A screen of 144 dpi would give a
// scale of 1.5, at which lines of one pixel (the frames of the step tables)
// fall between pixels and vanish: a scale is rounded down to a whole one
// below .75 (texts still grow with the screen's dots per inch).
void ChooseHighDpiScaling();

}  // namespace veltr
