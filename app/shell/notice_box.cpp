#include "app/shell/notice_box.h"

namespace veltr {

std::unique_ptr<QMessageBox> MakeNoticeBox(const QString& caption, const QString& text) {
  auto box =
      std::make_unique<QMessageBox>(QMessageBox::Information, caption, text, QMessageBox::Ok);
  box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box->setWindowModality(Qt::ApplicationModal);
  box->setTextFormat(Qt::PlainText);
  return box;
}

}  // namespace veltr
