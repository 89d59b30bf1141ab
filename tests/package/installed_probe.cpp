// A probe loaded into the installed program (LD_PRELOAD) for the package
// test. Through the program's windows alone, as a user would, it scans the
// buses, chooses the supported drive, saves a tape log file from the
// support group and ends the program; message boxes and dialogs are answered
// with their default button. What it sees goes to standard output, one
// line each:
//
//   supported: TEXT   the tree entry of a supported (bold) drive
//   intro: TEXT       the tape log page's introduction
//   message: TEXT     a message box's text
//   probe: TEXT       the probe's own progress and failures
//
// The program is otherwise untouched: the probe uses the object names its
// windows and controls carry.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cstdio>

#include "resources/resource_ids.h"

namespace {

using namespace veltr::res;

constexpr int kPollMs = 20;
constexpr int kTapeLogTab = 1;

void Report(const char* kind, const QString& text) {
  std::printf("%s: %s\n", kind, qPrintable(QString(text).replace(u'\n', u' ')));
  std::fflush(stdout);
}

QString ControlName(int id) {
  return QStringLiteral("c%1").arg(id);
}

// The probe's steps, each waiting for what the one before brought about.
enum class Step { kScan, kChoose, kSupport, kSave, kClose, kDone };

// Lives as long as the application object, which owns it: the exit notice
// comes after the event loop has ended.
class Probe : public QObject {
 public:
  explicit Probe(QObject* parent) : QObject(parent) {
    auto* timer = new QTimer(this);
    timer->setInterval(kPollMs);
    QObject::connect(timer, &QTimer::timeout, this, [this] { Poll(); });
    timer->start();
  }

 private:
  QWidget* MainWindow() const {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == QStringLiteral("VELTRMainWindow") && widget->isVisible())
        return widget;
    }
    return nullptr;
  }

  // Answers the modal box or dialog on show; true when there was one.
  bool AnswerModal() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return false;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      Report("message", box->text());
      ++answered_;
      QAbstractButton* button = box->defaultButton();
      if (button == nullptr && !box->buttons().isEmpty()) button = box->buttons().constFirst();
      if (button != nullptr)
        QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
    }
    return true;
  }

  // Runs |work| from the event loop, after the probe's poll has returned.
  template <typename Work>
  static void Later(QObject* context, Work work) {
    QMetaObject::invokeMethod(context, work, Qt::QueuedConnection);
  }

  void Poll() {
    if (AnswerModal()) return;
    QWidget* window = MainWindow();
    if (window == nullptr) return;
    switch (step_) {
      case Step::kScan: {
        auto* tree = window->findChild<QTreeWidget*>(ControlName(IDC_DRIVE_TREE));
        if (tree == nullptr) return;
        Report("probe", QStringLiteral("main window shown, moving the mouse over the tree"));
        // The first mouse movement over the selection page scans the buses.
        QCoreApplication::postEvent(
            tree, new QMouseEvent(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), Qt::NoButton,
                                  Qt::NoButton, Qt::NoModifier));
        step_ = Step::kChoose;
        return;
      }
      case Step::kChoose: {
        auto* tree = window->findChild<QTreeWidget*>(ControlName(IDC_DRIVE_TREE));
        if (tree == nullptr || tree->topLevelItemCount() == 0) return;
        QTreeWidgetItem* drive = nullptr;
        for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
          if ((*it)->font(0).bold() && (*it)->text(0).contains(QStringLiteral("XR"))) {
            Report("supported", (*it)->text(0));
            if (drive == nullptr) drive = *it;
          }
        }
        if (drive == nullptr) {
          Report("probe", QStringLiteral("no supported drive in the tree"));
          step_ = Step::kClose;
          return;
        }
        Later(tree, [tree, drive] {
          tree->setCurrentItem(drive);
          emit tree->itemDoubleClicked(drive, 0);
        });
        step_ = Step::kSupport;
        return;
      }
      case Step::kSupport: {
        // The capture ends by showing the identity group.
        QAction* support = nullptr;
        bool identityShown = false;
        for (QAction* action : window->findChildren<QAction*>()) {
          if (action->data().toInt() == ID_VIEW_SUPPORT) support = action;
          if (action->data().toInt() == ID_VIEW_IDENTITY && action->isChecked())
            identityShown = true;
        }
        if (support == nullptr || !identityShown || !support->isEnabled()) return;
        Later(support, [support] { support->trigger(); });
        step_ = Step::kSave;
        return;
      }
      case Step::kSave: {
        auto* sheet = window->findChild<QTabWidget*>();
        if (sheet == nullptr || sheet->count() <= kTapeLogTab) return;
        if (sheet->currentIndex() != kTapeLogTab) {
          sheet->setCurrentIndex(kTapeLogTab);
          return;
        }
        auto* intro = window->findChild<QLabel*>(ControlName(IDC_TAPELOG_INTRO));
        auto* save = window->findChild<QAbstractButton*>(ControlName(IDC_TAPELOG_SAVE));
        if (intro == nullptr || save == nullptr) return;
        Report("intro", intro->text());
        Later(save, [save] { save->click(); });
        // The page says how the saving went before the program is closed.
        answeredBeforeClose_ = answered_ + 1;
        step_ = Step::kClose;
        return;
      }
      case Step::kClose:
        if (answered_ < answeredBeforeClose_) return;
        Report("probe", QStringLiteral("closing the main window"));
        Later(window, [window] { window->close(); });
        step_ = Step::kDone;
        return;
      case Step::kDone:
        return;
    }
  }

  Step step_ = Step::kScan;
  int answered_ = 0;             // message boxes answered
  int answeredBeforeClose_ = 0;  // answered before the window is closed
};

void StartProbe() {
  new Probe(QCoreApplication::instance());
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartProbe)
