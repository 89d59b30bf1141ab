#include "app/diagnostics/procedure.h"

#include "app/scsi/drive_hold.h"
#include "resources/resource_ids.h"

namespace veltr {

void TestProcedure::OnStartStop() {
  if (!underWay_) {
    RawAccessAdvice advice(services_.Prompts, services_.Strings, services_.RawAccess);
    if (!services_.StartAgreed &&
        !advice.ConfirmBeforeStart(services_.Transport, AddressOf(services_.CurrentDrive))) {
      return;
    }
    // The run holds its drive from start to end; another process's run on
    // it keeps this one from starting.
    const DriveHold hold(services_.Transport, services_.CurrentDrive);
    if (!hold.MayRun()) {
      services_.Prompts.ShowMessage(hold.RefusalText(),
                                    services_.Strings.String(res::IDS_PROGRAM_TITLE),
                                    MB_OK | MB_ICONWARNING);
      return;
    }
    underWay_ = true;
    Start();
    underWay_ = false;
    return;
  }
  if (!Running) return;  // stopped already: the run is ending
  if (ConfirmStop()) Stop();
}

bool TestProcedure::ConfirmStop() {
  const int answer = services_.Prompts.ShowMessage(
      services_.Strings.String(res::IDS_TEST_CONFIRM_STOP),
      services_.Strings.String(res::IDS_PROGRAM_TITLE), MB_YESNO | MB_ICONQUESTION);
  return answer == IDYES;
}

void TestProcedure::ReportRefusal() {
  RawAccessAdvice advice(services_.Prompts, services_.Strings, services_.RawAccess);
  advice.ReportRefusal(services_.Transport);
}

void TestProcedure::SetBusy(bool busy) {
  Busy = busy;
  display_.ShowBusy(busy);
}

}  // namespace veltr
