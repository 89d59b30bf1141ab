// The help dialog, CHelpDlg: a link to the support web site, whose text is
// also the address opened, and a button that opens the troubleshooter, a
// document kept in a folder beside the program. Both open with the desktop's
// default handler through DesktopOpener; what the handler does (or whether
// there is one) is not reported. The dialog holds no state.
#pragma once

#include <QBrush>
#include <QString>

#include "app/shell/dialogs.h"
#include "app/shell/qt_prompts.h"

namespace veltr {

inline constexpr char kTroubleshooterFolder[] = "troubleshooter";
inline constexpr char kTroubleshooterFileName[] = "troubleshooter.hlp";
inline constexpr char kHelpFileName[] = "veltr.hlp";

// The troubleshooter: "troubleshooter/troubleshooter.hlp" in
// |programDirectory|, joined with one separator (the path is shown to the
// user when nothing can open it).
QString TroubleshooterPath(const QString& programDirectory);

// The program's help file: veltr.hlp in |programDirectory|.
QString HelpFilePath(const QString& programDirectory);

class CHelpDlg final : public ResourceDialog {
  Q_OBJECT

 public:
  // |desktop| opens the documents; |programDirectory| ends in a separator.
  CHelpDlg(DesktopOpener& desktop, const QString& programDirectory, QWidget* parent = nullptr);

  // Control 1204: opens the link's address (string 504); the dialog stays.
  void OnLink();
  // Control 1205: opens the troubleshooter, then closes as with OK.
  void OnTroubleshooter();

 private:
  DesktopOpener& desktop_;
  QString programDirectory_;
  QBrush whiteBrush_{Qt::white};
};

}  // namespace veltr
