// The connection test page, CTestConnect (dialog 108): the four rows of the
// connection test, its progress bar and its Start/Stop button. The test is
// the procedure ConnectionTest (app/diagnostics); the page draws its state and
// passes the button on.
#pragma once

#include "app/diagnostics/connection.h"
#include "app/shell/pages/diagnostic_page.h"

namespace veltr {

class CTestConnect final : public TestPage {
 public:
  // The page object of its entry of the page registry.
  CTestConnect(ShellContext& context, const PageEntry& entry);

  const TestProcedure& Procedure() const override { return test_; }
  // Command 1082: Start, or Stop while the test runs.
  void OnStartStop() override { test_.OnStartStop(); }

 protected:
  // The texts, the run controls hidden, the rows reset, the button
  // connected.
  void OnInitDialog() override;

 private:
  // TestPageDisplay.
  void RedrawNow() override;
  void ShowRunControls(bool running) override;

  // The rows and the colours of the verdict.
  void Paint();

  ConnectionTest test_;
};

}  // namespace veltr
