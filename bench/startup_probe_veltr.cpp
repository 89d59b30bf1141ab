// The program as "veltr --simulate" starts it, with one addition: it reports
// its first painted main window and then ends as if Exit had been chosen
// (the exit notice goes to standard error). The start-up notice is turned off,
// as a returning user has it, since it would wait for a click. Its setting and
// its single-instance name are its own, so that it neither changes the user's
// settings nor meets a running veltr.
#include <QApplication>
#include <QSettings>

#include "app/common/console_prompts.h"
#include "app/shell/application.h"
#include "bench/bench_support.h"
#include "bench/first_paint.h"

int main(int argc, char** argv) {
  veltr::ChooseHighDpiScaling();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("veltr"));
  QApplication::setApplicationVersion(veltr::BuiltProgramVersion());
  veltr::AppOptions options;
  options.simulate = true;
  options.settingsApplication = QStringLiteral("Ambrovix/veltr-startup-probe");
  options.instanceName = QStringLiteral("VELTRMainWindow-startup-probe");
  QSettings(options.settingsOrganisation, options.settingsApplication)
      .setValue(QStringLiteral("Options/splash"), 0);
  veltr_bench::FirstPaintReporter reporter;
  application.installEventFilter(&reporter);
  veltr::ConsolePrompts prompts;
  veltr::CVELTRApp app(options, {&prompts, nullptr, nullptr, nullptr, nullptr});
  return app.Run();
}
