// What the three test pages share. A test page is a thin adapter over its
// procedure (app/diagnostics): it draws the procedure's step table and state, and
// passes its Start/Stop button on. The base answers the parts of the
// procedure's display that every test page answers alike: activation only
// while nothing runs or its own test does, the hourglass over the page but
// not over its button, the button's text, the progress bar, the Close entry
// of the main window, the navigation and the troubleshooting dialog. It is
// also the run's message pump: a press of the button while the run goes on
// is carried out there, at the run's own pump, once however often it was
// pressed meanwhile, and never inside the event loop of a question the run
// (or the Stop press before it) has open.
#pragma once

#include <QPointer>
#include <QProgressBar>
#include <memory>

#include "app/diagnostics/procedure.h"
#include "app/shell/pages/progress_bar_sink.h"
#include "app/shell/property_page.h"
#include "app/shell/resource_strings.h"

namespace veltr {

class TestPage : public PropertyPage, protected TestPageDisplay, private MessagePump {
 public:
  // The page of |entry| whose test runs with TestInProgress |ownCode|, with
  // its Start/Stop button |buttonId| and progress bar |progressId| (0: none).
  TestPage(ShellContext& context, const PageEntry& entry, int32_t ownCode, int buttonId,
           int progressId);

  bool OnSetActive() override;
  // The procedure's state, for the page's drawing (and tests).
  virtual const TestProcedure& Procedure() const = 0;

 protected:
  // Connects the button to the procedure (the command runs from the event
  // loop, never inside the button's own signal), puts the arrow over the
  // button and attaches the progress bar. Called by OnInitDialog.
  void AttachControls();
  // Labels, state texts and marks of every row, from the procedure's table.
  void DrawSteps();
  // The Start/Stop command.
  virtual void OnStartStop() = 0;

  // TestPageDisplay, as every test page answers it.
  void ShowBusy(bool busy) override;
  void SetButtonText(int stringId) override;
  void SetCloseEnabled(bool enabled) override;
  void RefreshNavigation() override;
  void ShowTroubleshooting() override;
  ProgressSink& Progress() override { return progress_; }

  ResourceStrings strings_;
  TestServices services_;

 private:
  // MessagePump: the pending events, then a Stop press made meanwhile.
  void PumpMessages() override;

  int32_t ownCode_;
  int buttonId_;
  int progressId_;
  ProgressBarSink progress_;
  bool stopPressed_ = false;  // pressed while the run went on, not yet carried out
};

}  // namespace veltr
