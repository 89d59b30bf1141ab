// The shell tests run on the offscreen platform, with a settings folder of
// their own.
#include <gtest/gtest.h>

#include <QApplication>

#include <QDir>
#include <QTemporaryDir>
#include "app/shell/application.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir settings;
  qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", settings.path().toLocal8Bit());
  QDir(settings.path()).mkpath(QStringLiteral("."));
  QFile::setPermissions(settings.path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  veltr::ChooseHighDpiScaling();
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
