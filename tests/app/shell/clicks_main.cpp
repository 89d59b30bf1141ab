// The click tests run the program's window on a real X server of their own
// (Xvfb with a window manager, tests/app/shell/x_display.h), started before
// the application object and ended after it, with a settings folder of
// their own. Listing the tests needs no server.
#include <gtest/gtest.h>

#include <QApplication>

#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <memory>
#include "app/shell/application.h"

#include "tests/app/shell/x_display.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // The screen the layout of the program is checked on elsewhere: 1400x1000.
  veltr_test::XDisplay display;
  if (!display.Start(1400, 1000, 96)) {
    std::fprintf(stderr, "the click tests need a real X server: %s\n", display.Error().c_str());
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QTemporaryDir settings;
  qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", settings.path().toLocal8Bit());
  QFile::setPermissions(settings.path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  int result = 1;
  {
    veltr::ChooseHighDpiScaling();
    QApplication application(argc, argv);
    result = RUN_ALL_TESTS();
  }
  display.Stop();
  return result;
}
