#include "app/shell/application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "app/drives/output_folder.h"
#include "app/shell/dialogs.h"
#include "app/shell/help_dialog.h"
#include "app/shell/resource_library.h"
#include "platform/dynamic_library.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

constexpr char kSplashKey[] = "Options/splash";
constexpr char kVersionUnknown[] = "Version Unknown";

// Dialogs and message boxes: white background, black text.
void SetDialogColours() {
  QPalette palette = QApplication::palette();
  for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base}) {
    palette.setColor(role, Qt::white);
  }
  // Texts are black while their controls are available; disabled controls
  // keep the style's grey, so that they look unavailable.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      palette.setColor(group, role, Qt::black);
  }
  QApplication::setPalette(palette);
}

}  // namespace

QString BuiltProgramVersion() {
#ifdef VELTR_VERSION
  const QString version = QStringLiteral(VELTR_VERSION);
  if (!version.isEmpty()) return version;
#endif
  return QString::fromLatin1(kVersionUnknown);
}

void ChooseHighDpiScaling() {
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
      Qt::HighDpiScaleFactorRoundingPolicy::RoundPreferFloor);
}

CVELTRApp::CVELTRApp(AppOptions options, AppServices services) : options_(std::move(options)) {
  if (services.prompts == nullptr) {
    // A question comes only once the drive command the watchdog's notice was
    // about has ended: the notice goes, so that it covers no question and
    // takes no key meant for it.
    ownPrompts_ = std::make_unique<QtPrompts>(
        [this]() -> QWidget* { return frame_ != nullptr ? frame_.get() : nullptr; },
        [this] {
          if (notice_ != nullptr) notice_->CloseNotice();
        });
  }
  prompts_ = services.prompts != nullptr ? services.prompts : ownPrompts_.get();
  dialogs_ = services.dialogs != nullptr ? services.dialogs : &ownDialogs_;
  // What cannot be opened is named to the user.
  reportingDesktop_ = std::make_unique<ReportingDesktopOpener>(
      services.desktop != nullptr ? *services.desktop : ownDesktop_, *prompts_);
  desktop_ = reportingDesktop_.get();
  platform::Clock& clock = services.clock != nullptr ? *services.clock : ownClock_;
  state_ = std::make_unique<AppState>(*prompts_, version_, clock);
  if (services.notice == nullptr) {
    ownNotice_ = std::make_unique<NoticeProgram>(platform::ProgramDirectory() + kNoticeProgramName);
  }
  notice_ = services.notice != nullptr ? services.notice : ownNotice_.get();
  watchdogs_ = std::make_unique<WatchdogService>(clock, *notice_, strings_);
  context_ = std::make_unique<ShellContext>(ShellContext{*state_, *dialogs_, *desktop_});
  context_->Host = services.host != nullptr ? services.host : &platform::RunningHost();
  context_->Watchdogs = watchdogs_.get();
}

CVELTRApp::~CVELTRApp() {
  frame_.reset();
  if (resourcesLoaded_) Resources().Unload();
}

bool CVELTRApp::InitApplication() {
  QString path = options_.resourcePath;
  if (path.isEmpty())
    path = QString::fromStdString(platform::ProgramDirectory()) + kResourceFileName;
  resourcesLoaded_ = Resources().Load(path);
  return resourcesLoaded_;
}

void CVELTRApp::ComeForward() {
  if (frame_ != nullptr) {
    if (frame_->isMinimized()) frame_->showNormal();
    frame_->raise();
  }
  // The last active pop-up (an open dialog, or the start-up notice before
  // the main window exists) comes forward over the frame.
  QWidget* popup = QApplication::activeModalWidget();
  if (popup == nullptr) popup = splash_.data();
  QWidget* target = popup != nullptr ? popup : frame_.get();
  if (target == nullptr) return;
  if (target != frame_.get()) {
    if (target->isMinimized()) target->showNormal();
    target->raise();
  }
  target->setEnabled(true);
  target->activateWindow();
}

void CVELTRApp::EndOnSignal() {
  // A firmware download, once its pieces go, runs to its end whatever comes
  // (nothing in it stops for a signal); whoever sent the signal hears why
  // the program does not end at once.
  if (state_->Run.TestInProgress == kFirmwareDownloadRunning && !downloadNoticeGiven_) {
    downloadNoticeGiven_ = true;
    std::fprintf(stderr,
                 "veltr: the firmware download is finishing; the program ends when the drive is "
                 "ready again\n");
    std::fflush(stderr);
  }
  endRequested_ = true;
  state_->Run.AbortRequested = 1;
  // Every running event loop ends (a modal dialog closes as cancelled) and
  // none starts any more until the program's own loop would; so nothing
  // waits for a user, and the stack unwinds before any window is deleted.
  QCoreApplication::exit(0);
}

bool CVELTRApp::InitInstance() {
  AppState& state = *state_;
  // 1. One instance per user.
  instance_ = std::make_unique<SingleInstance>(options_.instanceName, [this] { ComeForward(); });
  if (instance_->OtherInstanceRunning()) {
    state.SecondInstance = true;
    return false;
  }
  // From here on the program holds what it must release: a signal ends it
  // as closing the window does.
  signals_ = std::make_unique<SignalWatch>([this](int) { EndOnSignal(); });
  // 2. The pass-through library; a failure has been reported and start-up
  // goes on without it.
  if (options_.simulate) {
    const QString ports = options_.scenario.isEmpty() ? QStringLiteral("sim")
                                                      : QStringLiteral("sim:") + options_.scenario;
    setenv("QORSCSI_PORTS", ports.toLocal8Bit().constData(), 1);
  }
  (void)state.Transport.BindScsiLibrary();
  // 3. TransferBuffer belongs to the transport and exists already.
  // 5-6. The one setting.
  QSettings settings(options_.settingsOrganisation, options_.settingsApplication);
  const int showNotice = settings.value(kSplashKey, 1).toInt();
  // 7-9. Version and directory.
  state.ProgramVersion = BuiltProgramVersion();
  state.Simulated = options_.simulate;
  const std::string directory = platform::ProgramDirectory();
  state.ProgramDirectory = !options_.programDirectory.isEmpty() ? options_.programDirectory
                           : directory.empty()                  ? QStringLiteral("./")
                                                                : QString::fromStdString(directory);
  // Where the program's own files go (templog.txt, config.bin).
  const OutputFolderFacts where{
      ".", QFile::encodeName(QDir::homePath()).toStdString(),
      QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
          .toStdString()};
  const OutputFolderChoice chosen = ChooseOutputFolder(where);
  state.OutputDirectory = QFile::decodeName(QByteArray::fromStdString(chosen.Folder));
  state.OutputFolderPassedOver = chosen.PassedOver;
  // A file of the session that cannot be written whole (a full disk) is
  // never taken for saved: the user hears of it when it happens.
  state.Log.OnFileFailure = TellFileFailures(*prompts_, strings_);
  state.UserDataDirectory = where.UserDataDirectory;
  // 12. Colours.
  SetDialogColours();
  // 13. The start-up notice.
  if (showNotice != 0 && ShowSplash() != QDialog::Accepted) return false;
  // 14-15. Document, frame and view; then the window.
  frame_ = std::make_unique<CMainFrame>(*context_);
  if (!frame_->Ok()) {
    frame_.reset();
    return false;
  }
  frame_->onApplicationCommand = [this](int command) { OnCommand(command); };
  frame_->show();
  frame_->FitToSheet();
  frame_->InitialUpdateFrame();
  return true;
}

int CVELTRApp::ShowSplash() {
  CSplashDlg dialog(options_.settingsOrganisation, options_.settingsApplication, frame_.get());
  splash_ = &dialog;
  const int result = dialogs_->Run(dialog);
  splash_ = nullptr;
  return result;
}

void CVELTRApp::OnCommand(int command) {
  switch (command) {
    case res::ID_APP_ABOUT: {
      CAboutDlg dialog(state_->ProgramVersion, frame_.get());
      dialogs_->Run(dialog);
      break;
    }
    case res::ID_VIEW_SPLASH:
      ShowSplash();
      break;
    case res::ID_HELP_FINDER:
      desktop_->Open(HelpFilePath(state_->ProgramDirectory));
      break;
    case res::ID_VIEW_HELP: {
      CHelpDlg dialog(*desktop_, state_->ProgramDirectory, frame_.get());
      dialogs_->Run(dialog);
      break;
    }
    default:
      break;
  }
}

int CVELTRApp::ExitInstance() {
  // Ended by a signal, nobody is there to answer the notice.
  if (!state_->SecondInstance && !endRequested_) {
    prompts_->ShowMessage(Resources().String(res::IDS_EXIT_NOTICE).toStdString(),
                          Resources().String(res::IDS_EXIT_CAPTION).toStdString(), MB_OK);
  }
  frame_.reset();
  if (resourcesLoaded_) Resources().Unload();
  resourcesLoaded_ = false;
  state_->Transport.UnbindScsiLibrary();
  instance_.reset();
  signals_.reset();
  return 0;
}

int CVELTRApp::Run() {
  if (!InitApplication()) return -1;
  // A signal during start-up ends the program before its loop starts.
  if (InitInstance() && !endRequested_) QApplication::exec();
  return ExitInstance();
}

}  // namespace veltr
