// The main window on a real X server with a window manager, which frames it
// with a title bar and borders: the window and its frame lie in the screen's
// available area (at 96 dpi, and as the ctest runs set it, at 192 dpi and
// at a scale of 2 on the 1400x1000 screen), and a view smaller than its
// sheet scrolls to every edge of the sheet.
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QWindow>

#include "tests/app/shell/identity_fixture.h"

namespace veltr_test {
namespace {

using namespace veltr;

class WindowOnXTest : public IdentityGroupTest {
 protected:
  void SetUp() override {
    host = TestComputer();
    StartOn(&host);
    // Shown and framed by the window manager, and placed again with it.
    QElapsedTimer up;
    up.start();
    CMainFrame* frame = app->MainFrame();
    while (up.elapsed() < 5000 &&
           !(frame->windowHandle()->isExposed() && frame->frameGeometry() != frame->geometry()))
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < 20; ++i)
      QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  platform::FakeHostFacts host;
};

TEST_F(WindowOnXTest, TheWindowAndItsFrameLieInTheScreensAvailableArea) {
  CMainFrame* frame = app->MainFrame();
  const QRect available = frame->screen()->availableGeometry();
  // The window manager answers the window's placing in its own time.
  QElapsedTimer placed;
  placed.start();
  while (placed.elapsed() < 5000 && !available.contains(frame->frameGeometry()))
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  const QRect outer = frame->frameGeometry();
  ASSERT_NE(outer, frame->geometry()) << "the window manager framed the window";
  EXPECT_TRUE(available.contains(outer))
      << "frame " << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height()
      << " in " << available.x() << "," << available.y() << " " << available.width() << "x"
      << available.height();
}

TEST_F(WindowOnXTest, TheViewScrollsToEveryEdgeOfTheSheet) {
  auto* scroll = View().findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  QTabWidget* sheet = View().Sheet();
  for (QScrollBar* bar : {scroll->horizontalScrollBar(), scroll->verticalScrollBar()}) {
    bar->setValue(bar->maximum());
  }
  QApplication::processEvents();
  const QPoint farCorner =
      sheet->mapTo(scroll->viewport(), QPoint(sheet->width() - 1, sheet->height() - 1));
  EXPECT_TRUE(scroll->viewport()->rect().contains(farCorner))
      << "far corner at " << farCorner.x() << "," << farCorner.y() << " of "
      << scroll->viewport()->width() << "x" << scroll->viewport()->height();
  for (QScrollBar* bar : {scroll->horizontalScrollBar(), scroll->verticalScrollBar()}) {
    bar->setValue(bar->minimum());
  }
  QApplication::processEvents();
  EXPECT_TRUE(scroll->viewport()->rect().contains(sheet->mapTo(scroll->viewport(), QPoint(0, 0))));
}

}  // namespace
}  // namespace veltr_test
