#include "app/diagnostics/step_table.h"

namespace veltr {

StepTable::StepTable(std::span<const StepControls> layout) {
  Rows.reserve(layout.size());
  for (const StepControls& controls : layout) {
    StepRow row;
    row.LabelControl = controls.LabelControl;
    row.StatusControl = controls.StatusControl;
    row.PassIcon = controls.PassIcon;
    row.FailIcon = controls.FailIcon;
    Rows.push_back(row);
  }
}

void StepTable::Reset() {
  ScrolledOff.clear();
  for (StepRow& row : Rows) {
    row.Colour = kResetColour;
    row.LabelText = 0;
    row.StatusText = 0;
    row.Passed = false;
    row.Failed = false;
  }
}

void StepTable::MarkPassed(size_t row) {
  if (row >= Rows.size()) return;
  StepRow& step = Rows[row];
  step.Colour = kPassedColour;
  step.Passed = true;
  step.Failed = false;
}

void StepTable::MarkFailed(size_t row) {
  if (row >= Rows.size()) return;
  StepRow& step = Rows[row];
  step.Colour = kFailedColour;
  step.Failed = true;
  step.Passed = false;
}

void StepTable::ScrollUp(size_t first, size_t last) {
  if (first < last && first + 1 < Rows.size() && Rows[first].LabelText != 0) {
    ScrolledOff.push_back(Rows[first]);
  }
  for (size_t row = first; row < last && row + 1 < Rows.size(); ++row) {
    StepRow& to = Rows[row];
    const StepRow& from = Rows[row + 1];
    to.LabelText = from.LabelText;
    to.StatusText = from.StatusText;
    to.Passed = from.Passed;
    to.Failed = from.Failed;
    to.Colour = from.Colour;
  }
}

void StepTable::ClearMarks(size_t row) {
  if (row >= Rows.size()) return;
  Rows[row].Colour = kResetColour;
  Rows[row].Passed = false;
  Rows[row].Failed = false;
}

}  // namespace veltr
