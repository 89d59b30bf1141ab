// What the read/write page and the read check page share: a step table whose
// state texts take the colour of their row, a bold verdict, a tape counter,
// the progress of each tape pass (amount, rate, time left) and the controls
// that show only once a run has started. Each page names
// its controls and texts in a TapeTestPageControls and owns its procedure.
#pragma once

#include <span>
#include <string>

#include "app/diagnostics/tape_procedure.h"
#include "app/shell/pages/diagnostic_page.h"
#include "app/shell/pages/pass_progress_view.h"
#include "app/shell/resource_library.h"

namespace veltr {

struct TapeTestPageControls {
  int32_t RunningCode;
  int StartButton;
  std::span<const ControlCaption> Texts;  // set at initialisation
  std::span<const int> RunControls;       // hidden until a run starts
  int Counter;                            // the tape counter
  int Verdict;                            // drawn bold
  int PassBar;                            // the progress of the pass under way
  int PassFigures;                        // its amount, rate and time left
};

class TapeTestPage : public TestPage {
 public:
  const TestProcedure& Procedure() const override { return Test(); }
  // The tape counter the page shows.
  [[nodiscard]] QString TapeCounterShown() const;

 protected:
  TapeTestPage(ShellContext& context, const PageEntry& entry, const TapeTestPageControls& controls);

  [[nodiscard]] virtual const TapeTest& Test() const = 0;
  [[nodiscard]] virtual TapeTest& Test() = 0;

  // The texts, the run controls hidden, the rows reset, the button
  // connected.
  void OnInitDialog() override;
  void OnStartStop() override { Test().OnStartStop(); }

 private:
  // TestPageDisplay.
  void RedrawNow() override;
  void ShowRunControls(bool running) override;
  void ShowTapeCounter(const std::string& text) override;

  // The rows, each state text in its row's colour.
  void Paint();

  const TapeTestPageControls& controls_;
  PassProgressView passes_;
};

}  // namespace veltr
