#include "app/shell/dialogs.h"

#include <algorithm>

#include <QCheckBox>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTableWidget>
#include <QTreeWidget>

#include <span>

#include "app/diagnostics/step_table.h"
#include "app/drives/troubleshooting.h"
#include "app/shell/pages/page_support.h"
#include "app/shell/resource_library.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

// In pixels: the least width of the column in a tree, the exact width in a table.
constexpr int kTroubleshootColumnWidth = 535;
constexpr int kBoldWeight = 700;
// QSettings reads the slash as a group separator, so this is the key "splash" in the group
// "Options".
constexpr char kSplashKey[] = "Options/splash";

using namespace res;

// Makes the font of |control| bold, optionally taller by 1/|growDivisor| of
// its height, and its text |colour| (when valid).
void Emphasise(QWidget* control, int growDivisor, const QColor& colour) {
  // Callers pass the result of a control lookup straight in, so a null control is skipped.
  if (control == nullptr) return;
  QFont font = control->font();
  font.setWeight(static_cast<QFont::Weight>(kBoldWeight));
  if (growDivisor > 0) {
    // A QFont holds its size in pixels or in points, and pixelSize() is -1 when points are used.
    // The added part is an integer division in both cases: 13 pixels with divisor 4 become 13 + 3
    // = 16, and 10.5 points become 10.5 + 10 / 4 = 12.5.
    if (font.pixelSize() > 0) {
      font.setPixelSize(font.pixelSize() + font.pixelSize() / growDivisor);
    } else {
      font.setPointSizeF(font.pointSizeF() + static_cast<int>(font.pointSizeF()) / growDivisor);
    }
  }
  control->setFont(font);
  // A default-made QColor is invalid and leaves the control's own text colour in place.
  if (colour.isValid()) {
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, colour);
    control->setPalette(palette);
  }
}

// Fills a one-column list (tree or table) with a heading and items. A tree
// shows every item whole: its column as wide as its longest item (at least
// 535 pixels), the list as large as its column and rows.
void FillList(QWidget* list, int headingId, std::span<const int> items) {
  // The type of the control picks the branch. A null pointer or another kind of widget fails both
  // casts, and nothing is filled.
  if (auto* tree = qobject_cast<QTreeWidget*>(list)) {
    tree->clear();
    tree->setColumnCount(1);
    tree->setHeaderLabels({Resources().String(headingId)});
    tree->setRootIsDecorated(false);
    // With the last section stretched, the only column would follow the width of the list and not
    // keep the width set below.
    tree->header()->setStretchLastSection(false);
    int position = 0;
    for (int id : items) {
      tree->insertTopLevelItem(position++, new QTreeWidgetItem({Resources().String(id)}));
    }
    // The items must be in the tree by now, since the column is measured from them. A longest item
    // of 600 pixels gives a column of 600, one of 400 gives 535.
    tree->resizeColumnToContents(0);
    const int column = std::max(kTroubleshootColumnWidth, tree->columnWidth(0));
    tree->header()->resizeSection(0, column);
    const int frame = 2 * tree->frameWidth();
    int rows = 0;
    for (int row = 0; row < tree->topLevelItemCount(); ++row)
      rows += tree->sizeHintForRow(row);
    // The width of the vertical scroll bar is reserved too, so the column still fits beside it. As
    // a minimum size this also feeds the dialog's fixed-size layout, which grows to hold the list.
    tree->setMinimumSize(column + frame + tree->verticalScrollBar()->sizeHint().width(),
                         rows + tree->header()->sizeHint().height() + frame);
  } else if (auto* table = qobject_cast<QTableWidget*>(list)) {
    table->clear();
    table->setColumnCount(1);
    // Rows and columns must exist before the items are set: QTableWidget does not place an item
    // outside its current size.
    table->setRowCount(static_cast<int>(items.size()));
    table->setHorizontalHeaderLabels({Resources().String(headingId)});
    table->setColumnWidth(0, kTroubleshootColumnWidth);
    int row = 0;
    for (int id : items)
      table->setItem(row++, 0, new QTableWidgetItem(Resources().String(id)));
  }
}

}  // namespace

// A failed load still gives a usable object without its controls; the result is kept for
// HasLayout(), and the lookups below skip what is not there.
ResourceDialog::ResourceDialog(int dialogId, QWidget* parent) : QDialog(parent) {
  hasLayout_ = Resources().LoadDialog(dialogId, this);
  // The dialog is as large as its content needs at its font, also after
  // its texts and fonts are set.
  if (QLayout* own = layout()) own->setSizeConstraint(QLayout::SetFixedSize);
  // The layout's own OK and Cancel buttons close the dialog.
  if (auto* ok = FindControlAs<QPushButton>(this, IDOK)) {
    // The connection calls the virtual accept(), so a derived class that overrides it, such as
    // CSplashDlg, gets the click.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    ok->setDefault(true);
  }
  if (auto* cancel = FindControlAs<QPushButton>(this, IDCANCEL)) {
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  }
}

CSplashDlg::CSplashDlg(const QString& settingsOrganisation, const QString& settingsApplication,
                       QWidget* parent)
    : ResourceDialog(IDD_SPLASH, parent),
      organisation_(settingsOrganisation),
      application_(settingsApplication) {
  setWindowTitle(Resources().String(IDS_SPLASH_CAPTION));
  static constexpr ControlCaption kTexts[] = {{IDC_SPLASH_TITLE, IDS_SPLASH_TITLE},
                                              {IDC_SPLASH_HEAD1, IDS_SPLASH_HEAD1},
                                              {IDC_SPLASH_BODY1, IDS_SPLASH_BODY1},
                                              {IDC_SPLASH_HEAD2, IDS_SPLASH_HEAD2},
                                              {IDC_SPLASH_BODY2, IDS_SPLASH_BODY2},
                                              {IDC_SPLASH_HEAD3, IDS_SPLASH_HEAD3},
                                              {IDC_SPLASH_BODY3, IDS_SPLASH_BODY3},
                                              {IDC_SPLASH_HEAD4, IDS_SPLASH_HEAD4},
                                              {IDC_SPLASH_BODY4, IDS_SPLASH_BODY4},
                                              {IDC_SPLASH_WARNING, IDS_SPLASH_WARNING},
                                              {IDC_SHOW_SPLASH, IDS_SPLASH_SHOW_AGAIN},
                                              {IDOK, IDS_BUTTON_OK},
                                              {IDCANCEL, IDS_BUTTON_CANCEL}};
  SetItemTexts(this, kTexts);
  // Title: bold, half as tall again, blue. Warning: bold, a quarter taller, red.
  Emphasise(FindControl(this, IDC_SPLASH_TITLE), 2, QColor(0, 0, 255));
  for (int id : {IDC_SPLASH_HEAD1, IDC_SPLASH_HEAD2, IDC_SPLASH_HEAD3, IDC_SPLASH_HEAD4}) {
    Emphasise(FindControl(this, id), 0, QColor());
  }
  Emphasise(FindControl(this, IDC_SPLASH_WARNING), 4, ReadableOnWhite(kFailedColour));
  if (auto* box = FindControlAs<QCheckBox>(this, IDC_SHOW_SPLASH)) box->setChecked(ShowSplash != 0);
}

// Copies the check box to ShowSplash before storing it, so the caller and the setting agree.
// Without a check box the present value of ShowSplash is stored. The base call comes last because
// it ends the dialog.
void CSplashDlg::accept() {
  if (auto* box = FindControlAs<QCheckBox>(this, IDC_SHOW_SPLASH)) {
    ShowSplash = box->isChecked() ? 1 : 0;
  }
  QSettings settings(organisation_, application_);
  settings.setValue(kSplashKey, ShowSplash);
  settings.sync();
  QDialog::accept();
}

// The format pads the version on the left to three characters and cuts it after four: "10.25"
// gives "10.2", "7" gives two spaces and "7", and "Version Unknown" gives "Vers".
QString AboutLine(const QString& title, const QString& version) {
  return QString::asprintf("%s %3.4s", title.toUtf8().constData(), version.toUtf8().constData());
}

CAboutDlg::CAboutDlg(const QString& programVersion, QWidget* parent)
    : ResourceDialog(IDD_ABOUTBOX, parent) {
  SetItemText(this, IDC_ABOUT_TEXT1, IDS_ABOUT_TEXT1);
  SetItemText(this, IDC_ABOUT_TEXT2, IDS_ABOUT_TEXT2);
  SetItemText(this, IDC_ABOUT_TEXT3, IDS_ABOUT_TEXT3);
  SetItemTextTo(this, IDC_ABOUT_VERSION,
                AboutLine(Resources().String(IDS_PROGRAM_TITLE), programVersion));
  setWindowTitle(Resources().String(IDS_PROGRAM_TITLE));
}

TroubleshootDialog::TroubleshootDialog(QWidget* parent) : ResourceDialog(IDD_TROUBLESHOOT, parent) {
  FillList(FindControl(this, IDC_TROUBLE_CAUSES), IDS_TROUBLE_CAUSES_HEADING, kTroubleCauses);
  FillList(FindControl(this, IDC_TROUBLE_REMEDIES), IDS_TROUBLE_REMEDIES_HEADING, kTroubleRemedies);
}

// The caption is read at each show, so a SetCaption() call on a visible dialog takes effect the
// next time it is shown.
void TroubleshootDialog::showEvent(QShowEvent* event) {
  // The caller chooses the caption after making the dialog.
  setWindowTitle(Resources().String(CaptionId != 0 ? CaptionId : IDS_TROUBLESHOOT_CAPTION));
  QDialog::showEvent(event);
}

}  // namespace veltr
