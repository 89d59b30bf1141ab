#include "app/cli/terminal_test_run.h"

#include <algorithm>
#include <type_traits>

#include "app/diagnostics/connection.h"
#include "app/diagnostics/media_operations.h"
#include "app/diagnostics/read_check.h"
#include "app/diagnostics/read_write.h"
#include "platform/terminal_text.h"
#include "resources/resource_ids.h"

namespace veltr {

namespace {

// Makes a procedure of type T, with the watchdog service when it takes one.
template <typename T>
std::unique_ptr<TestProcedure> MakeTest(TestServices& services, TestPageDisplay& display,
                                        WatchdogService& watchdogs) {
  if constexpr (std::is_constructible_v<T, TestServices&, TestPageDisplay&, WatchdogService&>) {
    return std::make_unique<T>(services, display, watchdogs);
  } else {
    return std::make_unique<T>(services, display);
  }
}

}  // namespace

// Every test "veltr-cli test" knows; a test whose procedure this build does
// not have is named with nullptr, and the command line says so.
const std::vector<CliTest>& CliTests() {
  static const std::vector<CliTest> tests = {
      {"connection", res::IDS_TAB_TEST_CONNECT, kConnectionVerdictRow, MakeTest<ConnectionTest>},
      {"read-write", res::IDS_TAB_TEST_RW, kReadWriteVerdictRow, MakeTest<ReadWriteTest>},
      {"read-check", res::IDS_TAB_TEST_RCHECK, kReadCheckVerdictRow, MakeTest<ReadCheckTest>},
  };
  return tests;
}

void TerminalNotice::ShowNotice(const std::string& caption, const std::string& text) {
  std::fprintf(out_, "\n%s: %s\n", platform::TerminalText(caption).c_str(),
               platform::TerminalText(text).c_str());
  std::fflush(out_);
}

TerminalTestRun::TerminalTestRun(const CliTest& test, CliSession& session, Console& console,
                                 TerminalPrompts& prompts, StopSignal* signal, ProgressStyle style,
                                 bool printSteps)
    : test_(test),
      session_(session),
      console_(console),
      prompts_(prompts),
      signal_(signal),
      printSteps_(printSteps),
      meter_(console.Err, style, session.Services().Clock),
      notice_(console.Err),
      watchdogs_(session.Services().Clock, notice_, session.Services().Strings),
      services_{session.Services().Transport,
                session.Commands,
                session.CurrentDrive,
                session.Run,
                session.Log,
                prompts,
                session.Services().Strings,
                *this,
                session.Services().Clock,
                session.Services().RawAccess,
                &watchdogs_,
                this,
                /*StartAgreed=*/true} {}

std::string TerminalTestRun::Text(int id) const {
  return id != 0 ? session_.Services().Strings.String(id) : std::string();
}

TestRunResult TerminalTestRun::Run() {
  platform::Clock& clock = session_.Services().Clock;
  const uint64_t startTick = clock.TickCount();
  const uint64_t startBytes = session_.Services().Transport.DataBytesMoved;
  const auto clearBar = prompts_.BeforeOutput;
  prompts_.BeforeOutput = [this] { meter_.Clear(); };
  procedure_ = test_.Make(services_, *this, watchdogs_);
  printed_.assign(procedure_->Steps.Rows.size(), StepRow{});
  procedure_->OnStartStop();
  meter_.Finish();
  prompts_.BeforeOutput = clearBar;

  result_.ResultCode = procedure_->ResultCode;
  result_.Steps = procedure_->Steps.Rows;
  result_.EarlierSteps = procedure_->Steps.ScrolledOff;
  result_.Cause = procedure_->Cause;
  result_.BytesMoved = session_.Services().Transport.DataBytesMoved - startBytes;
  result_.Milliseconds = clock.TickCount() - startTick;
  result_.EndedAtQuestion = prompts_.RunEnded();
  if (result_.EndedAtQuestion) result_.Question = prompts_.EndedAtQuestion();
  return result_;
}

std::string TerminalTestRun::RowText(const StepRow& row) const {
  std::string text = Text(row.LabelText);
  if (row.StatusText != 0) text += " - " + Text(row.StatusText);
  if (row.Passed) text += ": passed";
  if (row.Failed && !row.Passed) text += ": failed";
  return text;
}

void TerminalTestRun::RedrawNow() {
  if (!printSteps_ || procedure_ == nullptr) return;
  const std::vector<StepRow>& rows = procedure_->Steps.Rows;
  for (size_t i = 0; i < rows.size() && i < printed_.size(); ++i) {
    const StepRow& row = rows[i];
    StepRow& shown = printed_[i];
    const bool changed = row.LabelText != shown.LabelText || row.StatusText != shown.StatusText ||
                         row.Passed != shown.Passed || row.Failed != shown.Failed;
    shown = row;
    // The verdict row is the run's last word, printed once it has ended.
    if (!changed || row.LabelText == 0 || i == test_.VerdictRow) continue;
    meter_.Clear();
    std::fprintf(console_.Err, "%s\n", platform::TerminalText(RowText(row)).c_str());
    std::fflush(console_.Err);
  }
}

void TerminalTestRun::ShowTroubleshooting() {
  result_.Troubleshooting = true;
}

void TerminalTestRun::PumpMessages() {
  ShowBarProgress();
  if (procedure_ == nullptr || !procedure_->Running) return;
  StopRequest request = signal_ != nullptr ? signal_->Take() : StopRequest::kNone;
  // A question nobody could answer ends the run as the Stop button would.
  if (prompts_.RunEnded() && !endStopAsked_) {
    endStopAsked_ = true;
    request = StopRequest::kStopNow;
  }
  if (request == StopRequest::kNone) return;
  if (request == StopRequest::kStopNow || !console_.CanAsk) prompts_.ConfirmNextStop();
  meter_.Clear();
  procedure_->OnStartStop();
  if (procedure_->Running) {
    // The user chose to go on: the next Ctrl-C asks again.
    if (signal_ != nullptr) signal_->Rearm();
  } else {
    result_.Stopped = true;
  }
}

// ---- The page's progress bar: the buffer cycles ----

void TerminalTestRun::SetRange(int lower, int upper) {
  lower_ = lower;
  upper_ = std::max(lower, upper);
  position_ = std::clamp(position_, lower_, upper_);
}

void TerminalTestRun::SetPos(int position) {
  position_ = std::clamp(position, lower_, upper_);
  ShowBarProgress();
}

void TerminalTestRun::StepIt() {
  position_ = std::min(position_ + 1, upper_);
  ShowBarProgress();
}

void TerminalTestRun::ShowBarProgress() {
  const uint64_t moved = session_.Services().Transport.DataBytesMoved;
  if (position_ <= lower_ || meter_.Active() != barShown_) return;
  if (!barShown_) {
    barShown_ = true;
    barBytesStart_ = moved;
    meter_.Start(Text(test_.TitleId), 0);
  }
  const double span = upper_ > lower_ ? upper_ - lower_ : 1;
  meter_.Show((position_ - lower_) / span, moved - barBytesStart_);
}

// ---- The tape passes ----

void TerminalTestRun::PassStarted(PassDirection direction, int64_t plannedBytes) {
  if (barShown_) {
    meter_.Finish();
    barShown_ = false;
  }
  PassRecord pass;
  pass.Direction = direction;
  pass.PlannedBytes = plannedBytes;
  result_.Passes.push_back(pass);
  passStartTick_ = session_.Services().Clock.TickCount();
  meter_.Start(direction == PassDirection::kWrite ? "write pass" : "read pass",
               static_cast<uint64_t>(std::max<int64_t>(plannedBytes, 0)));
}

void TerminalTestRun::BlockMoved(int64_t bytes) {
  if (result_.Passes.empty()) return;
  PassRecord& pass = result_.Passes.back();
  pass.MovedBytes += bytes;
  const double fraction =
      pass.PlannedBytes > 0 ? static_cast<double>(pass.MovedBytes) / pass.PlannedBytes : 1.0;
  meter_.Show(fraction, static_cast<uint64_t>(pass.MovedBytes));
}

void TerminalTestRun::PassEnded(bool measured) {
  if (result_.Passes.empty()) return;
  meter_.Finish();
  PassRecord& pass = result_.Passes.back();
  pass.Milliseconds = session_.Services().Clock.TickCount() - passStartTick_;
  pass.Measured = measured;
  if (!measured) return;
  const DriveRecord& drive = session_.CurrentDrive;
  pass.ErrorRate =
      pass.Direction == PassDirection::kWrite ? drive.WriteErrorRate : drive.ReadErrorRate;
  pass.MediumGeneration = drive.MediumGeneration;
  const int32_t generation = drive.MediumGeneration;
  if (generation >= 1 && generation <= static_cast<int32_t>(kErrorRateLimitCount)) {
    pass.Limit = drive.ErrorRateLimit[generation - 1];
    pass.WithinLimit = RateWithinLimit(pass.ErrorRate, pass.Limit);
  }
}

}  // namespace veltr
