// veltr-cli under signals and a closed output: a firmware download that no
// signal ends once it has begun, a reader that goes away, and a drive that
// does not answer while the user presses Ctrl-C.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "qorscsi/port_driver.h"
#include "tests/app/cli/cli_fixture.h"

namespace veltr_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr uint8_t kWriteBuffer = 0x3B;
constexpr char kFinishing[] = "the firmware download is finishing";

// The DDS-4 drive of the sample firmware, restarting at once.
constexpr char kFirmwareMachine[] = R"([port 0]
[device 0:0:5:0]
kind = xr-dds
model = DDS4
restart-time = 0
)";

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// Raises |raised| in order once the drive has taken |command| |after|
// times (the first piece of a download, say), as a user or the system
// would while the command line runs.
class SignalsAtCommand final : public qorscsi::ForwardingPortDriver {
 public:
  SignalsAtCommand(std::unique_ptr<qorscsi::PortDriver> inner, uint8_t command, int after,
                   std::vector<int> raised)
      : ForwardingPortDriver(std::move(inner)),
        command_(command),
        left_(after),
        signals_(std::move(raised)) {}
  int PassThrough(qorscsi::PortHandle handle, const qorscsi::PassThroughRequest& request,
                  qorscsi::PassThroughResult* result) override {
    const int status = ForwardingPortDriver::PassThrough(handle, request, result);
    if (request.CdbLength > 0 && request.Cdb[0] == command_ && --left_ == 0) {
      for (const int signal : signals_)
        std::raise(signal);
    }
    return status;
  }

 private:
  uint8_t command_;
  int left_;
  std::vector<int> signals_;
};

class SignalsTest : public CommandLineTest {
 protected:
  // Runs veltr-cli with |arguments| on |out| and |err|, with SIGPIPE at its
  // default action; |err| is read back.
  RunOutput RunOn(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
    int input[2] = {-1, -1};
    EXPECT_EQ(::pipe(input), 0);
    ::close(input[1]);
    struct sigaction previous {};
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &standard, &previous);
    veltr::Console console{out, err, input[0], false, false};
    RunOutput output;
    output.ExitCode = veltr::RunCommandLine(arguments, console, *platform_);
    struct sigaction after {};
    ::sigaction(SIGPIPE, &previous, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL) << "the run left SIGPIPE changed";
    std::rewind(err);
    std::stringstream text;
    for (int c; (c = std::fgetc(err)) != EOF;)
      text << static_cast<char>(c);
    output.Err = text.str();
    ::close(input[0]);
    return output;
  }
  // The same on an output whose reader has gone away, as under
  // "veltr-cli ... | head".
  RunOutput RunWithClosedOutput(const std::vector<std::string>& arguments) {
    int ends[2] = {-1, -1};
    EXPECT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    std::FILE* out = ::fdopen(ends[1], "w");
    std::FILE* err = std::tmpfile();
    const RunOutput output = RunOn(arguments, out, err);
    std::fclose(out);
    std::fclose(err);
    return output;
  }
};

// Ctrl-C, a second Ctrl-C, SIGTERM and SIGHUP during the pieces: all held,
// the download finishes and the drive is waited for; the user is told once.
TEST_F(SignalsTest, NoSignalEndsAFirmwareDownloadOnceItsPiecesGo) {
  Machine(kFirmwareMachine, [](std::unique_ptr<qorscsi::PortDriver> inner) {
    return std::make_unique<SignalsAtCommand>(std::move(inner), kWriteBuffer, 1,
                                              std::vector<int>{SIGINT, SIGINT, SIGTERM, SIGHUP});
  });
  const RunOutput run =
      Run({"--simulate", "--yes", "--download", "firmware", VELTR_SAMPLE_FIRMWARE});
  EXPECT_EQ(run.ExitCode, veltr::kExitPassed) << run.Err;
  EXPECT_EQ(Count(run.Err, kFinishing), 1u) << run.Err;
  EXPECT_THAT(run.Err, Not(HasSubstr("stopped at once")));
  EXPECT_THAT(run.Out, HasSubstr(Text(res::IDS_DNLD_COMPLETE)));
  // The drive took every piece and runs the new firmware.
  EXPECT_EQ(RunJson({"scan"}, veltr::kExitPassed)["devices"][0]["revision"], "1.20");
}

// A reader that goes away (| head) ends the printing; the download and a
// tape test run to their ends.
TEST_F(SignalsTest, AClosedOutputEndsThePrintingNotTheWork) {
  Machine(kFirmwareMachine);
  const RunOutput download =
      RunWithClosedOutput({"--simulate", "--yes", "--download", "firmware", VELTR_SAMPLE_FIRMWARE});
  EXPECT_EQ(download.ExitCode, veltr::kExitPassed) << download.Err;
  EXPECT_EQ(RunJson({"scan"}, veltr::kExitPassed)["devices"][0]["revision"], "1.20");

  Machine(R"([port 0]
[device 0:0:5:0]
kind = xr-dds
model = DDS1
operator-delay = 1
loaded = a
[cartridge a]
type = blank
media = DDS1
)");
  const RunOutput test =
      RunWithClosedOutput({"--simulate", "--yes", "--overwrite-tape", "test", "read-write"});
  EXPECT_EQ(test.ExitCode, veltr::kExitPassed) << test.Err;
  std::ifstream log("templog.txt");
  std::stringstream lines;
  lines << log.rdbuf();
  EXPECT_THAT(lines.str(), HasSubstr("Read Write test passed - first tape"));
}

// A drive that does not answer (its command takes longer than its
// time-out): the first Ctrl-C says at once that the program waits for it,
// and for at most how long; the command ends at its time-out.
class CtrlCWhileSilent final : public qorscsi::ForwardingPortDriver {
 public:
  CtrlCWhileSilent(std::unique_ptr<qorscsi::PortDriver> inner,
                   std::function<platform::Clock&()> clock, std::FILE* err)
      : ForwardingPortDriver(std::move(inner)), clock_(std::move(clock)), err_(err) {}
  int PassThrough(qorscsi::PortHandle handle, const qorscsi::PassThroughRequest& request,
                  qorscsi::PassThroughResult* result) override {
    if (request.CdbLength == 0 || request.Cdb[0] != kWriteBuffer || pressed_)
      return ForwardingPortDriver::PassThrough(handle, request, result);
    pressed_ = true;
    timeout = request.TimeoutSeconds;
    struct stat before {};
    ::fstat(fileno(err_), &before);
    std::raise(SIGINT);
    struct stat after {};
    ::fstat(fileno(err_), &after);
    toldAtOnce = after.st_size > before.st_size;
    const uint64_t start = clock_().TickCount();
    const int outcome = ForwardingPortDriver::PassThrough(handle, request, result);
    waitedMilliseconds = clock_().TickCount() - start;
    return outcome;
  }

  uint32_t timeout = 0;
  bool toldAtOnce = false;
  uint64_t waitedMilliseconds = 0;

 private:
  std::function<platform::Clock&()> clock_;
  std::FILE* err_;
  bool pressed_ = false;
};

TEST_F(SignalsTest, ACtrlCWhileTheDriveIsSilentSaysHowLongTheWaitIsAtMost) {
  std::FILE* err = std::tmpfile();
  CtrlCWhileSilent* silent = nullptr;
  Machine(std::string(kFirmwareMachine) +
              "[fault silent]\ndevice = 0:0:5:0\ncommand = write-buffer\ndelay = 3600\n",
          [&](std::unique_ptr<qorscsi::PortDriver> inner) {
            auto driver = std::make_unique<CtrlCWhileSilent>(
                std::move(inner), [this]() -> platform::Clock& { return stack_->clock; }, err);
            silent = driver.get();
            return driver;
          });
  std::FILE* out = std::tmpfile();
  const RunOutput run = RunOn({"--simulate", "test", "connection"}, out, err);
  std::fclose(out);
  std::fclose(err);
  ASSERT_NE(silent, nullptr);
  ASSERT_GT(silent->timeout, 0u);
  ASSERT_LT(silent->timeout, 600u);  // said in seconds
  EXPECT_TRUE(silent->toldAtOnce);
  EXPECT_THAT(run.Err, HasSubstr("waiting for the drive to answer its command, at most " +
                                 std::to_string(silent->timeout) + " s more"));
  // The wait ended at the command's time-out, not later.
  EXPECT_EQ(silent->waitedMilliseconds, uint64_t{silent->timeout} * 1000);
  // The drive never answered the step's command: the test failed there.
  EXPECT_EQ(run.ExitCode, veltr::kExitFailed) << run.Err;
}

}  // namespace
}  // namespace veltr_test
