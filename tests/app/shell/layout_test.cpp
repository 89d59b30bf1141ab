// Every page and dialog laid out on the screen the run was started on (a
// dots-per-inch value or a scale factor, given by the platform's screen
// configuration): no text is wider or taller than its control, no control
// leaves its page or dialog, and the main window fits the screen.
//
// The expected screen comes from VELTR_LAYOUT_DPI and VELTR_LAYOUT_SCALE, so
// a run whose screen configuration did not take effect fails instead of
// checking the usual screen again.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QTabWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <span>

#include "app/diagnostics/read_check.h"
#include "app/diagnostics/read_write.h"
#include "app/shell/dialogs.h"
#include "app/shell/help_dialog.h"
#include "app/shell/navigation.h"
#include "app/shell/page_registry.h"
#include "app/shell/pages/general_usage_page.h"
#include "app/shell/pages/page_support.h"
#include "app/shell/pages/support_page.h"
#include "app/shell/resource_library.h"
#include "resources/resource_ids.h"
#include "tests/app/shell/identity_fixture.h"

namespace veltr_test {
namespace {

using namespace veltr;

// What the text of |widget| needs that its size does not give; empty when it
// shows the whole text (or has none).
QString Clipped(const QWidget* widget) {
  QString text;
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    if (!label->pixmap().isNull() || label->text().isEmpty()) return {};
    text = label->text();
    if (label->wordWrap()) {
      const int needed = label->heightForWidth(label->width());
      if (needed > label->height())
        return QStringLiteral("needs %1 pixels of height, has %2").arg(needed).arg(label->height());
      return {};
    }
  } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    if (button->text().isEmpty()) return {};
    text = button->text();
  } else if (const auto* box = qobject_cast<const QGroupBox*>(widget)) {
    if (box->title().isEmpty()) return {};
    text = box->title();
    const int needed = box->fontMetrics().horizontalAdvance(text);
    if (needed > box->width())
      return QStringLiteral("title needs %1 pixels, has %2").arg(needed).arg(box->width());
    return {};
  } else {
    return {};
  }
  const QSize needed = widget->sizeHint();
  if (needed.width() > widget->width() || needed.height() > widget->height()) {
    return QStringLiteral("\"%1\" needs %2x%3, has %4x%5")
        .arg(text)
        .arg(needed.width())
        .arg(needed.height())
        .arg(widget->width())
        .arg(widget->height());
  }
  return {};
}

// The visible controls of |form| that matter for the check: not the inner
// parts of lists and scroll areas, which scroll by design.
QList<QWidget*> Controls(QWidget* form) {
  QList<QWidget*> controls;
  for (QWidget* widget : form->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(form)) continue;
    bool inner = false;
    for (QWidget* up = widget->parentWidget(); up != nullptr && up != form;
         up = up->parentWidget()) {
      if (qobject_cast<QAbstractScrollArea*>(up) != nullptr) inner = true;
    }
    if (!inner) controls.append(widget);
  }
  return controls;
}

// Adds a failure for every control of |form| that clips its text or lies
// outside |form|; returns the number of controls with a text.
int CheckForm(QWidget* form, const std::string& where) {
  SCOPED_TRACE(where);
  const QRect inside(QPoint(0, 0), form->size());
  int withText = 0;
  for (QWidget* control : Controls(form)) {
    const std::string name = control->objectName().toStdString();
    const QString clipped = Clipped(control);
    EXPECT_TRUE(clipped.isEmpty()) << name << ": " << clipped.toStdString();
    const QRect place(control->mapTo(form, QPoint(0, 0)), control->size());
    EXPECT_TRUE(inside.contains(place))
        << name << " at " << place.x() << "," << place.y() << " " << place.width() << "x"
        << place.height() << " leaves " << inside.width() << "x" << inside.height();
    const auto* label = qobject_cast<QLabel*>(control);
    const auto* button = qobject_cast<QAbstractButton*>(control);
    if ((label != nullptr && !label->text().isEmpty()) ||
        (button != nullptr && !button->text().isEmpty()))
      ++withText;
  }
  return withText;
}

// The widest in |control|'s font of the strings |ids|.
QString Widest(const QWidget* control, std::span<const int> ids) {
  QString widest;
  for (int id : ids) {
    const QString text = Resources().String(id);
    if (control->fontMetrics().horizontalAdvance(text) >
        control->fontMetrics().horizontalAdvance(widest))
      widest = text;
  }
  return widest;
}

// The form a page or dialog loaded from its template.
QWidget* TemplateForm(QWidget* host, int dialogId) {
  return host->findChild<QWidget*>(QStringLiteral("d%1").arg(dialogId));
}

class LayoutTest : public IdentityGroupTest {
 protected:
  void SetUp() override {
    host = TestComputer();
    StartOn(&host);
    ChooseDefaultDrive();
  }
  platform::FakeHostFacts host;
};

TEST_F(LayoutTest, TheScreenIsTheOneAskedFor) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const double dpi = qEnvironmentVariable("VELTR_LAYOUT_DPI", QStringLiteral("96")).toDouble();
  const double scale = qEnvironmentVariable("VELTR_LAYOUT_SCALE", QStringLiteral("1")).toDouble();
  EXPECT_DOUBLE_EQ(screen->logicalDotsPerInch(), dpi);
  EXPECT_DOUBLE_EQ(screen->devicePixelRatio(), scale);
}

TEST_F(LayoutTest, EveryPageShowsItsTextsWholeInsideThePage) {
  // The pages of each group, every tab shown once, with the drive chosen.
  const struct {
    int command;
    PageGroup group;
  } kGroups[] = {{res::ID_VIEW_SELECT_DRIVE, PageGroup::kSelection},
                 {res::ID_VIEW_IDENTITY, PageGroup::kIdentity},
                 {res::ID_VIEW_TESTS, PageGroup::kTests},
                 {res::ID_VIEW_FIRMWARE, PageGroup::kFirmware},
                 {res::ID_VIEW_SUPPORT, PageGroup::kSupport}};
  int pages = 0;
  for (const auto& g : kGroups) {
    app->MainFrame()->OnCommand(g.command);
    ASSERT_EQ(View().CurrentGroup(), g.group);
    QTabWidget* sheet = View().Sheet();
    for (int tab = 0; tab < sheet->count(); ++tab) {
      sheet->setCurrentIndex(tab);
      QApplication::processEvents();
      ASSERT_EQ(sheet->currentIndex(), tab);
      PropertyPage* page = View().PageAtTab(tab);
      ASSERT_NE(page, nullptr);
      QWidget* window = page->Window();
      ASSERT_NE(window, nullptr);
      const std::string where = "page " + std::to_string(page->DialogId());
      QWidget* form = TemplateForm(window, page->DialogId());
      ASSERT_NE(form, nullptr) << where;
      EXPECT_NE(form->layout(), nullptr) << where;
      EXPECT_GT(CheckForm(window, where), 0) << where;
      // The page lies whole in its tab.
      QWidget* tabArea = window->parentWidget();
      EXPECT_TRUE(QRect(QPoint(0, 0), tabArea->size()).contains(window->geometry()))
          << where << ": " << window->width() << "x" << window->height() << " in "
          << tabArea->width() << "x" << tabArea->height();
      ++pages;
    }
  }
  EXPECT_EQ(pages, kPageCount);
}

// The tape test pages are sized before a run, when their rows are empty: a
// run's texts, every row at once with the widest a row can show, still fit.
TEST_F(LayoutTest, TheTapeTestPagesHaveRoomForTheTextsOfARun) {
  using namespace res;
  constexpr int kLabels[] = {IDS_STEP_SELF_TEST,   IDS_RW_STEP_FIRST_TAPE,  IDS_RW_STEP_READ,
                             IDS_RW_STEP_CLEANING, IDS_RW_STEP_NEW_TAPE,    IDS_STEP_AFTER_CLEANING,
                             IDS_RCHECK_STEP_TAPE, IDS_RCHECK_STEP_CLEANING};
  constexpr int kStates[] = {IDS_STATUS_WAITING, IDS_STATUS_LOADING,  IDS_STATUS_READING,
                             IDS_STATUS_WRITING, IDS_STATUS_CLEANING, IDS_STATUS_PASSED,
                             IDS_STATUS_FAILED,  IDS_STATUS_ABORTED};
  constexpr int kVerdicts[] = {IDS_RW_PASSED_FIRST_TAPE, IDS_RW_PASSED_AFTER_CLEANING,
                               IDS_RW_PASSED_NEW_TAPE,   IDS_RW_FAILED,
                               IDS_RCHECK_PASSED_FIRST,  IDS_RCHECK_PASSED_AFTER_CLEANING,
                               IDS_RCHECK_FAILED,        IDS_TEST_ABORTED};
  constexpr int kButtons[] = {IDS_TEST_START_AGAIN, IDS_TEST_STOP};
  const struct {
    int slot;
    std::span<const StepControls> steps;
    int button;
    int counter;
    std::initializer_list<int> runControls;  // hidden before a run
  } kPages[] = {
      {4,
       kReadWriteSteps,
       IDC_RW_START,
       IDC_RW_COUNTER,
       {IDC_RW_PROGRESS_LABEL, IDC_RW_COUNTER_LABEL, IDC_RW_COUNTER}},
      {5,
       kReadCheckSteps,
       IDC_RCHECK_START,
       IDC_RCHECK_COUNTER,
       {IDC_RCHECK_PROGRESS_LABEL, IDC_RCHECK_COUNTER_LABEL, IDC_RCHECK_COUNTER}},
  };
  app->MainFrame()->OnCommand(ID_VIEW_TESTS);
  for (const auto& p : kPages) {
    const std::string where = "page in slot " + std::to_string(p.slot);
    View().Sheet()->setCurrentIndex(p.slot - 3);
    QApplication::processEvents();
    QWidget* page = Window(p.slot);
    ASSERT_NE(page, nullptr) << where;
    for (const StepControls& row : p.steps) {
      QWidget* status = FindControl(page, row.StatusControl);
      ASSERT_NE(status, nullptr) << where;
      if (row.LabelControl != 0) {
        QWidget* label = FindControl(page, row.LabelControl);
        ASSERT_NE(label, nullptr) << where;
        SetItemTextTo(page, row.LabelControl, Widest(label, kLabels));
        SetItemTextTo(page, row.StatusControl, Widest(status, kStates));
      } else {
        SetItemTextTo(page, row.StatusControl, Widest(status, kVerdicts));
      }
      FindControl(page, row.FailIcon)->show();
    }
    for (int control : p.runControls)
      FindControl(page, control)->show();
    SetItemTextTo(page, p.counter, QStringLiteral("9999999"));
    SetItemTextTo(page, p.button, Widest(FindControl(page, p.button), kButtons));
    QApplication::processEvents();
    EXPECT_GT(CheckForm(page, where), 2 * static_cast<int>(p.steps.size())) << where;
  }
}

TEST_F(LayoutTest, ButtonsHaveAccessKeys) {
  const struct {
    int command;
    int slot;
    int button;
    const char* keys;
  } kButtons[] = {
      {res::ID_VIEW_SELECT_DRIVE, 9, res::IDC_RESCAN, "Alt+R"},
      {res::ID_VIEW_SELECT_DRIVE, 9, res::IDC_CHOOSE_DRIVE, "Alt+C"},
      {res::ID_VIEW_TESTS, 3, res::IDC_CONNECT_START, "Alt+S"},
      {res::ID_VIEW_TESTS, 4, res::IDC_RW_START, "Alt+S"},
      {res::ID_VIEW_TESTS, 5, res::IDC_RCHECK_START, "Alt+S"},
      {res::ID_VIEW_FIRMWARE, 8, res::IDC_DNLD_BROWSE, "Alt+B"},
      {res::ID_VIEW_FIRMWARE, 8, res::IDC_DNLD_START, "Alt+D"},
      {res::ID_VIEW_SUPPORT, 11, res::IDC_TAPELOG_BROWSE, "Alt+B"},
      {res::ID_VIEW_SUPPORT, 11, res::IDC_TAPELOG_SAVE, "Alt+S"},
  };
  for (const auto& b : kButtons) {
    SCOPED_TRACE(b.button);
    app->MainFrame()->OnCommand(b.command);
    const auto groupSlots = GroupSlots(View().CurrentGroup().value());
    const auto at = std::ranges::find(groupSlots, b.slot);
    ASSERT_NE(at, groupSlots.end());
    View().Sheet()->setCurrentIndex(static_cast<int>(at - groupSlots.begin()));
    auto* button = FindControlAs<QAbstractButton>(Window(b.slot), b.button);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->shortcut(), QKeySequence(QString::fromLatin1(b.keys)));
  }
}

TEST_F(LayoutTest, TheMainWindowFitsTheScreen) {
  CMainFrame* frame = app->MainFrame();
  QApplication::processEvents();
  const QRect available = frame->screen()->availableGeometry();
  EXPECT_TRUE(available.contains(frame->geometry()))
      << frame->width() << "x" << frame->height() << " on " << available.width() << "x"
      << available.height();
  // The sheet is shown whole unless the screen is too small for it.
  const QSize sheet = View().Sheet()->size();
  if (sheet.width() < available.width() * 3 / 4 && sheet.height() < available.height() * 3 / 4) {
    EXPECT_GE(View().width(), sheet.width());
    EXPECT_GE(View().height(), sheet.height());
  }
}

// The frame around a test page's step table shows all four of its sides:
// on a screen of 144 dpi too, which would scale the window by 1.5.
TEST_F(LayoutTest, TheStepTableFrameShowsEverySide) {
  app->MainFrame()->OnCommand(res::ID_VIEW_TESTS);
  for (int tab = 0; tab < 3; ++tab) {
    SCOPED_TRACE(tab);
    View().Sheet()->setCurrentIndex(tab);
    QApplication::processEvents();
    QWidget* page = Window(3 + tab);
    QWidget* frame = page->findChild<QWidget*>(QStringLiteral("stepFrame"));
    ASSERT_NE(frame, nullptr);
    // The page as the screen shows it: the frame where it lies in the page,
    // which at a scale of 1.5 may be between two pixels.
    const QImage image = page->grab().toImage();
    const double scale = image.devicePixelRatio();
    const QRect place(frame->mapTo(page, QPoint(0, 0)), frame->size());
    const QRect pixels(
        QPoint(static_cast<int>(place.left() * scale), static_cast<int>(place.top() * scale)),
        QPoint(static_cast<int>((place.right() + 1) * scale) - 1,
               static_cast<int>((place.bottom() + 1) * scale) - 1));
    const QColor background = frame->palette().color(QPalette::Window);
    // Whether a line of the border runs along the side, within two device
    // pixels of where the side is: at least 3 in 4 of its pixels differ
    // clearly from the page.
    const auto drawn = [&](bool vertical, bool far) {
      const int from = vertical ? pixels.top() : pixels.left();
      const int to = vertical ? pixels.bottom() : pixels.right();
      const int edge = vertical ? (far ? pixels.right() : pixels.left())
                                : (far ? pixels.bottom() : pixels.top());
      const int span = to - from;
      for (int depth = -2; depth <= 2; ++depth) {
        const int at = edge + (far ? -depth : depth);
        int marked = 0;
        for (int along = from + span / 8; along < to - span / 8; ++along) {
          const QPoint point = vertical ? QPoint(at, along) : QPoint(along, at);
          if (!image.rect().contains(point)) continue;
          if (std::abs(image.pixelColor(point).lightness() - background.lightness()) > 32) ++marked;
        }
        if (marked * 4 >= (span - span / 4) * 3) return true;
      }
      return false;
    };
    EXPECT_TRUE(drawn(false, false)) << "top";
    EXPECT_TRUE(drawn(false, true)) << "bottom";
    EXPECT_TRUE(drawn(true, false)) << "left";
    EXPECT_TRUE(drawn(true, true)) << "right";
  }
}

// Every coloured text of the pages can be read on the page's white: 4.5:1
// at least (WCAG AA), the steps' and verdicts' colours as drawn.
TEST_F(LayoutTest, ColouredTextsHaveContrastOnThePage) {
  const QColor page = View().palette().color(QPalette::Window);
  const struct {
    const char* what;
    QColor colour;
  } kColours[] = {
      {"a passed step", ReadableOnWhite(kPassedColour)},
      {"a failed step", ReadableOnWhite(kFailedColour)},
      {"a passed verdict", ReadableOnWhite(kVerdictPassedColour)},
      {"the usage summary", QColor::fromRgb(kUsageBlue)},
      {"the support links", QColor::fromRgb(kSupportBlue)},
  };
  for (const auto& c : kColours)
    EXPECT_GE(ContrastRatio(c.colour, page), 4.5) << c.what;
  // The ratio itself: black on white is 21:1, the pure green 1.4:1.
  EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 0.01);
  EXPECT_LT(ContrastRatio(QColor(0, 255, 0), Qt::white), 1.5);
}

TEST_F(LayoutTest, EveryDialogShowsItsTextsWholeInsideTheDialog) {
  std::vector<std::unique_ptr<ResourceDialog>> shown;
  shown.push_back(std::make_unique<CAboutDlg>(app->State().ProgramVersion, app->MainFrame()));
  shown.push_back(std::make_unique<CSplashDlg>(options.settingsOrganisation,
                                               options.settingsApplication, app->MainFrame()));
  shown.push_back(std::make_unique<TroubleshootDialog>(app->MainFrame()));
  shown.push_back(
      std::make_unique<CHelpDlg>(desktop, app->State().ProgramDirectory, app->MainFrame()));
  for (const auto& dialog : shown) {
    ASSERT_TRUE(dialog->HasLayout());
    dialog->show();
    QApplication::processEvents();
    EXPECT_GT(CheckForm(dialog.get(), dialog->metaObject()->className()), 0);
    const QRect available = dialog->screen()->availableGeometry();
    EXPECT_LE(dialog->width(), available.width()) << dialog->metaObject()->className();
    EXPECT_LE(dialog->height(), available.height()) << dialog->metaObject()->className();
    dialog->hide();
  }
}

}  // namespace
}  // namespace veltr_test
