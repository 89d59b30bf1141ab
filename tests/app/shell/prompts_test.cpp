// The message boxes on screen: the buttons each style gives and the answer
// each button returns; a style with unknown buttons is refused, not answered.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "app/shell/qt_prompts.h"

namespace {

using namespace veltr;

// Shows a box of |style| and presses |button| in it once it is up; returns
// the answer and, in |offered|, the buttons the box had.
int AnswerWith(unsigned style, QMessageBox::StandardButton button,
               QMessageBox::StandardButtons* offered) {
  QTimer::singleShot(0, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    *offered = box->standardButtons();
    QAbstractButton* pressed = box->button(button);
    if (pressed == nullptr) {
      ADD_FAILURE() << "the box has no such button";
      box->reject();
      return;
    }
    pressed->click();
  });
  QtPrompts prompts;
  return prompts.ShowMessage("text", "caption", style);
}

TEST(QtPrompts, EachStyleOffersItsButtonsAndAnswersThePressedOne) {
  struct Case {
    unsigned style;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton press;
    int answer;
  };
  const Case cases[] = {
      {MB_OK, QMessageBox::Ok, QMessageBox::Ok, IDOK},
      {MB_OKCANCEL | MB_ICONWARNING, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel,
       IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, QMessageBox::Yes | QMessageBox::No, QMessageBox::No, IDNO},
      {MB_RETRYCANCEL, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry, IDRETRY},
      {MB_RETRYCANCEL, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Cancel, IDCANCEL},
  };
  for (const Case& c : cases) {
    QMessageBox::StandardButtons offered;
    EXPECT_EQ(AnswerWith(c.style, c.press, &offered), c.answer) << c.style;
    EXPECT_EQ(offered, c.buttons) << c.style;
  }
}

TEST(QtPrompts, UnknownButtonsAreRefusedWithoutABox) {
  QtPrompts prompts;
  // Abort/Retry/Ignore and Yes/No/Cancel are not styles of this program.
  EXPECT_EQ(prompts.ShowMessage("text", "caption", 0x0002), kNoAnswer);
  EXPECT_EQ(prompts.ShowMessage("text", "caption", 0x0003 | MB_ICONERROR), kNoAnswer);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
