// veltr: the diagnostic program for XR DDS tape drives.
#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/shell/application.h"
#include "app/shell/display_check.h"
#include "platform/dynamic_library.h"
#include "platform/privileges.h"

namespace {

// The program was started with a file capability, set-user-ID or set-group-ID.
constexpr int kBorrowedPrivilegesExitCode = 1;

void PrintUsage() {
  std::printf(
      "Usage: veltr [--simulate[=SCENARIO]]\n"
      "\n"
      "Diagnostics for XR DDS tape drives: scan the SCSI buses, identify a drive,\n"
      "run its tests, update its firmware and save a support log.\n"
      "\n"
      "  --simulate            use the built-in emulated drives instead of the\n"
      "                        system's SCSI ports\n"
      "  --simulate=SCENARIO   use the emulated machine described in the scenario\n"
      "                        file SCENARIO\n"
      "  --help                show this text and exit\n"
      "  --version             show the program's version and exit\n");
}

// While the application object is made: a platform that cannot start after
// all (a display that does not answer) ends the program with the sentence
// instead of Qt's abort.
void EndWithoutDisplay(QtMsgType type, const QMessageLogContext&, const QString& message) {
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  if (type != QtFatalMsg) return;
  std::fprintf(stderr, "%s\n", veltr::kNoDisplayMessage);
  std::_Exit(veltr::kNoDisplayExitCode);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything can load code a user names: no borrowed privilege.
  if (platform::HoldsBorrowedPrivileges()) {
    std::fprintf(stderr, "%s\n",
                 platform::BorrowedPrivilegesRefusal("veltr", platform::ProgramPath()).c_str());
    return kBorrowedPrivilegesExitCode;
  }
  platform::KeepHomeToOwnUser();
  // A closed output (veltr ... | head, a terminal gone) makes writes fail,
  // never ends the program.
  std::signal(SIGPIPE, SIG_IGN);
  veltr::AppOptions options;
  const char* platformName = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      PrintUsage();
      return 0;
    }
    if (arg == "--version") {
      std::printf("veltr %s\n", veltr::BuiltProgramVersion().toUtf8().constData());
      return 0;
    }
    if (arg == "--simulate") {
      options.simulate = true;
    } else if (arg.starts_with("--simulate=") && arg.size() > std::strlen("--simulate=")) {
      options.simulate = true;
      options.scenario = QString::fromLocal8Bit(argv[i] + std::strlen("--simulate="));
    } else if (!arg.starts_with("-")) {
      continue;  // window-system arguments are left to Qt
    } else if (arg == "-platform" && i + 1 < argc) {
      platformName = argv[i + 1];
    } else if (!arg.starts_with("-platform") && !arg.starts_with("-style") &&
               !arg.starts_with("-display")) {
      std::fprintf(stderr, "veltr: unknown option '%s'\n", argv[i]);
      PrintUsage();
      return 2;
    }
  }
  if (!veltr::DisplayAvailable(platformName, [](const char* name) { return std::getenv(name); })) {
    std::fprintf(stderr, "%s\n", veltr::kNoDisplayMessage);
    return veltr::kNoDisplayExitCode;
  }
  const QtMessageHandler previousHandler = qInstallMessageHandler(EndWithoutDisplay);
  veltr::ChooseHighDpiScaling();
  QApplication application(argc, argv);
  qInstallMessageHandler(previousHandler);
  QApplication::setApplicationName(QStringLiteral("veltr"));
  QApplication::setApplicationVersion(veltr::BuiltProgramVersion());
  // The desktop entry the window belongs to (packaging/).
  QApplication::setDesktopFileName(QStringLiteral("example.xr_storage.veltr"));
  veltr::CVELTRApp app(options);
  return app.Run();
}
