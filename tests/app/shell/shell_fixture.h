// A fresh application object per test, on the built resource file and the
// emulated drives, with scripted message boxes and dialogs and settings of
// its own.
#pragma once

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>
#include <memory>

#include "app/shell/application.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/scripted_prompts.h"

namespace veltr_test {

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() {
    static int counter = 0;
    ++counter;
    options.resourcePath = QStringLiteral(VELTR_RESOURCE_FILE);
    options.settingsApplication = QStringLiteral("Ambrovix/veltr-test-%1").arg(counter);
    options.instanceName = QStringLiteral("VELTRMainWindow-test-%1-%2")
                               .arg(QCoreApplication::applicationPid())
                               .arg(counter);
    options.simulate = true;
  }
  ~ShellTest() override {
    if (app) app->ExitInstance();
    app.reset();
  }

  // Makes the application and runs start-up; returns InitInstance's result.
  bool Start() {
    app = std::make_unique<veltr::CVELTRApp>(options, Services());
    if (!app->InitApplication()) return false;
    return app->InitInstance();
  }
  veltr::AppServices Services() { return {&prompts, &dialogs, &desktop, clock}; }

  void SetSplashSetting(int value) {
    QSettings settings(options.settingsOrganisation, options.settingsApplication);
    settings.setValue("Options/splash", value);
    settings.sync();
  }
  QVariant SplashSetting() {
    QSettings settings(options.settingsOrganisation, options.settingsApplication);
    return settings.value("Options/splash");
  }

  veltr::AppOptions options;
  ScriptedPrompts prompts;
  ScriptedDialogs dialogs;
  RecordingDesktop desktop;
  platform::Clock* clock = nullptr;  // the program's clock; null: the real one
  std::unique_ptr<veltr::CVELTRApp> app;
};

}  // namespace veltr_test
