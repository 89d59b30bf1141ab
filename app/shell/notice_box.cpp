#include "app/shell/notice_box.h"

namespace veltr {

std::unique_ptr<QMessageBox> MakeNoticeBox(const QString& caption, const QString& text) {
  auto box = std::make_unique<QMessageBox>(
      QMessageBox::Information, caption, text, QMessageBox::Ok, nullptr,
      Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
  // Shown with exec(), which makes it modal; setting a modality here would
  // drop the stays-on-top flag.
  box->setTextFormat(Qt::PlainText);
  return box;
}

}  // namespace veltr
