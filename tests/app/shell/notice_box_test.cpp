// The watchdog's notice box of the notice program: the texts as given, plain,
// one OK button, above every other window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>

#include "app/shell/notice_box.h"

namespace {

TEST(NoticeBox, ShowsItsTextsPlainWithOkAboveOtherWindows) {
  const QString text = QStringLiteral("<b>slow</b>\n\nDo not switch off.");
  const std::unique_ptr<QMessageBox> box = veltr::MakeNoticeBox(QStringLiteral("VELTR"), text);
  EXPECT_EQ(box->windowTitle(), QStringLiteral("VELTR"));
  EXPECT_EQ(box->text(), text);
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
  EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

}  // namespace
