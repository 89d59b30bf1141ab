// veltr: the diagnostic program for XR DDS tape drives.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/attached_option.h"
#include "app/shell/application.h"
#include "app/shell/display_check.h"
#include "platform/dynamic_library.h"
#include "platform/privileges.h"

namespace {

// The program was started with a file capability, set-user-ID or set-group-ID.
constexpr int kBorrowedPrivilegesExitCode = 1;
constexpr int kUsageExitCode = 2;

// Whether the word at |i| is one of Qt's window-system options (-platform,
// -style, -display and their values, or a word without a dash), which are
// left to QApplication; |i| moves past a value it takes.
bool QtArgument(char** argv, int argc, int& i) {
  const std::string_view arg = argv[i];
  if (!arg.starts_with("-")) return true;
  for (const std::string_view option : {"-platform", "-style", "-display"}) {
    if (arg == option) {
      if (i + 1 < argc) ++i;
      return true;
    }
    if (arg.starts_with(option)) return true;
  }
  return false;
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
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "-platform" && i + 1 < argc) platformName = argv[i + 1];
    const int first = i;
    if (!QtArgument(argv, argc, i)) words.emplace_back(argv[first]);
  }
  CLI::App parser(
      "Diagnostics for XR DDS tape drives: scan the SCSI buses, identify a drive, run its\n"
      "tests, update its firmware and save a support log, in a window.\n"
      "Usage: veltr [--simulate[=SCENARIO]] [Qt's -platform, -style, -display ...]\n"
      "Exit codes: 0 closed, 1 no display (veltr-cli works without one) or started with a\n"
      "file capability, set-user-ID or set-group-ID, 2 usage error.",
      "veltr");
  parser.set_version_flag(
      "--version", "veltr " + std::string(veltr::BuiltProgramVersion().toUtf8().constData()));
  bool simulate = false;
  parser.add_flag("--simulate", simulate,
                  "use the built-in emulated drives instead of the system's SCSI ports; "
                  "--simulate=SCENARIO the emulated machine the scenario file describes");
  parser.allow_extras();
  const std::optional<std::string> scenario = veltr::TakeAttachedValue(words, "--simulate");
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    parser.parse(reversed);
  } catch (const CLI::Success& success) {
    return parser.exit(success);
  } catch (const CLI::ParseError& error) {
    (void)parser.exit(error);
    return kUsageExitCode;
  }
  if (!parser.remaining().empty()) {
    std::fprintf(stderr, "veltr: unknown option '%s' (veltr --help lists the options)\n",
                 parser.remaining().front().c_str());
    return kUsageExitCode;
  }
  options.simulate = simulate;
  if (scenario && !scenario->empty()) options.scenario = QString::fromStdString(*scenario);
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
