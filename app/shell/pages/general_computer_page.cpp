#include "app/shell/pages/general_computer_page.h"

#include <QHeaderView>
#include <QTreeWidget>

#include "app/shell/pages/page_support.h"
#include "app/shell/resource_library.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

using namespace res;

constexpr ControlCaption kCaptions[] = {
    {IDC_COMPUTER_OS_LABEL, IDS_COMPUTER_OS_LABEL},
    {IDC_COMPUTER_SP_LABEL, IDS_COMPUTER_SP_LABEL},
    {IDC_COMPUTER_CPU_LABEL, IDS_COMPUTER_CPU_LABEL},
    {IDC_COMPUTER_MEM_TOTAL_LABEL, IDS_COMPUTER_MEM_TOTAL_LABEL},
    {IDC_COMPUTER_MEM_FREE_LABEL, IDS_COMPUTER_MEM_FREE_LABEL},
};

}  // namespace

CGeneralComputer::CGeneralComputer(ShellContext& context, const PageEntry& entry)
    : PropertyPage(context, entry) {}

void CGeneralComputer::OnInitDialog() {
  QWidget* form = PageForm(Window(), DialogId());
  SetItemTexts(form, kCaptions);

  facts_ = GatherComputerFacts(HostOf(context_), ResourceText(IDS_NOT_AVAILABLE));

  if (auto* list = FindControlAs<QTreeWidget>(form, IDC_COMPUTER_DISKS)) {
    // Emptied first, so that filling the list can't leave rows from earlier beside the new ones.
    list->clear();
    list->setColumnCount(2);
    list->setHeaderLabels(
        {Resources().String(IDS_COMPUTER_COL_CAPACITY), Resources().String(IDS_COMPUTER_COL_FREE)});
    // With stretching on, the last column would grow to fill the list and ignore the width set for
    // it below.
    list->header()->setStretchLastSection(false);
    list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int column = 0; column < 2; ++column)
      list->header()->resizeSection(column, kComputerColumnWidth);
    // One row for each drive gathered, capacity first to match the headers; with no drives the
    // list shows its headers alone.
    for (const ComputerFacts::Row& row : facts_.Drives) {
      list->addTopLevelItem(new QTreeWidgetItem(
          {QString::fromStdString(row.Capacity), QString::fromStdString(row.FreeSpace)}));
    }
  }
  SetItemTextTo(form, IDC_COMPUTER_OS, QString::fromStdString(facts_.OperatingSystem));
  SetItemTextTo(form, IDC_COMPUTER_SP, QString::fromStdString(facts_.ServicePack));
  SetItemTextTo(form, IDC_COMPUTER_CPU, QString::fromStdString(facts_.Processor));
  SetItemTextTo(form, IDC_COMPUTER_MEM_TOTAL, QString::fromStdString(facts_.TotalMemory));
  SetItemTextTo(form, IDC_COMPUTER_MEM_FREE, QString::fromStdString(facts_.AvailableMemory));
}

}  // namespace veltr
