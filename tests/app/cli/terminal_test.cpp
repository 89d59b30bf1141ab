// The terminal side of veltr-cli: questions asked, answered by --yes or
// refused without a terminal; the progress line; and a tape run through
// cleaning, a write pass and Ctrl-C.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "app/cli/progress_meter.h"
#include "app/cli/terminal_prompts.h"
#include "sim/xr_dds_drive.h"
#include "tests/app/cli/cli_fixture.h"
#include "tests/app/cli/tape_flow.h"

namespace veltr_test {
namespace {

using ::testing::HasSubstr;
using veltr::PromptMode;

// One question put to TerminalPrompts.
struct Asked {
  int Answer = 0;
  bool RunEnded = false;
  std::string Err;
};

Asked Ask(PromptMode mode, unsigned buttons, const std::string& typed, int times = 1) {
  std::FILE* err = std::tmpfile();
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  EXPECT_EQ(::write(ends[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  ::close(ends[1]);
  veltr::Console console{stdout, err, ends[0], false, mode == PromptMode::kAsk};
  veltr::TerminalPrompts prompts(console, mode);
  Asked asked;
  for (int i = 0; i < times; ++i)
    asked.Answer = prompts.ShowMessage("Insert a cleaning cartridge.", "VELTR", buttons);
  asked.RunEnded = prompts.RunEnded();
  std::rewind(err);
  char chunk[8192];
  asked.Err.assign(chunk, std::fread(chunk, 1, sizeof(chunk), err));
  std::fclose(err);
  ::close(ends[0]);
  return asked;
}

TEST(TerminalPromptsTest, AnswersByModeAndInput) {
  struct Case {
    const char* name;
    PromptMode mode;
    unsigned buttons;
    std::string typed;
    int answer;
    bool ended;
    const char* said;
  };
  const Case cases[] = {
      {"asked, retry after a word it does not know", PromptMode::kAsk, veltr::MB_RETRYCANCEL,
       "perhaps\n R \n", veltr::IDRETRY, false, "[retry/cancel] [retry/cancel]"},
      {"asked, cancel", PromptMode::kAsk, veltr::MB_OKCANCEL, "Cancel\n", veltr::IDCANCEL, false,
       "[ok/cancel]"},
      // Nobody there to answer: the run needs an operator.
      {"asked, the input ends", PromptMode::kAsk, veltr::MB_YESNO, "", veltr::kNobodyAnswered, true,
       "input ended"},
      {"--yes", PromptMode::kAnswerYes, veltr::MB_OKCANCEL, "", veltr::IDOK, false, "ok (--yes)"},
      {"no terminal", PromptMode::kNoTerminal, veltr::MB_RETRYCANCEL, "r\n", veltr::kNobodyAnswered,
       true, "no terminal to answer this question"},
      {"a notice needs no answer", PromptMode::kNoTerminal, veltr::MB_OK, "", veltr::IDOK, false,
       "Insert a cleaning cartridge."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Asked asked = Ask(c.mode, c.buttons, c.typed);
    EXPECT_EQ(asked.Answer, c.answer);
    EXPECT_EQ(asked.RunEnded, c.ended);
    EXPECT_THAT(asked.Err, HasSubstr("Insert a cleaning cartridge."));
    EXPECT_THAT(asked.Err, HasSubstr(c.said));
  }
}

TEST(TerminalPromptsTest, YesGivesUpOnAQuestionThatKeepsComingBack) {
  const Asked last =
      Ask(PromptMode::kAnswerYes, veltr::MB_RETRYCANCEL, "", veltr::kMaxUnattendedRepeats + 1);
  EXPECT_EQ(last.Answer, veltr::kNobodyAnswered);
  EXPECT_TRUE(last.RunEnded);
  EXPECT_THAT(last.Err, HasSubstr("came back"));
  EXPECT_THAT(last.Err, HasSubstr("needs an operator"));
  const Asked within =
      Ask(PromptMode::kAnswerYes, veltr::MB_RETRYCANCEL, "", veltr::kMaxUnattendedRepeats);
  EXPECT_EQ(within.Answer, veltr::IDRETRY);
  EXPECT_FALSE(within.RunEnded);
}

TEST(ProgressTextTest, ShowsShareAmountRateAndTimeLeft) {
  // A quarter of 4 MiB in two seconds: 0.52 MB/s, six seconds left.
  EXPECT_EQ(veltr::ProgressText("write pass", 0.25, 1048576, 4194304, 2000, 8),
            "write pass [##......] 25%  1.00 MiB of 4.00 MiB  0.52 MB/s  0:06 left");
  // Nothing moved yet: no rate and no estimate.
  EXPECT_EQ(veltr::ProgressText("download", 0, 0, 0, 0, 0), "download 0%");
  // A share beyond the ends is held to them.
  EXPECT_EQ(veltr::ProgressText("read pass", 1.5, 2048, 0, 1000, 4),
            "read pass [####] 100%  2.00 KiB  0.00 MB/s");
  EXPECT_EQ(veltr::FormatDuration(3723000), "1:02:03");
}

// A dirty XR DDS-4 drive with a tape in it; the operator has a cleaning
// cartridge and a blank tape at hand.
constexpr char kDirtyDrive[] = R"([port 0]
[device 0:0:5:0]
kind = xr-dds
model = DDS4
head = dirty
loaded = work
queue = cleaner, blank
operator-delay = 1
[cartridge work]
media = DDS4
content = 8 x 32768, filemark
[cartridge cleaner]
type = cleaning
[cartridge blank]
type = blank
media = DDS4
)";

class TapeRunTest : public CommandLineTest {
 protected:
  void MachineWithTapeFlow(const DriverWrapper& wrap = {}) {
    Machine(kDirtyDrive, wrap);
    platform_->tests = {{"tape-flow", res::IDS_TAB_TEST_RW, kTapeFlowVerdictRow,
                         [](veltr::TestServices& services, veltr::TestPageDisplay& display,
                            veltr::WatchdogService&) -> std::unique_ptr<veltr::TestProcedure> {
                           return std::make_unique<TapeFlowProcedure>(services, display);
                         }}};
  }
  const sim::XrDdsDrive& Drive() const { return XrDrive(5); }
  std::string Log() {
    std::ifstream file("templog.txt");
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
};

TEST_F(TapeRunTest, YesAnswersEveryQuestionThroughCleaningAndThePasses) {
  MachineWithTapeFlow();
  const nlohmann::json report =
      RunJson({"--yes", "--overwrite-tape", "test", "tape-flow"}, veltr::kExitPassed);
  EXPECT_EQ(report["verdict"]["result"], "passed");
  EXPECT_LT(Drive().HeadDirt(), 0.01);  // the cleaning cartridge ran
  const nlohmann::json& passes = report["passes"];
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_EQ(passes[0]["direction"], "write");
  EXPECT_EQ(passes[0]["bytes"], passes[0]["planned_bytes"]);
  EXPECT_TRUE(passes[1]["error_rate"]["within_limit"].get<bool>());
  EXPECT_LE(passes[1]["error_rate"]["rate"].get<double>(),
            passes[1]["error_rate"]["limit"].get<double>());
  EXPECT_GT(report["data_rate"]["bytes"].get<uint64_t>(), 0u);
  EXPECT_THAT(Log(), HasSubstr(kTapeFlowEndLine));
  EXPECT_EQ(Drive().Slot(), sim::XrDdsDrive::SlotState::kEjected);
}

TEST_F(TapeRunTest, WithoutTerminalOrYesTheFirstQuestionCancelsTheRun) {
  MachineWithTapeFlow();
  const RunOutput output = Run({"--simulate", "test", "tape-flow"});
  EXPECT_EQ(output.ExitCode, veltr::kExitCancelled);
  EXPECT_THAT(output.Err, HasSubstr("no terminal to answer this question"));
  EXPECT_THAT(output.Err, HasSubstr("Insert a cleaning cartridge"));
  EXPECT_GT(Drive().HeadDirt(), 0.0);
  EXPECT_THAT(Log(), HasSubstr(kTapeFlowEndLine));
}

// Presses Ctrl-C when the drive has taken |count| WRITE (6) commands.
class CtrlCAtWrite final : public qorscsi::ForwardingPortDriver {
 public:
  CtrlCAtWrite(std::unique_ptr<qorscsi::PortDriver> inner, int count)
      : ForwardingPortDriver(std::move(inner)), left_(count) {}
  int PassThrough(qorscsi::PortHandle handle, const qorscsi::PassThroughRequest& request,
                  qorscsi::PassThroughResult* result) override {
    const int status = ForwardingPortDriver::PassThrough(handle, request, result);
    if (request.CdbLength > 0 && request.Cdb[0] == 0x0A && --left_ == 0) std::raise(SIGINT);
    return status;
  }

 private:
  int left_;
};

TEST_F(TapeRunTest, CtrlCDuringAPassStopsWithTheTapeUnloaded) {
  MachineWithTapeFlow([](std::unique_ptr<qorscsi::PortDriver> inner) {
    return std::make_unique<CtrlCAtWrite>(std::move(inner), 10);
  });
  const RunOutput output = Run({"--simulate", "--yes", "--overwrite-tape", "test", "tape-flow"});
  EXPECT_EQ(output.ExitCode, veltr::kExitCancelled) << output.Err;
  EXPECT_THAT(output.Out, HasSubstr(Text(res::IDS_TEST_ABORTED)));
  EXPECT_THAT(Log(), HasSubstr(kTapeFlowEndLine));
  EXPECT_EQ(Drive().Slot(), sim::XrDdsDrive::SlotState::kEjected);
  // The blank tape was being written when the stop came.
  EXPECT_EQ(Drive().CartridgeName(), "blank");
  ASSERT_NE(Drive().Medium(), nullptr);
  EXPECT_GT(Drive().Medium()->RecordedObjects(), 0u);
}

}  // namespace
}  // namespace veltr_test
