// The selection handler and the capture of the chosen drive on the emulated
// XR drives: the message text, every capture step, the counter rules, the
// test log and config.bin, and the drive the system holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/scsi/drive_hold.h"
#include "tests/app/drives/discovery_rig.h"
#include "tests/support/emulated_stack.h"
#include "tests/support/full_folder.h"
#include "tests/support/held_by_another_program.h"
#include "tests/support/unprivileged_filter.h"

namespace {

using veltr::CaptureResult;
using veltr::DriveAddress;
using veltr::DriveRecord;
using veltr::EntryFlags;
using namespace veltr_test;

std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The counters of a record in the order 1 to 15.
std::vector<int32_t> Counters(const DriveRecord& r) {
  std::vector<int32_t> values;
  for (const veltr::UsageCounterSource& source : veltr::kUsageCounters)
    values.push_back(veltr::UsageCounter(r, source.RecordOffset));
  return values;
}

constexpr DriveAddress kDrive{0, 5, 0};
constexpr char kCounters[] =
    "counters = 312480, 1204, 98310, 2140, 37, 12, 140, 610, 1480, 73, "
    "2315, 9, 51200, 4, 5\n";
// Counters 1 and 3 in hours (312480 / 60, 98310 / 60), the rest as they are.
const std::vector<int32_t> kStoredCounters = {5208, 1204, 1638, 2140, 37,    12, 140, 610,
                                              1480, 73,   2315, 9,    51200, 4,  5};

class CaptureTest : public ::testing::Test {
 protected:
  // An adapter with a disk at target 0 and an XR drive with |keys| at
  // target 5; |sections| follow.
  void Build(const std::string& keys, const std::string& sections = "",
             const DriverWrapper& wrap = {}) {
    rig_.reset();
    tap_.reset();
    stack_.reset();
    stack_ = std::make_unique<EmulatedStack>(
        "[port 0]\ndriver = aic7xxx\n[device 0:0:0:0]\nkind = disk\n"
        "[device 0:0:5:0]\nkind = xr-dds\n" +
            keys + "\n" + sections,
        sim::MakeDevice, wrap);
    tap_ = std::make_unique<RequestTap>(stack_->transport, stack_->Library());
    rig_ = std::make_unique<DiscoveryRig>(stack_->transport, stack_->clock, stack_->prompts);
    rig_->UseShippedProfiles();
  }
  // Scans, selects the drive (the selection handler runs) and captures it.
  CaptureResult ScanSelectCapture() {
    rig_->scan.ScanBuses();
    EXPECT_TRUE(rig_->Select(kDrive, EntryFlags::kSupportedDrive));
    veltr::ShowSelectedEntry(rig_->services, rig_->page);
    tap_->commands.clear();
    rig_->display.calls.clear();
    return rig_->capture.CaptureDrive();
  }

  InTemporaryFolder folder_;
  std::unique_ptr<EmulatedStack> stack_;
  std::unique_ptr<RequestTap> tap_;
  std::unique_ptr<DiscoveryRig> rig_;
};

TEST_F(CaptureTest, SelectingEntriesShowsWhatIsKnownOfThem) {
  Build("model = DDS4\nvendor = XR");
  rig_->scan.ScanBuses();
  ASSERT_TRUE(rig_->Select(kDrive, EntryFlags::kSupportedDrive));
  rig_->drive = DriveRecord{};  // the selection looks the profile up again
  veltr::ShowSelectedEntry(rig_->services, rig_->page);
  EXPECT_EQ(rig_->page.MessageText,
            "Drive:\tXR DDS-4 Tape Drive\t\tAddress:\tPort 0 Target 5 LUN 0\n\t\tDDS4-DRIVE      ");
  EXPECT_TRUE(rig_->display.chooseShown);
  EXPECT_EQ(rig_->drive.DdsGenerationCode, 4);
  EXPECT_EQ(rig_->drive.TestDataMB, 384);
  // The matching profile replaced the whole record, the code just read too.
  EXPECT_EQ(veltr::FieldText(rig_->drive.ProductCode), "");
  EXPECT_EQ(rig_->display.calls.back(), "refresh");

  struct Case {
    const char* name;
    size_t entry;  // index in the tree
  };
  // The disk says why it is no supported drive.
  const Case others[] = {{"root", 0}, {"adapter", 1}, {"disk", 2}};
  for (const Case& c : others) {
    SCOPED_TRACE(c.name);
    rig_->page.Tree.SelectEntry(c.entry);
    veltr::ShowSelectedEntry(rig_->services, rig_->page);
    EXPECT_EQ(rig_->page.MessageText, c.entry == 2 ? "<153>\n\n<5001>" : "<153>");
    EXPECT_FALSE(rig_->display.chooseShown);
  }
}

TEST_F(CaptureTest, CapturesTheDriveLogsAndDumpsItsRecord) {
  Build(std::string("model = DDS4\ndiagnostic-byte = 0x81\n") + kCounters);
  ASSERT_EQ(ScanSelectCapture(), CaptureResult::kCaptured);
  const DriveRecord& r = rig_->drive;
  EXPECT_EQ(r.DriveValid, 1);
  EXPECT_EQ(r.DrivePort, 0);
  EXPECT_EQ(r.DriveTarget, 5);
  EXPECT_EQ(r.DriveLun, 0);
  EXPECT_EQ(veltr::FieldText(r.DriveVendor), "XR      ");
  EXPECT_EQ(veltr::FieldText(r.DriveProduct), "DDS4-DRIVE      ");
  EXPECT_EQ(veltr::FieldText(r.DriveRevision), "1.10");
  EXPECT_EQ(veltr::FieldText(r.ProductCode), "0x00040001");
  EXPECT_EQ(veltr::FieldText(r.SerialNumber), "xxx4102233");
  EXPECT_EQ(veltr::FieldText(r.ServoRevision), "S4.20");
  EXPECT_EQ(r.DiagnosticByte, 0x81);
  EXPECT_EQ(r.GenerationIndex, 5);
  EXPECT_EQ(Counters(r), kStoredCounters);
  // Counters by buffer 3: one READ BUFFER, no memory reads.
  EXPECT_EQ(tap_->Count({0x3C, 0x02, 0x03}), 1u);
  EXPECT_EQ(tap_->Count({0x1D, 0x01, 0x00, 0x00, 0x08}), 1u);  // the 4Bh page only

  EXPECT_EQ(Contents("templog.txt"),
            "VELTR Version 1.0 Starting Test 03-Feb-2026 04:05:06\n"
            "Inquiry data: XR       DDS4-DRIVE       1.10 0x00040001\n"
            "\n");
  EXPECT_EQ(rig_->log.LogPath(), "./templog.txt");
  const std::string dump = Contents("config.bin");
  ASSERT_EQ(dump.size(), sizeof(DriveRecord));
  EXPECT_EQ(std::memcmp(dump.data(), &r, sizeof(DriveRecord)), 0);
  EXPECT_EQ(rig_->driveSelected, 1);
  EXPECT_EQ(rig_->display.posted, std::vector<int>{32779});
  EXPECT_EQ(rig_->pump.pumps, 1);
  EXPECT_EQ(rig_->display.calls, (std::vector<std::string>{"wait", "unwait", "post"}));
}

// The same drive chosen again (the same serial number) keeps its test log,
// so that a support log saved afterwards holds the day's tests; the log
// marks the new choice. Another drive starts a log of its own.
TEST_F(CaptureTest, TheSameDriveChosenAgainKeepsItsTestLog) {
  Build(std::string("model = DDS4\n") + kCounters,
        "[device 0:0:6:0]\nkind = xr-dds\nmodel = DDS4\nserial = 4100006\n");
  ASSERT_EQ(ScanSelectCapture(), CaptureResult::kCaptured);
  rig_->log.AppendLogLine("Connection Test Passed");
  ASSERT_EQ(ScanSelectCapture(), CaptureResult::kCaptured);
  const std::string start =
      "VELTR Version 1.0 Starting Test 03-Feb-2026 04:05:06\n"
      "Inquiry data: XR       DDS4-DRIVE       1.10 0x00040001\n"
      "\n";
  EXPECT_EQ(Contents("templog.txt"), start + "Connection Test Passed\n" + start);

  // Another drive (another serial number) starts afresh.
  rig_->scan.ScanBuses();
  ASSERT_TRUE(rig_->Select({0, 6, 0}, EntryFlags::kSupportedDrive));
  veltr::ShowSelectedEntry(rig_->services, rig_->page);
  ASSERT_EQ(rig_->capture.CaptureDrive(), CaptureResult::kCaptured);
  EXPECT_NE(veltr::FieldText(rig_->drive.SerialNumber), "xxx4102233");
  EXPECT_EQ(Contents("templog.txt"), start);
}

// A capture writes the test log and config.bin into the output folder it is
// given (the user's data folder of a program started from the home folder).
TEST_F(CaptureTest, WritesItsFilesIntoTheOutputFolder) {
  Build(std::string("model = DDS4\n") + kCounters);
  std::filesystem::create_directory("data");
  rig_->services.OutputFolder = "data/";
  ASSERT_EQ(ScanSelectCapture(), CaptureResult::kCaptured);
  EXPECT_EQ(rig_->log.LogPath(), "data/templog.txt");
  EXPECT_EQ(Contents("data/templog.txt").rfind("VELTR Version 1.0 Starting Test", 0), 0u);
  EXPECT_EQ(Contents("data/config.bin").size(), sizeof(DriveRecord));
  EXPECT_FALSE(std::filesystem::exists("templog.txt"));
  EXPECT_FALSE(std::filesystem::exists("config.bin"));
}

// With the disk full, the capture still completes, and tells the user that
// neither file could be written whole: at once, and for the test log once
// however many lines a test appends later.
TEST_F(CaptureTest, FilesThatCannotBeWrittenWholeAreTold) {
  FullFolder full(folder_.Folder() / "full");
  if (!full.Error().empty()) GTEST_FAIL() << full.Error();
  Build(std::string("model = DDS4\n") + kCounters);
  rig_->services.OutputFolder = full.Path().string() + "/";
  rig_->strings.texts[veltr::res::IDS_TEST_LOG_NOT_WRITTEN] = "log %s: %s";
  rig_->strings.texts[veltr::res::IDS_CONFIG_NOT_WRITTEN] = "record %s: %s";
  rig_->log.OnFileFailure = veltr::TellFileFailures(stack_->prompts, rig_->strings);
  stack_->prompts.shown.clear();
  ASSERT_EQ(ScanSelectCapture(), CaptureResult::kCaptured);
  rig_->log.AppendLogLine("Starting Connection test");
  rig_->log.AppendLogLine("Connection Test Passed");

  const std::string folder = full.Path().string() + "/";
  ASSERT_EQ(stack_->prompts.shown.size(), 2u);
  EXPECT_EQ(stack_->prompts.shown[0].text,
            "log " + folder + "templog.txt: No space left on device");
  EXPECT_EQ(stack_->prompts.shown[1].text,
            "record " + folder + "config.bin: No space left on device");
  EXPECT_FALSE(rig_->log.Complete());
  ASSERT_EQ(rig_->log.FileFailures().size(), 2u);
  EXPECT_EQ(rig_->log.FileFailures()[1].Path, folder + "config.bin");
}

// A capture in a folder others can write has been sent to the user's data
// folder; it says so once, and writes there as the user's own.
TEST_F(CaptureTest, ThePassedOverFolderIsToldOnce) {
  Build(std::string("model = DDS4\n") + kCounters);
  const std::string data = (folder_.Folder() / "data" / "veltr").string() + "/";
  rig_->services.OutputFolder = data;
  rig_->services.PassedOverFolder = "/tmp";
  rig_->strings.texts[veltr::res::IDS_OUTPUT_FOLDER_SHARED] = "%s passed over for %s";
  stack_->prompts.shown.clear();
  ASSERT_EQ(ScanSelectCapture(), CaptureResult::kCaptured);
  ASSERT_EQ(ScanSelectCapture(), CaptureResult::kCaptured);
  ASSERT_EQ(stack_->prompts.shown.size(), 1u);
  EXPECT_EQ(stack_->prompts.shown[0].text, "/tmp passed over for " + data);
  EXPECT_EQ(std::filesystem::file_size(data + "config.bin"), sizeof(DriveRecord));
  EXPECT_EQ(std::filesystem::status(data).permissions(), std::filesystem::perms::owner_all);
}

// Every command of a capture, in order, reaches the drive chosen: the first
// self test too, whatever address the profile record carried.
TEST_F(CaptureTest, EveryCommandGoesToTheChosenDriveInOrder) {
  Build("model = DDS1\n");
  ASSERT_EQ(ScanSelectCapture(), CaptureResult::kCaptured);
  std::vector<uint8_t> opcodes;
  for (const TappedCommand& c : tap_->commands) {
    EXPECT_EQ(c.Target, 5) << "opcode " << int{c.Cdb[0]};
    opcodes.push_back(c.Cdb[0]);
  }
  // INQUIRY; TEST UNIT READY, self test, TEST UNIT READY; INQUIRY C0h; READ
  // BUFFER (serial number); diagnostic page 4Bh; INQUIRY C1h; 24 memory
  // reads of the counters; the second self test.
  std::vector<uint8_t> expected = {0x12, 0x00, 0x1D, 0x00, 0x12, 0x3C, 0x1D, 0x1C, 0x12};
  for (int read = 0; read < 24; ++read)
    expected.insert(expected.end(), {0x1D, 0x1C});
  expected.insert(expected.end(), {0x00, 0x1D, 0x00});
  EXPECT_EQ(opcodes, expected);
}

// A drive another program's run keeps from this process (Linux beside its
// exclusive hold, only INQUIRY answers) is not captured: the selection and
// a message say who holds it, nothing of the drive is taken, and only the
// reads that told so were sent. Once the program lets go, it is captured.
TEST_F(CaptureTest, ADriveAnotherProgramKeepsFromThisProcessIsNotCapturedAndItsHolderIsNamed) {
  HeldByAnotherProgram* other = nullptr;
  Build("model = DDS1\n", "", [&other](std::unique_ptr<qorscsi::PortDriver> inner) {
    auto held = std::make_unique<HeldByAnotherProgram>(std::move(inner), 5, "process 42 (veltr)");
    other = held.get();
    return held;
  });
  const std::string told = veltr::DriveHeldText(0, 5, 0, "process 42 (veltr)");
  ASSERT_EQ(ScanSelectCapture(), CaptureResult::kHeld);
  const std::string& message = rig_->page.MessageText;
  EXPECT_EQ(message.substr(message.size() - told.size() - 2), "\n\n" + told) << message;
  EXPECT_EQ(rig_->capture.HeldBy(), "process 42 (veltr)");
  ASSERT_EQ(stack_->prompts.shown.size(), 1u);
  EXPECT_EQ(stack_->prompts.shown[0].text, told);
  EXPECT_EQ(rig_->drive.DriveValid, 0);
  EXPECT_EQ(rig_->driveSelected, 0);
  EXPECT_TRUE(rig_->display.posted.empty());
  EXPECT_EQ(rig_->display.waitCursors, 0);
  std::vector<uint8_t> opcodes;
  for (const TappedCommand& c : tap_->commands)
    opcodes.push_back(c.Cdb[0]);
  EXPECT_EQ(opcodes, (std::vector<uint8_t>{0x12, 0x12})) << "INQUIRY and page C0h";

  other->held = false;
  veltr::ShowSelectedEntry(rig_->services, rig_->page);
  EXPECT_EQ(rig_->page.MessageText.find("in use"), std::string::npos);
  EXPECT_EQ(rig_->capture.CaptureDrive(), CaptureResult::kCaptured);
  EXPECT_EQ(veltr::FieldText(rig_->drive.SerialNumber), "xxx1041857");
}

TEST_F(CaptureTest, CountersFromDriveMemoryOnTheOlderModels) {
  Build(std::string("model = DDS1\n") + kCounters);
  ASSERT_EQ(ScanSelectCapture(), CaptureResult::kCaptured);
  std::vector<int32_t> expected = kStoredCounters;
  expected[14] = -1;  // counter 15 has no address in memory
  EXPECT_EQ(Counters(rig_->drive), expected);
  EXPECT_EQ(tap_->Count({0x3C, 0x02, 0x03}), 0u);
  // 14 counters, 9 + 1 of them of three bytes: 24 memory reads.
  // and the diagnostic byte's page
  EXPECT_EQ(tap_->Count({0x1D, 0x01, 0x00, 0x00, 0x08}), 24u + 1u);
  EXPECT_EQ(rig_->drive.GenerationIndex, 2);
  EXPECT_EQ(veltr::FieldText(rig_->drive.SerialNumber), "xxx1041857");
}

TEST_F(CaptureTest, TheDds3XKeepsItsTenCharacterSerialNumber) {
  Build("model = DDS3X\n");
  ASSERT_EQ(ScanSelectCapture(), CaptureResult::kCaptured);
  EXPECT_EQ(veltr::FieldText(rig_->drive.ProductCode), "0x00030007");
  EXPECT_EQ(veltr::FieldText(rig_->drive.SerialNumber), "SG83100457");
  EXPECT_EQ(rig_->drive.GenerationIndex, 4);
}

// Counters that cannot be trusted read -1, from either source.
TEST_F(CaptureTest, UntrustedCountersReadMinusOne) {
  struct Case {
    const char* name;
    std::string counters;
    bool trusted;
  };
  const Case cases[] = {
      {"no usage log", "counters = 16777215, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14", false},
      {"more motion hours than power-on hours",
       "counters = 600, 1, 660, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14", false},
      {"as many motion hours as power-on hours",
       "counters = 600, 1, 659, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14", true},
  };
  for (const char* model : {"DDS2", "DDS3"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(model) + ": " + c.name);
      Build(std::string("model = ") + model + "\n" + c.counters);
      ASSERT_EQ(ScanSelectCapture(), CaptureResult::kCaptured);
      const std::vector<int32_t> counters = Counters(rig_->drive);
      if (c.trusted) {
        EXPECT_EQ(counters[0], 10);
        EXPECT_EQ(counters[2], 10);
        EXPECT_EQ(counters[1], 1);
      } else {
        EXPECT_EQ(counters, std::vector<int32_t>(15, -1));
      }
    }
  }
}

// Profiles made for the test: the shipped DDS-4 row with changes.
DriveRecord Dds4ProfileWith(void (*change)(DriveRecord&)) {
  veltr::DriveProfiles shipped{std::string(VELTR_PROFILE_FILE)};
  (void)shipped.LoadProfiles();
  DriveRecord r{};
  EXPECT_TRUE(shipped.FindDriveProfile("XR      ", "DDS4-DRIVE      ", "0x00040001", r));
  change(r);
  return r;
}

TEST_F(CaptureTest, WithoutCounterFlagsNoCounterIsRead) {
  Build(std::string("model = DDS4\n") + kCounters);
  rig_->page.Profiles = veltr::DriveProfiles(std::vector<DriveRecord>{
      Dds4ProfileWith([](DriveRecord& r) { r.CountersByBuffer = r.CountersByDiagnostic = 0; })});
  ASSERT_EQ(ScanSelectCapture(), CaptureResult::kCaptured);
  EXPECT_EQ(Counters(rig_->drive), std::vector<int32_t>(15, -1));
  EXPECT_EQ(tap_->Count({0x3C, 0x02, 0x03}), 0u);
  // No memory read: the diagnostic byte's page is the only vendor page sent.
  EXPECT_EQ(tap_->Count({0x1D, 0x01, 0x00, 0x00, 0x08}), 1u);
}

TEST_F(CaptureTest, WithoutSerialFlagTheSerialNumberIsNotRead) {
  Build("model = DDS4\n");
  rig_->page.Profiles = veltr::DriveProfiles(
      std::vector<DriveRecord>{Dds4ProfileWith([](DriveRecord& r) { r.HasSerialNumber = 0; })});
  ASSERT_EQ(ScanSelectCapture(), CaptureResult::kCaptured);
  EXPECT_EQ(veltr::FieldText(rig_->drive.SerialNumber), "N/A");
  EXPECT_EQ(tap_->Count({0x3C, 0x01, 0x01}), 0u);
}

// A drive whose servo page and diagnostic page cannot be read: "No Servo"
// fills the servo field and the serial number stays whole; the byte is 0.
TEST_F(CaptureTest, FailedReadsLeaveSubstitutes) {
  Build("model = DDS3X\n", R"(
[fault servo]
device = 0:0:5:0
command = inquiry
after = 2
times = 1
sense = 5/24/00
[fault panel]
device = 0:0:5:0
command = receive-diagnostic-results
times = 1
sense = 5/24/00
)");
  // No scan: the INQUIRYs counted by the fault are the capture's own.
  rig_->page.Tree.AddAdapterEntry({0, 7, 0}, "port 0", true);
  rig_->page.Tree.SelectEntry(rig_->page.Tree.AddDeviceEntry(kDrive, "drive", 1, true));
  ASSERT_TRUE(rig_->page.Profiles.FindDriveProfile("XR      ", "DDS3X-DRIVE     ", "0x00030007",
                                                   rig_->drive));
  ASSERT_EQ(rig_->capture.CaptureDrive(), CaptureResult::kCaptured);
  EXPECT_EQ(std::string(rig_->drive.ServoRevision, 8), "No Servo");
  EXPECT_EQ(veltr::FieldText(rig_->drive.SerialNumber), "SG83100457");
  EXPECT_EQ(rig_->drive.DiagnosticByte, 0);
}

// Two captures in a row of the same drive: the second's lines follow the
// first's log.
TEST_F(CaptureTest, TwoCapturesInARowOfTheSameDriveKeepOneLog) {
  Build("model = DDS4\n");
  ASSERT_EQ(ScanSelectCapture(), CaptureResult::kCaptured);
  rig_->log.AppendLogLine("Connection test passed");
  rig_->services.ProgramVersion = [] { return std::string("2.0"); };
  ASSERT_EQ(rig_->capture.CaptureDrive(), CaptureResult::kCaptured);
  rig_->log.AppendLogLine("after the second");
  EXPECT_EQ(Contents("templog.txt"),
            "VELTR Version 1.0 Starting Test 03-Feb-2026 04:05:06\n"
            "Inquiry data: XR       DDS4-DRIVE       1.10 0x00040001\n"
            "\n"
            "Connection test passed\n"
            "VELTR Version 2.0 Starting Test 03-Feb-2026 04:05:06\n"
            "Inquiry data: XR       DDS4-DRIVE       1.10 0x00040001\n"
            "\n"
            "after the second\n");
  EXPECT_EQ(rig_->display.posted, (std::vector<int>{32779, 32779}));
}

// A drive the system holds (status 32): only the message; nothing captured,
// logged or written.
TEST_F(CaptureTest, DriveHeldByTheSystemShowsOnlyTheMessage) {
  Build("model = DDS4\nclaimed = yes\n");
  rig_->scan.ScanBuses();
  ASSERT_TRUE(rig_->Select(kDrive, EntryFlags::kSupportedDrive));
  veltr::ShowSelectedEntry(rig_->services, rig_->page);
  const DriveRecord before = rig_->drive;
  EXPECT_EQ(rig_->capture.CaptureDrive(), CaptureResult::kUnreachable);
  ASSERT_EQ(stack_->prompts.shown.size(), 1u);
  EXPECT_EQ(stack_->prompts.shown[0].text, "<536>");
  EXPECT_EQ(stack_->prompts.shown[0].caption, "<57344>");
  EXPECT_EQ(stack_->prompts.shown[0].style, veltr::MB_OK);
  EXPECT_EQ(std::memcmp(&before, &rig_->drive, sizeof(DriveRecord)), 0);
  EXPECT_FALSE(std::filesystem::exists("config.bin"));
  EXPECT_FALSE(std::filesystem::exists("templog.txt"));
  EXPECT_EQ(rig_->driveSelected, 0);
  EXPECT_TRUE(rig_->display.posted.empty());
  EXPECT_EQ(rig_->display.waitCursors, 0);
}

// A user without CAP_SYS_RAWIO on the Linux ports: the kernel refuses the
// self test and the counter reads; the capture still completes, and the user
// is told once what would let them through.
TEST_F(CaptureTest, RefusedCommandsOfAnUnprivilegedUserBringTheAdviceOnce) {
  struct Case {
    const char* name;
    bool hasRawIo, onLinuxPorts;
    size_t boxes;
  };
  const Case cases[] = {{"a user without the capability", false, true, 1},
                        {"a process with the capability", true, true, 0},
                        {"ports that are not Linux's", false, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnprivilegedFilter* filter = nullptr;
    Build(std::string("model = DDS1\n") + kCounters, "", [&](auto inner) {
      auto wrapped = std::make_unique<UnprivilegedFilter>(std::move(inner));
      filter = wrapped.get();
      return wrapped;
    });
    rig_->hasRawIo = c.hasRawIo;
    rig_->onLinuxPorts = c.onLinuxPorts;
    rig_->strings.texts[veltr::res::IDS_COMMAND_REFUSED] = "{command}: run {program} as root";
    ASSERT_EQ(ScanSelectCapture(), CaptureResult::kCaptured);
    EXPECT_GT(filter->refused, 0);
    EXPECT_EQ(Counters(rig_->drive), std::vector<int32_t>(15, -1));
    ASSERT_EQ(stack_->prompts.shown.size(), c.boxes);
    if (c.boxes > 0) {
      EXPECT_EQ(stack_->prompts.shown[0].text,
                "SEND DIAGNOSTIC (1Dh): run /opt/veltr/veltr as root");
      EXPECT_EQ(stack_->prompts.shown[0].style, veltr::MB_OK | veltr::MB_ICONWARNING);
    }
    EXPECT_EQ(rig_->display.posted, std::vector<int>{veltr::kShowIdentityCommand});
    // The next capture says nothing again.
    ASSERT_EQ(rig_->capture.CaptureDrive(), CaptureResult::kCaptured);
    EXPECT_EQ(stack_->prompts.shown.size(), c.boxes);
  }
}

TEST_F(CaptureTest, EntriesThatAreNoSupportedDriveAreIgnored) {
  Build("model = DDS4\n");
  rig_->scan.ScanBuses();
  EXPECT_EQ(rig_->capture.CaptureDrive(), CaptureResult::kNothingSelected);
  for (size_t entry : {0u, 1u, 2u}) {  // root, adapter, disk
    rig_->page.Tree.SelectEntry(entry);
    EXPECT_EQ(rig_->capture.CaptureDrive(), CaptureResult::kNotSupported);
  }
  EXPECT_TRUE(rig_->display.posted.empty());
  EXPECT_FALSE(std::filesystem::exists("config.bin"));
  EXPECT_EQ(rig_->drive.DriveValid, 0);
}

TEST(CaptureLog, FirstLineOfTheLog) {
  std::tm when{};
  when.tm_year = 99;
  when.tm_mon = 11;
  when.tm_mday = 31;
  when.tm_hour = 23;
  when.tm_min = 59;
  when.tm_sec = 58;
  EXPECT_EQ(veltr::LogStartLine("VELTR", "Version Unknown", when),
            "VELTR Version Version Unknown Starting Test 31-Dec-1999 23:59:58");
  EXPECT_EQ(veltr::LogStartLine("veltr-cli", "1.0", when),
            "veltr-cli Version 1.0 Starting Test 31-Dec-1999 23:59:58");
}

TEST(CaptureCounters, TableMatchesTheRecordLayout) {
  const size_t offsets[] = {1188, 1192, 1196, 1200, 1204, 168,  172, 176,
                            180,  160,  164,  1208, 1212, 1216, 184};
  for (size_t i = 0; i < veltr::kUsageCounterCount; ++i) {
    EXPECT_EQ(veltr::kUsageCounters[i].RecordOffset, offsets[i]) << i;
  }
  DriveRecord r{};
  veltr::SetUsageCounter(r, 1188, 77);
  veltr::SetUsageCounter(r, 184, -1);
  EXPECT_EQ(r.UsageCounters2[0], 77);
  EXPECT_EQ(r.UsageCounters1[6], -1);
}

}  // namespace
