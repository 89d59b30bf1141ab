// A Qt platform plugin "foreign" as Qt finds one through QT_QPA_PLATFORM and
// QT_QPA_PLATFORM_PLUGIN_PATH: its metadata is all Qt reads before it loads
// the file, and loading it runs foreign_code.cpp.
#include <QObject>
#include <QtPlugin>

class ForeignPlatformPlugin : public QObject {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE
                        "foreign_platform_plugin.json")
};

#include "foreign_platform_plugin.moc"
