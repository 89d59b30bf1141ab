// veltr-cli over the emulator: each command's text and JSON report, checked
// against the emulated machine, the choice of a drive, exit codes, and Ctrl-C
// as the Stop button of a test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/diagnostics/connection.h"
#include "qorscsi/port_driver.h"
#include "resources/resource_ids.h"
#include "tests/app/cli/cli_fixture.h"
#include "tests/support/held_by_another_program.h"

namespace veltr_test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// A disk, a CD-ROM and an XR DDS-3 drive with a dirty head (TapeAlert 14h,
// clean now) and a short data tape loaded.
constexpr char kMachine[] = R"([port 0]
driver = aic7xxx
name = host0
[device 0:0:0:0]
kind = disk
[device 0:0:4:0]
kind = cdrom
[device 0:0:5:0]
kind = xr-dds
model = DDS3
serial = HJ12345
servo = S3.07
diagnostic-byte = 33
head = dirty
loaded = tape
[cartridge tape]
media = DDS3
content = 16 x 32768, filemark
)";

constexpr char kSecondDrive[] = R"(
[device 0:0:6:0]
kind = xr-dds
model = DDS4
serial = HK76543
)";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

TEST_F(CommandLineTest, ScanListsEveryDeviceAsTableAndReport) {
  Machine(kMachine);
  const RunOutput text = Run({"--simulate", "scan"});
  EXPECT_EQ(text.ExitCode, veltr::kExitPassed) << text.Err;
  const std::vector<std::string> rows = Lines(text.Out);
  ASSERT_EQ(rows.size(), 4u) << text.Out;  // heading and three devices
  EXPECT_THAT(rows[0], HasSubstr("supported"));
  EXPECT_THAT(rows[1], ::testing::MatchesRegex(" +0 +0 +0 +disk +DISKCO +FIXED-9G +0104 +no: " +
                                               Text(veltr::res::IDS_WHY_NOT_A_TAPE)));
  EXPECT_THAT(rows[3], ::testing::MatchesRegex(" +0 +5 +0 +tape +XR +DDS3-DRIVE +[^ ]+ +yes"));

  const nlohmann::json report = RunJson({"scan"}, veltr::kExitPassed);
  EXPECT_EQ(report["version"], veltr::kReportVersion);
  EXPECT_EQ(report["exit_meaning"], "passed (done, healthy)");
  EXPECT_EQ(report["command"], "scan");
  EXPECT_EQ(report["result"], "done");
  ASSERT_EQ(report["adapters"].size(), 1u);
  EXPECT_EQ(report["adapters"][0]["manager"], "aic7xxx");
  const nlohmann::json& devices = report["devices"];
  ASSERT_EQ(devices.size(), 3u);
  for (const nlohmann::json& device : devices) {
    const sim::EmulatedDevice* emulated = stack_->System().FindPresentDevice(
        {0, 0, device["target"].get<uint8_t>(), device["lun"].get<uint8_t>()});
    ASSERT_NE(emulated, nullptr) << device;
    EXPECT_EQ(device["vendor"], emulated->Config().Vendor);
    EXPECT_EQ(device["product"], emulated->Config().Product);
    EXPECT_EQ(device["revision"], emulated->Config().Revision);
    EXPECT_EQ(device["supported"], emulated->Config().Kind == sim::DeviceKind::kXrDds);
  }
  EXPECT_EQ(devices[2]["type_name"], "tape");
  EXPECT_TRUE(devices[2]["why_not_supported"].is_null());
  EXPECT_EQ(devices[0]["why_not_supported"], Text(veltr::res::IDS_WHY_NOT_A_TAPE));
}

// Writes an escape sequence where the disk's vendor stands in its INQUIRY
// data, as a device or a target on the network may.
class EscapeInDisksVendor final : public qorscsi::ForwardingPortDriver {
 public:
  using ForwardingPortDriver::ForwardingPortDriver;
  int GetInquiryData(qorscsi::PortHandle port, qorscsi::PortInventory* inventory) override {
    const int status = ForwardingPortDriver::GetInquiryData(port, inventory);
    for (qorscsi::PortDevice& device : inventory->Devices)
      Rewrite(device.InquiryData.data(), device.InquiryData.size());
    return status;
  }
  int PassThrough(qorscsi::PortHandle handle, const qorscsi::PassThroughRequest& request,
                  qorscsi::PassThroughResult* result) override {
    const int status = ForwardingPortDriver::PassThrough(handle, request, result);
    if (status == 0 && request.CdbLength > 1 && request.Cdb[0] == 0x12 &&
        (request.Cdb[1] & 1) == 0 && request.Data != nullptr)
      Rewrite(static_cast<uint8_t*>(request.Data), request.DataLength);
    return status;
  }

  static constexpr char kVendor[] = "DI\x1b[2J\x07 ";

 private:
  static void Rewrite(uint8_t* data, size_t size) {
    constexpr size_t kVendorAt = 8;
    if (size >= kVendorAt + 8 && std::memcmp(data + kVendorAt, "DISKCO  ", 8) == 0)
      std::memcpy(data + kVendorAt, kVendor, 8);
  }
};

TEST_F(CommandLineTest, ADevicesEscapeSequenceIsShownAsText) {
  Machine(kMachine, [](std::unique_ptr<qorscsi::PortDriver> inner) {
    return std::make_unique<EscapeInDisksVendor>(std::move(inner));
  });
  const RunOutput text = Run({"--simulate", "scan"});
  EXPECT_EQ(text.ExitCode, veltr::kExitPassed) << text.Err;
  EXPECT_THAT(text.Out, HasSubstr("DI\\x1B[2J\\x07"));
  EXPECT_EQ(text.Out.find_first_of("\x1b\x07"), std::string::npos);
  // The report keeps the device's bytes: JSON writes them as escapes itself.
  const nlohmann::json report = RunJson({"scan"}, veltr::kExitPassed);
  EXPECT_EQ(report["devices"][0]["vendor"], "DI\x1b[2J\x07");
}

// What a Linux system calls the emulator's devices: host 3, the target and
// LUN, sg nodes by target, the tape drive's st node (and /dev/null as the
// disk's sg node, a path that is there to follow).
class LinuxNames final : public qorscsi::ForwardingPortDriver {
 public:
  using ForwardingPortDriver::ForwardingPortDriver;
  qorscsi::DeviceNames NamesOf(const qorscsi::ScsiAddress& address) override {
    const std::string target = std::to_string(address.TargetId);
    return {"3:0:" + target + ":0", address.TargetId == 0 ? "/dev/null" : "/dev/sg" + target,
            address.TargetId == 5 ? "/dev/nst0" : "", true};
  }
};

// The scan shows the names the system gives each device; --drive takes
// them; the emulator's own devices have none, and the columns stay away.
TEST_F(CommandLineTest, TheScanShowsTheSystemsNamesAndDriveTakesThem) {
  Machine(kMachine, [](std::unique_ptr<qorscsi::PortDriver> inner) {
    return std::make_unique<LinuxNames>(std::move(inner));
  });
  const RunOutput text = Run({"--simulate", "scan"});
  EXPECT_EQ(text.ExitCode, veltr::kExitPassed) << text.Err;
  const std::vector<std::string> rows = Lines(text.Out);
  ASSERT_EQ(rows.size(), 4u) << text.Out;
  EXPECT_THAT(rows[0], HasSubstr("revision H:C:T:L    sg         st          supported"));
  EXPECT_THAT(rows[1], HasSubstr(" 3:0:0:0    /dev/null  -           no: "));
  EXPECT_THAT(rows[3], HasSubstr(" 3:0:5:0    /dev/sg5   /dev/nst0   yes"));

  const nlohmann::json report = RunJson({"scan"}, veltr::kExitPassed);
  EXPECT_EQ(report["devices"][2]["hctl"], "3:0:5:0");
  EXPECT_EQ(report["devices"][2]["sg_node"], "/dev/sg5");
  EXPECT_EQ(report["devices"][2]["st_node"], "/dev/nst0");
  EXPECT_TRUE(report["devices"][0]["st_node"].is_null());

  const nlohmann::json drive = RunJson({"--drive", "3:0:5:0", "identify"}, veltr::kExitPassed);
  EXPECT_EQ(drive["drive"]["address"]["target"], 5);
  // The disk, by its H:C:T:L and by its node: found, and not a supported drive.
  for (const char* name : {"3:0:0:0", "/dev/null"}) {
    SCOPED_TRACE(name);
    const nlohmann::json disk = RunJson({"--drive", name, "identify"}, veltr::kExitNoDrive);
    EXPECT_THAT(disk["messages"].dump(), HasSubstr("the device at 0:0:0 is not a supported"));
  }

  Machine(kMachine);
  const RunOutput plain = Run({"--simulate", "scan"});
  EXPECT_THAT(plain.Out, Not(HasSubstr("H:C:T:L")));
}

// A drive another program's run keeps from this process (Linux beside its
// exclusive hold, where only INQUIRY answers): the scan lists it in use by
// its holder; identify and a test end at once with the holder named.
TEST_F(CommandLineTest, ADriveAnotherProgramKeepsFromThisProcessIsInUseByIt) {
  Machine(kMachine, [](std::unique_ptr<qorscsi::PortDriver> inner) {
    return std::make_unique<veltr_test::HeldByAnotherProgram>(std::move(inner), 5,
                                                              "process 4242 (veltr-cli)");
  });
  const RunOutput text = Run({"--simulate", "scan"});
  EXPECT_EQ(text.ExitCode, veltr::kExitPassed) << text.Err;
  EXPECT_THAT(text.Out, HasSubstr(" yes, in use by process 4242 (veltr-cli)\n"));
  const nlohmann::json scan = RunJson({"scan"}, veltr::kExitPassed);
  EXPECT_EQ(scan["devices"][2]["vendor"], "XR");
  EXPECT_EQ(scan["devices"][2]["supported"], true);
  EXPECT_EQ(scan["devices"][2]["in_use_by"], "process 4242 (veltr-cli)");
  EXPECT_TRUE(scan["devices"][0]["in_use_by"].is_null());

  const std::string told =
      "The drive at 0:5:0 is in use by process 4242 (veltr-cli), which runs a test or a "
      "firmware download on it. Start again once that has ended.";
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"identify"}, {"--yes", "test", "connection"}}) {
    SCOPED_TRACE(command.back());
    const nlohmann::json report = RunJson(command, veltr::kExitNoDrive);
    EXPECT_EQ(report["result"], "in use");
    EXPECT_THAT(report["messages"].dump(), HasSubstr(told));
  }
}

TEST_F(CommandLineTest, IdentifyShowsTheDriveItsCountersAndTapeAlertFlags) {
  Machine(kMachine);
  const RunOutput text = Run({"--simulate", "identify"});
  EXPECT_EQ(text.ExitCode, veltr::kExitPassed) << text.Err;
  EXPECT_THAT(text.Out, HasSubstr("HJ12345"));
  EXPECT_THAT(text.Out, HasSubstr("S3.07"));
  EXPECT_THAT(text.Out, HasSubstr("21h"));  // the front panel byte
  EXPECT_THAT(text.Out, HasSubstr("14h  Clean now"));

  const nlohmann::json report = RunJson({"identify"}, veltr::kExitPassed);
  EXPECT_EQ(report["drive"]["address"],
            (nlohmann::json{{"adapter", 0}, {"target", 5}, {"lun", 0}}));
  EXPECT_EQ(report["drive"]["vendor"], "XR");
  // The identity page's serial number: the drive's, after the vendor's prefix.
  EXPECT_EQ(report["identity"]["serial_number"], "xxxHJ12345");
  EXPECT_EQ(report["identity"]["servo_revision"], "S3.07");
  EXPECT_EQ(report["identity"]["product"], "DDS3-DRIVE");
  EXPECT_EQ(report["front_panel"]["byte"], 33);
  EXPECT_EQ(report["front_panel"]["lamps_lit"], (nlohmann::json{5, 0}));
  EXPECT_GT(report["counters"]["tape_loads"].get<int64_t>(), 0);
  nlohmann::json flags = nlohmann::json::array();
  for (const nlohmann::json& flag : report["tape_alert"]["active"])
    flags.push_back(flag["flag"]);
  EXPECT_THAT(flags, Contains(0x14));
  // The capture kept its test log in memory: identify writes no file.
  EXPECT_FALSE(std::filesystem::exists("config.bin"));
  EXPECT_FALSE(report["test_log"].empty());
  EXPECT_THAT(report["test_log"].dump(), HasSubstr("HJ12345"));
}

// The output of a run holds its report and nothing else: the steps as they
// go and the progress are on the error stream, the progress only on a
// terminal, as a bar redrawn with escape sequences unless the terminal takes
// none (TERM=dumb, NO_COLOR), where it is a plain line at every tenth.
TEST_F(CommandLineTest, APipedRunsOutputHoldsOnlyTheReport) {
  Machine(kMachine);
  struct Case {
    const char* name;
    bool terminal, plain;
    const char* progress;  // on the error stream; null: none
    bool escapes;
  };
  const Case cases[] = {{"piped", false, false, nullptr, false},
                        {"dumb terminal", true, true, "Connection Test 50%", false},
                        {"terminal", true, false, "Connection Test ", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunOutput text = Run({"--simulate", "test", "connection"}, "", c.terminal, c.plain);
    EXPECT_EQ(text.ExitCode, veltr::kExitPassed) << text.Err;
    EXPECT_THAT(text.Err, HasSubstr(Text(res::IDS_CONNECT_STEP_WRITE) + ": passed"));
    EXPECT_THAT(text.Out, HasSubstr(Text(res::IDS_CONNECT_PASSED)));
    EXPECT_THAT(text.Out, Not(HasSubstr(Text(res::IDS_CONNECT_STEP_WRITE))));
    EXPECT_EQ(text.Out.find_first_of("\r\x1b"), std::string::npos) << text.Out;
    EXPECT_THAT(text.Out, Not(HasSubstr("%")));
    if (c.progress != nullptr) {
      EXPECT_THAT(text.Err, HasSubstr(c.progress));
    } else {
      EXPECT_THAT(text.Err, Not(HasSubstr("%")));
    }
    EXPECT_EQ(text.Err.find('\x1b') != std::string::npos, c.escapes);
  }
  EXPECT_TRUE(veltr::EscapesAllowed("xterm-256color", nullptr));
  EXPECT_TRUE(veltr::EscapesAllowed("xterm", ""));
  EXPECT_FALSE(veltr::EscapesAllowed("dumb", nullptr));
  EXPECT_FALSE(veltr::EscapesAllowed(nullptr, nullptr));
  EXPECT_FALSE(veltr::EscapesAllowed("xterm", "1"));
}

TEST_F(CommandLineTest, ConnectionTestPassesWithItsStepsRateAndLog) {
  Machine(kMachine);

  const nlohmann::json report = RunJson({"test", "connection"}, veltr::kExitPassed);
  EXPECT_EQ(report["test"]["name"], "connection");
  ASSERT_EQ(report["steps"].size(), 3u);
  for (const nlohmann::json& step : report["steps"])
    EXPECT_EQ(step["result"], "passed") << step;
  EXPECT_EQ(report["steps"][1]["step"], Text(res::IDS_CONNECT_STEP_WRITE));
  EXPECT_EQ(report["steps"][1]["key"], "buffer-write");
  EXPECT_EQ(report["verdict"]["result"], "passed");
  EXPECT_EQ(report["verdict"]["text"], Text(res::IDS_CONNECT_PASSED));
  EXPECT_GT(report["data_rate"]["bytes"].get<uint64_t>(), 0u);
  const nlohmann::json& log = report["test_log"];
  EXPECT_THAT(log, Contains(veltr::kConnectionStartLine));
  EXPECT_THAT(log, Contains(veltr::kConnectionPassedLine));
  EXPECT_TRUE(report.contains("started") && report.contains("finished"));
  // The same log file the window writes, beside config.bin.
  std::ifstream file("templog.txt");
  std::string first;
  EXPECT_TRUE(std::getline(file, first));
  EXPECT_EQ(first, log[0]);
  EXPECT_TRUE(std::filesystem::exists("config.bin"));
}

// A connection test that fails on the way to the drive (a parity error)
// shows the bus's causes; one the drive's own hardware fails says so and
// shows none of them. Either way the report and the text give the drive's
// sense in words, with its bytes.
TEST_F(CommandLineTest, FailedConnectionTestExitsOneWithItsSenseAndTheRightAdvice) {
  struct Case {
    const char* sense;
    bool troubleshooting;
    int detail;
    const char* words;
  };
  const Case cases[] = {
      {"b/47/00", true, res::IDS_CONNECT_FAILED_DETAIL,
       "ABORTED COMMAND, ASC/ASCQ 47h/00h: SCSI parity error"},
      {"4/44/00", false, res::IDS_CONNECT_FAILED_HARDWARE,
       "HARDWARE ERROR, ASC/ASCQ 44h/00h: Internal target failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sense);
    const std::string machine = std::string(kMachine) +
                                "[fault buffer]\ndevice = 0:0:5:0\ncommand = write-buffer\n"
                                "after = 3\nsense = " +
                                c.sense + "\n";
    Machine(machine);
    const nlohmann::json report = RunJson({"test", "connection"}, veltr::kExitFailed);
    EXPECT_EQ(report["verdict"]["result"], "failed");
    EXPECT_EQ(report["verdict"]["detail"], Text(c.detail));
    EXPECT_EQ(report["steps"][1]["result"], "failed");
    EXPECT_THAT(report["test_log"], Contains(veltr::kConnectionBufferFailedLine));
    EXPECT_THAT(report["test_log"], Contains(std::string("Sense: ") + c.words));
    EXPECT_EQ(report.contains("troubleshooting"), c.troubleshooting);
    if (c.troubleshooting) {
      EXPECT_THAT(report["troubleshooting"]["causes"], Contains(Text(res::IDS_TROUBLE_CAUSE1)));
    }
    ASSERT_EQ(report["sense"].size(), 1u);
    EXPECT_EQ(report["sense"][0]["summary"], c.words);
    EXPECT_EQ(report["sense"][0]["format"], "fixed");
    EXPECT_THAT(report["sense"][0]["bytes"].get<std::string>(), ::testing::StartsWith("70 00 "));
    Machine(machine);
    const RunOutput text = Run({"--simulate", "test", "connection"});
    EXPECT_THAT(text.Out, HasSubstr(std::string("\nsense: ") + c.words + "\n"));
    EXPECT_EQ(text.Err.find(Text(res::IDS_TROUBLE_CAUSE2)) != std::string::npos, c.troubleshooting)
        << "the cable is blamed only where the drive does not say it is its own fault";
  }
}

// Presses Ctrl-C (SIGINT to the process) when the drive has taken |count|
// WRITE BUFFER commands.
class CtrlCAtWriteBuffer final : public qorscsi::ForwardingPortDriver {
 public:
  CtrlCAtWriteBuffer(std::unique_ptr<qorscsi::PortDriver> inner, int count)
      : ForwardingPortDriver(std::move(inner)), left_(count) {}
  int PassThrough(qorscsi::PortHandle handle, const qorscsi::PassThroughRequest& request,
                  qorscsi::PassThroughResult* result) override {
    const int status = ForwardingPortDriver::PassThrough(handle, request, result);
    if (request.CdbLength > 0 && request.Cdb[0] == 0x3B && --left_ == 0) std::raise(SIGINT);
    return status;
  }

 private:
  int left_;
};

TEST_F(CommandLineTest, CtrlCAsksOnceAndStopsTheTest) {
  struct Case {
    const char* name;
    bool terminal;
    std::string answer;
    int exitCode;
    const char* verdict;
  };
  const Case cases[] = {
      {"no terminal: stops without asking", false, "", veltr::kExitCancelled, "aborted"},
      {"terminal, yes", true, "y\n", veltr::kExitCancelled, "aborted"},
      {"terminal, no: goes on", true, "no\n", veltr::kExitPassed, "passed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine(kMachine, [](std::unique_ptr<qorscsi::PortDriver> inner) {
      return std::make_unique<CtrlCAtWriteBuffer>(std::move(inner), 5);
    });
    const RunOutput output = Run({"--simulate", "test", "connection"}, c.answer, c.terminal);
    EXPECT_EQ(output.ExitCode, c.exitCode) << output.Err;
    EXPECT_THAT(output.Err, HasSubstr(Text(res::IDS_TEST_CONFIRM_STOP)));
    std::ifstream file("templog.txt");
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (c.exitCode == veltr::kExitCancelled) {
      EXPECT_THAT(output.Out, HasSubstr(Text(res::IDS_TEST_ABORTED)));
      EXPECT_THAT(log, HasSubstr(veltr::kConnectionAbortedLine));
    } else {
      EXPECT_THAT(log, HasSubstr(veltr::kConnectionPassedLine));
    }
  }
}

// The tape tests of the window, run unattended: every cartridge change the
// test asks for is answered by --yes and done by the emulated operator.
TEST_F(CommandLineTest, TapeTestsRunUnattendedToTheWindowsVerdicts) {
  constexpr char kTapeMachine[] = R"([port 0]
[device 0:0:5:0]
kind = xr-dds
model = DDS1
operator-delay = 1
)";
  const std::string kCartridges =
      "[cartridge a]\ntype = blank\nmedia = DDS1\n"
      "[cartridge t]\nmedia = DDS1\ncontent = 2000 x 32768\n"
      "[cartridge cleaner]\ntype = cleaning\n";
  struct Case {
    const char* test;
    const char* drive;
    int verdict;
    const char* logLine;
  };
  const Case cases[] = {
      {"read-write", "loaded = a\n", res::IDS_RW_PASSED_FIRST_TAPE,
       "Read Write test passed - first tape"},
      {"read-write", "head = dirty\nloaded = a\nqueue = cleaner, again a\n",
       res::IDS_RW_PASSED_AFTER_CLEANING, "Read Write test passed - after cleaning"},
      {"read-check", "loaded = t\n", res::IDS_RCHECK_PASSED_FIRST, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.test) + " with " + c.drive);
    Machine(kTapeMachine + std::string(c.drive) + kCartridges);
    const nlohmann::json report =
        RunJson({"--yes", "--overwrite-tape", "test", c.test}, veltr::kExitPassed);
    EXPECT_EQ(report["test"]["name"], c.test);
    EXPECT_EQ(report["verdict"]["result"], "passed") << report["verdict"];
    EXPECT_EQ(report["verdict"]["text"], Text(c.verdict));
    if (c.logLine != nullptr) {
      EXPECT_THAT(report["test_log"], Contains(c.logLine));
    }
  }
}

// Unattended tape runs end with what happened, in the text and the report:
// no pass on a tape read half, no cleaning for a drive that stopped
// answering, a cleaning cartridge waited out, a question nobody answers.
TEST_F(CommandLineTest, UnattendedTapeRunsEndWithWhatHappened) {
  constexpr char kTapeMachine[] = R"([port 0]
[device 0:0:5:0]
kind = xr-dds
model = DDS1
operator-delay = 1
)";
  const std::string kCartridges =
      "[cartridge a]\ntype = blank\nmedia = DDS1\n"
      "[cartridge t]\nmedia = DDS1\ncontent = 2000 x 32768\n"
      "[cartridge bad]\nmedia = DDS1\ncontent = 2000 x 32768\nbad-block = 0\n"
      "[cartridge cleaner]\ntype = cleaning\n";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string drive;  // the drive's keys and faults
    int exitCode;
    const char* result;
    const char* cause;    // the verdict's cause; null: none
    int question;         // the text of the question nobody answered; 0: none
    const char* logLine;  // a line the test log holds; null: not looked at
    int minutes = 0;      // the most the run may take; 0: not looked at
  };
  const Case cases[] = {
      {"FirstBlockUnreadable",
       {"--yes", "test", "read-check"},
       "loaded = bad\nqueue = cleaner, again bad\n",
       veltr::kExitFailed,
       "failed",
       nullptr,
       0,
       "Read Check test failed - SCSI error"},
      {"ConnectionLostMidPass",
       {"--yes", "test", "read-check"},
       "loaded = t\nqueue = cleaner, again t\n"
       "[fault f]\ndevice = 0:0:5:0\ncommand = read\nafter = 100\nhost = connection-lost\n",
       veltr::kExitFailed,
       "failed",
       "the drive stopped answering; READ(6): no status from the drive: the connection to the "
       "drive was lost (request status 43h)",
       0,
       nullptr},
      {"CleaningCartridgeWaitedOut",
       {"--yes", "test", "read-check"},
       "loaded = cleaner\nqueue = t\n",
       veltr::kExitPassed,
       "passed",
       nullptr,
       0,
       "Read Check test - a cleaning cartridge was in the drive; the test waited until the "
       "drive ejected it"},
      {"NeedsCleaningNoCleaningCartridge",
       {"--yes", "test", "read-check"},
       "head = dirty\nloaded = t\n",
       veltr::kExitFailed,
       "failed",
       "needs cleaning, no cleaning cartridge",
       res::IDS_PROMPT_NO_CLEANING,
       "Read Check test failed - needs cleaning, no cleaning cartridge",
       4},  // a few of the cleaning wait's minutes, not ten of them
      {"NobodyToAnswer",
       {"test", "read-write"},
       "loaded = a\n",
       veltr::kExitCancelled,
       "needs an operator",
       "needs an operator",
       res::IDS_PROMPT_BEFORE_WRITE,
       "Read Write test stopped - needs an operator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine(kTapeMachine + c.drive + kCartridges);
    const uint64_t started = stack_->clock.TickCount();
    const nlohmann::json report = RunJson(c.arguments, c.exitCode);
    if (c.minutes != 0) {
      EXPECT_LE(stack_->clock.TickCount() - started, c.minutes * 60000ull);
    }
    EXPECT_EQ(report["result"], c.result);
    const nlohmann::json& verdict = report["verdict"];
    EXPECT_EQ(verdict["result"], c.result);
    EXPECT_EQ(verdict["cause"], c.cause != nullptr ? nlohmann::json(c.cause) : nlohmann::json());
    EXPECT_EQ(verdict["question"],
              c.question != 0 ? nlohmann::json(Text(c.question)) : nlohmann::json());
    if (c.logLine != nullptr) {
      EXPECT_THAT(report["test_log"], Contains(c.logLine));
    }
    // What the passes read is what the blocks held, and no more than the
    // run's commands moved.
    uint64_t passBytes = 0;
    for (const nlohmann::json& pass : report["passes"])
      passBytes += pass["bytes"].get<uint64_t>();
    EXPECT_LE(passBytes, report["data_rate"]["bytes"].get<uint64_t>());
    // The text says the same.
    Machine(kTapeMachine + c.drive + kCartridges);
    const RunOutput text = Run(c.arguments);
    EXPECT_EQ(text.ExitCode, c.exitCode);
    if (c.cause != nullptr) {
      EXPECT_THAT(text.Out, HasSubstr(std::string("cause: ") + c.cause));
    }
    if (c.question != 0) {
      EXPECT_THAT(text.Out, HasSubstr("the question nobody answered:\n" + Text(c.question)));
    }
  }
}

// The example scenarios of docs/scenarios.md end with the verdicts it shows.
TEST_F(CommandLineTest, TheExampleScenariosEndWithTheirDocumentedVerdicts) {
  struct Case {
    const char* file;
    int exitCode;
    int verdict;
    const char* cause;    // null: none
    const char* logLine;  // a line the test log holds
  };
  const Case cases[] = {
      {"bad-first-block.ini", veltr::kExitFailed, res::IDS_RCHECK_FAILED, nullptr,
       "Read Check test failed - SCSI error"},
      {"spent-cleaning-cartridge.ini", veltr::kExitPassed, res::IDS_RCHECK_PASSED_AFTER_CLEANING,
       nullptr,
       "Read Check test warning - the cleaning cartridge did not clean the drive (TEST UNIT "
       "READY: CHECK CONDITION: MEDIUM ERROR, ASC/ASCQ 30h/13h: Cleaning volume expired)"},
      {"lost-connection.ini", veltr::kExitFailed, res::IDS_RCHECK_FAILED,
       "the drive stopped answering; READ(6): no status from the drive: the connection to the "
       "drive was lost (request status 43h)",
       "Read Check test failed - read: the drive stopped answering; READ(6): no status from the "
       "drive: the connection to the drive was lost (request status 43h)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream file(std::string(VELTR_EXAMPLE_SCENARIOS) + "/" + c.file);
    const std::string scenario{std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()};
    ASSERT_FALSE(scenario.empty());
    Machine(scenario);
    const nlohmann::json report = RunJson({"--yes", "test", "read-check"}, c.exitCode);
    EXPECT_EQ(report["verdict"]["text"], Text(c.verdict));
    EXPECT_EQ(report["verdict"]["cause"],
              c.cause != nullptr ? nlohmann::json(c.cause) : nlohmann::json());
    EXPECT_THAT(report["test_log"], Contains(c.logLine));
  }
}

// The read/write test's table scrolls when a new tape is needed; the report
// keeps every step, the first tape's among them.
TEST_F(CommandLineTest, TheReportKeepsEveryStepInOrder) {
  Machine(R"([port 0]
[device 0:0:5:0]
kind = xr-dds
model = DDS1
operator-delay = 1
loaded = a
queue = cleaner, again a, b
[cartridge a]
type = blank
media = DDS1
bad-block = 100
[cartridge b]
type = blank
media = DDS1
[cartridge cleaner]
type = cleaning
)");
  const nlohmann::json report =
      RunJson({"--yes", "--overwrite-tape", "test", "read-write"}, veltr::kExitPassed);
  std::vector<std::string> steps;
  for (const nlohmann::json& step : report["steps"])
    steps.push_back(step["step"].get<std::string>() + ": " + step["result"].get<std::string>());
  const std::string read = Text(res::IDS_RW_STEP_READ);
  EXPECT_EQ(steps, (std::vector<std::string>{
                       Text(res::IDS_RW_STEP_FIRST_TAPE) + ": passed", read + ": failed",
                       Text(res::IDS_RW_STEP_CLEANING) + ": passed",
                       Text(res::IDS_STEP_AFTER_CLEANING) + ": passed", read + ": failed",
                       Text(res::IDS_RW_STEP_NEW_TAPE) + ": passed", read + ": passed"}));
  // Each step also has a key that stays when its words change.
  std::vector<std::string> keys;
  for (const nlohmann::json& step : report["steps"])
    keys.push_back(step["key"]);
  EXPECT_EQ(keys, (std::vector<std::string>{"first-tape-write", "read-back", "cleaning",
                                            "same-tape-after-cleaning", "read-back",
                                            "new-tape-write", "read-back"}));
}

// A support log saved after a test of the same drive keeps the test's lines;
// one of another drive starts its own log.
TEST_F(CommandLineTest, ASupportLogAfterATestKeepsItsLog) {
  Machine(std::string(kMachine) + kSecondDrive);
  const RunOutput tested = Run({"--drive", "0:5:0", "test", "connection"});
  EXPECT_EQ(tested.ExitCode, veltr::kExitPassed) << tested.Err;
  const auto textSection = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return bytes.substr(0, bytes.find("==================== END TEXT"));
  };
  const nlohmann::json same =
      RunJson({"--drive", "0:5:0", "support-log", "same.log"}, veltr::kExitPassed);
  EXPECT_THAT(textSection("same.log"), HasSubstr("Connection Test Passed"));
  EXPECT_THAT(same["test_log"], Contains("Connection Test Passed"));
  // The log goes on, the new choice marked with the capture's lines.
  EXPECT_EQ(std::count_if(same["test_log"].begin(), same["test_log"].end(),
                          [](const nlohmann::json& line) {
                            return line.get<std::string>().starts_with("veltr-cli Version");
                          }),
            2);

  const nlohmann::json other =
      RunJson({"--drive", "0:6:0", "support-log", "other.log"}, veltr::kExitPassed);
  EXPECT_THAT(textSection("other.log"), Not(HasSubstr("Connection Test Passed")));
}

TEST_F(CommandLineTest, DriveChoiceAndUsageErrorsEndWithTheirExitCodes) {
  struct Case {
    std::vector<std::string> arguments;
    bool secondDrive;
    int exitCode;
    const char* message;
  };
  const Case cases[] = {
      {{"--drive", "0:6:0", "identify"},
       false,
       veltr::kExitNoDrive,
       "no device answers at 0:6:0 (supported drives: 0:5:0)"},
      {{"--drive", "0:0:0", "identify"},
       false,
       veltr::kExitNoDrive,
       "the device at 0:0:0 is not a supported drive: it is not a tape drive"},
      {{"--drive", "0:5", "identify"}, false, veltr::kExitUsage, "ADAPTER:TARGET:LUN"},
      {{"--drive", "sg1", "identify"}, false, veltr::kExitUsage, "/dev/sgN"},
      // The emulator's devices have no names of the system's.
      {{"--drive", "1:0:5:0", "identify"},
       false,
       veltr::kExitNoDrive,
       "no device of this computer is 1:0:5:0"},
      {{"--drive", "/dev/null", "identify"},
       false,
       veltr::kExitNoDrive,
       "no device of this computer is /dev/null"},
      {{"--drive", "all", "--drive", "/dev/nst0", "identify"},
       true,
       veltr::kExitUsage,
       "give it alone"},
      {{"--drive", "0:5:256", "identify"}, false, veltr::kExitUsage, "each 0 to 255"},
      {{"identify"},
       true,
       veltr::kExitUsage,
       "choose one with --drive, or --drive all (supported drives: 0:5:0, 0:6:0)"},
      {{"--drive", "all", "--drive", "0:5:0", "identify"},
       true,
       veltr::kExitUsage,
       "give it alone"},
      {{"--drive", "0:5:0", "--drive", "0:6:0", "support-log", "log.bin"},
       true,
       veltr::kExitUsage,
       "support-log saves the logs of one drive"},
      {{"--drive", "all", "test", "connection"}, true, veltr::kExitUsage, "add --yes"},
      {{"test", "speed"}, false, veltr::kExitUsage, "speed"},
      {{"frobnicate"}, false, veltr::kExitUsage, "frobnicate"},
      {{}, false, veltr::kExitUsage, "a command is needed"},
      {{"test"}, false, veltr::kExitUsage, "test needs the name of a test: connection, read-write"},
      {{"firmware"}, false, veltr::kExitUsage, "LIST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    Machine(std::string(kMachine) + (c.secondDrive ? kSecondDrive : ""));
    std::vector<std::string> arguments = {"--simulate"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RunOutput output = Run(arguments);
    EXPECT_EQ(output.ExitCode, c.exitCode);
    EXPECT_THAT(output.Err, HasSubstr(c.message));
    EXPECT_FALSE(std::filesystem::exists("config.bin"));  // no drive was captured
  }
}

TEST_F(CommandLineTest, DriveOptionChoosesAmongSeveralDrivesAnywhereOnTheLine) {
  Machine(std::string(kMachine) + kSecondDrive);
  const nlohmann::json report = RunJson({"identify", "--drive", "0:6:0"}, veltr::kExitPassed);
  EXPECT_EQ(report["drive"]["address"]["target"], 6);
  EXPECT_EQ(report["identity"]["serial_number"], "xxxHK76543");
}

// A scan that finds devices but no supported drive did its work (exit code
// 0) and says so; a command that needs a drive exits 3 with the list.
TEST_F(CommandLineTest, NoSupportedDriveScansWellAndExitsThreeWithTheTroubleshootingList) {
  Machine("[port 0]\n[device 0:0:0:0]\nkind = disk\n");
  const RunOutput scan = Run({"--simulate", "scan"});
  EXPECT_EQ(scan.ExitCode, veltr::kExitPassed);
  EXPECT_THAT(scan.Out, HasSubstr("DISKCO"));
  EXPECT_THAT(scan.Err, HasSubstr(Text(res::IDS_NO_SUPPORTED_DRIVE)));
  const nlohmann::json report = RunJson({"scan"}, veltr::kExitPassed);
  EXPECT_EQ(report["result"], "done");
  EXPECT_EQ(report["supported_drives"], 0);
  EXPECT_THAT(report["messages"], Contains(Text(res::IDS_NO_SUPPORTED_DRIVE)));

  const RunOutput test = Run({"--simulate", "test", "connection"});
  EXPECT_EQ(test.ExitCode, veltr::kExitNoDrive);
  EXPECT_THAT(test.Err, HasSubstr(Text(res::IDS_TROUBLE_REMEDY1)));
}

TEST_F(CommandLineTest, SupportLogWritesTheFileOrSaysWhyNot) {
  Machine(kMachine);
  const nlohmann::json report = RunJson({"support-log", "drive.log"}, veltr::kExitPassed);
  EXPECT_EQ(report["support_log"]["bytes"].get<uint64_t>(),
            std::filesystem::file_size("drive.log"));
  EXPECT_GT(report["support_log"]["bytes"].get<uint64_t>(), 0u);

  // A drive that answers none of the reads of its logs: the file is written
  // whole, and the run says the drive gave nothing.
  Machine(std::string(kMachine) +
          "[fault buffers]\ndevice = 0:0:5:0\ncommand = read-buffer\nafter = 2\ntimes = always\n"
          "sense = 4/44/00\n"
          "[fault pages]\ndevice = 0:0:5:0\ncommand = log-sense\ntimes = always\n"
          "sense = 4/44/00\n");
  const nlohmann::json nothing =
      RunJson({"support-log", "--extended", "nothing.log"}, veltr::kExitFailed);
  EXPECT_EQ(nothing["result"], "failed");
  EXPECT_EQ(nothing["support_log"]["bytes"].get<uint64_t>(),
            std::filesystem::file_size("nothing.log"));
  EXPECT_EQ(nothing["support_log"]["message"],
            veltr::FillTextFields(Text(res::IDS_TAPELOG_DRIVE_GAVE_NOTHING), {"nothing.log"}));
  const RunOutput told = Run({"support-log", "nothing.log"});
  EXPECT_EQ(told.ExitCode, veltr::kExitFailed);
  EXPECT_THAT(told.Err, HasSubstr("the drive answered none of the reads"));

  const RunOutput refused = Run({"--simulate", "support-log", "no/such/folder/drive.log"});
  EXPECT_EQ(refused.ExitCode, veltr::kExitUsage);
  EXPECT_THAT(refused.Err, HasSubstr("no/such/folder/drive.log"));
}

// The built-in machine's DDS-4 drive, restarting at once after a download.
constexpr char kFirmwareMachine[] = R"([port 0]
[device 0:0:5:0]
kind = xr-dds
model = DDS4
restart-time = 0
)";

TEST_F(CommandLineTest, FirmwareDownloadsWithYesAndIsCancelledWithoutAnAnswer) {
  Machine(kFirmwareMachine);
  const nlohmann::json refused =
      RunJson({"firmware", VELTR_SAMPLE_FIRMWARE}, veltr::kExitCancelled);
  EXPECT_EQ(refused["firmware"]["pieces_sent"], 0);
  EXPECT_EQ(refused["drive"]["revision"], "1.10");

  const nlohmann::json report =
      RunJson({"--yes", "--download", "firmware", VELTR_SAMPLE_FIRMWARE}, veltr::kExitPassed);
  EXPECT_EQ(report["result"], "passed");
  EXPECT_EQ(report["firmware"]["pieces_sent"], 3);
  EXPECT_FALSE(report["firmware"]["status"].empty());
  // The drive runs the new firmware.
  const nlohmann::json scan = RunJson({"scan"}, veltr::kExitPassed);
  EXPECT_EQ(scan["devices"][0]["revision"], "1.20");
}

// --yes answers a run's questions, but never the two that destroy
// something: overwriting the tape and sending firmware each need their own
// word, and without it the run ends as cancelled before anything is
// overwritten or sent, saying which word; a terminal is still asked.
TEST_F(CommandLineTest, YesAloneNeverOverwritesATapeOrDownloadsFirmware) {
  struct Case {
    const char* name;
    std::string machine;
    std::vector<std::string> arguments;
    const char* word;
  };
  const Case cases[] = {
      {"read-write",
       "[port 0]\n[device 0:0:5:0]\nkind = xr-dds\nloaded = t\n"
       "[cartridge t]\ncontent = 4 x 32768\n",
       {"--yes", "test", "read-write"},
       "--overwrite-tape"},
      {"firmware", kFirmwareMachine, {"--yes", "firmware", VELTR_SAMPLE_FIRMWARE}, "--download"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine(c.machine);
    const nlohmann::json report = RunJson(c.arguments, veltr::kExitCancelled);
    EXPECT_THAT(report["messages"].dump(), HasSubstr(c.word));
    if (report.contains("firmware")) {
      EXPECT_EQ(report["firmware"]["pieces_sent"], 0);
    }
    if (report.contains("passes")) {
      EXPECT_TRUE(report["passes"].empty()) << report["passes"];
    }
    if (std::string(c.name) == "read-write") {
      ASSERT_NE(XrDrive(5).Medium(), nullptr);
      EXPECT_EQ(XrDrive(5).Medium()->RecordedObjects(), 4u) << "the tape is as it was";
    } else {
      EXPECT_EQ(RunJson({"scan"}, veltr::kExitPassed)["devices"][0]["revision"], "1.10");
    }
    // On a terminal the question is asked; "cancel" keeps everything as it is.
    std::vector<std::string> asked(c.arguments.begin() + 1, c.arguments.end());
    asked.insert(asked.begin(), "--simulate");
    const RunOutput terminal = Run(asked, "cancel\ncancel\ncancel\n", true, true);
    EXPECT_THAT(terminal.Err, HasSubstr("[ok/cancel]"));
    EXPECT_EQ(terminal.ExitCode, veltr::kExitCancelled) << terminal.Err;
  }
  // Side by side nobody can be asked: the word is needed from the start.
  Machine(std::string(kMachine) + kSecondDrive);
  EXPECT_EQ(Run({"--drive", "all", "--yes", "firmware", VELTR_SAMPLE_FIRMWARE}).ExitCode,
            veltr::kExitUsage);
  EXPECT_EQ(Run({"--drive", "all", "--yes", "test", "read-write"}).ExitCode, veltr::kExitUsage);
}

TEST_F(CommandLineTest, FirmwareFilesThatCannotBeReadStopBeforeAnyPiece) {
  Machine(kFirmwareMachine);
  // A list naming an image that is not there fails the download; a list that
  // is not there is the user's input error.
  std::ofstream("broken.xr") << "no-such-image.bin\n";
  const nlohmann::json missingImage =
      RunJson({"--yes", "--download", "firmware", "broken.xr"}, veltr::kExitFailed);
  EXPECT_EQ(missingImage["firmware"]["pieces_sent"], 0);
  const nlohmann::json missingList =
      RunJson({"--yes", "--download", "firmware", "no-such-list.xr"}, veltr::kExitUsage);
  EXPECT_EQ(missingList["firmware"]["pieces_sent"], 0);
  EXPECT_EQ(missingList["result"], "error");
}

TEST_F(CommandLineTest, HelpAndVersionExitZero) {
  Machine(kMachine);
  const RunOutput help = Run({"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_THAT(help.Out, HasSubstr("support-log"));
  EXPECT_THAT(help.Out, HasSubstr("4 cancelled or aborted"));
  const RunOutput version = Run({"--version"});
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_THAT(version.Out, HasSubstr("veltr-cli 9.8"));
}

}  // namespace
}  // namespace veltr_test
