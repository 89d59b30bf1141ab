// The watchdog's notice box: one message box with an OK button, kept above
// every other window, shown by the notice program veltr-notice while the
// program's own window is blocked in a drive command.
#pragma once

#include <QMessageBox>
#include <QString>
#include <memory>

namespace veltr {

// A box with |caption| and |text|, an information icon and OK, on top of
// other windows.
std::unique_ptr<QMessageBox> MakeNoticeBox(const QString& caption, const QString& text);

}  // namespace veltr
