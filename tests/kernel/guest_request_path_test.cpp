// Cases that run inside the kernel bed's guest (kernel_bed_test.cpp starts
// them there), on a Linux kernel's SCSI stack: ExecuteScsiCommand ->
// libqorscsi.so -> the Linux port driver -> sg -> virtio-scsi -> tgt's tape,
// or -> sg -> tcm_loop -> the kernel's SCSI target -> target_core_user -> the
// emulated XR drive. Each suite is what one kind of user may do; the host
// runs a suite as that user. The tape is tgt's (port 0, target 0, LUN 0)
// unless VELTR_GUEST_TAPE names another as PORT:TARGET:LUN.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/health/health_check.h"
#include "app/scsi/scsi_transport.h"
#include "app/scsi/sense_view.h"
#include "qorscsi/srb.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/tape_blocks.h"

namespace {

using veltr::SenseKey;
using veltr::SenseView;
using veltr_test::Cdb6;
using veltr_test::Pattern;
using veltr_test::ScriptedPrompts;

constexpr int kTimeoutSeconds = 20;
constexpr uint8_t kCheckCondition = 2;

const std::vector<uint8_t> kTestUnitReady = {0x00, 0, 0, 0, 0, 0};
const std::vector<uint8_t> kRewind = {0x01, 0, 0, 0, 0, 0};
const std::vector<uint8_t> kInquiry = {0x12, 0, 0, 0, 36, 0};

// The tape's address as the library numbers it: tgt's on virtio_scsi's
// port 0 unless VELTR_GUEST_TAPE says otherwise.
struct TapeAddress {
  uint8_t Port = 0;
  uint8_t Target = 0;
  uint8_t Lun = 0;
};

TapeAddress GuestTapeAddress() {
  TapeAddress address;
  const char* text = std::getenv("VELTR_GUEST_TAPE");
  unsigned port = 0;
  unsigned target = 0;
  unsigned lun = 0;
  if (text != nullptr && std::sscanf(text, "%u:%u:%u", &port, &target, &lun) == 3) {
    address = {static_cast<uint8_t>(port), static_cast<uint8_t>(target), static_cast<uint8_t>(lun)};
  }
  return address;
}

const TapeAddress kTape = GuestTapeAddress();

struct Answer {
  int result = 0;         // ExecuteScsiCommand's return value: 1 for success
  int32_t status = 0;     // the result word
  uint8_t srbStatus = 0;  // the request block's status
  std::array<uint8_t, veltr::kSenseDataSize> sense{};
  [[nodiscard]] SenseView Sense() const { return SenseView(sense); }
};

class GuestTape : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QORSCSI_PORTS");  // the Linux ports
    ASSERT_EQ(transport_.BindScsiLibrary(), 1)
        << (prompts_.shown.empty() ? "" : prompts_.shown[0].text);
  }
  void TearDown() override { transport_.UnbindScsiLibrary(); }

  Answer Send(const std::vector<uint8_t>& cdb, void* data = nullptr, uint32_t length = 0,
              int direction = veltr::kDirectionOut, int timeoutSeconds = kTimeoutSeconds) {
    veltr::CommandRequestBlock block{};
    Answer answer;
    const veltr::CommandOutcome outcome = transport_.ExecuteScsiCommand(
        &block, kTape.Port, kTape.Target, kTape.Lun, cdb.data(), static_cast<int>(cdb.size()), data,
        length, direction, timeoutSeconds);
    answer.result = outcome.Result;
    answer.status = outcome.Status;
    answer.srbStatus = outcome.RequestStatus;
    answer.sense = outcome.Sense;
    return answer;
  }

  // TEST UNIT READY until a pending unit attention has been taken and a
  // tape is loaded (an emulated drive's operator may be fetching one).
  void MakeReady() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Send(kTestUnitReady).result != 1) {
      if (std::chrono::steady_clock::now() > limit) FAIL() << "the tape never became ready";
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  void WriteTape(const std::vector<std::vector<uint8_t>>& blocks, uint32_t filemarks = 0) {
    MakeReady();
    ASSERT_EQ(Send(kRewind).result, 1);
    for (const std::vector<uint8_t>& block : blocks) {
      std::vector<uint8_t> copy = block;
      const auto size = static_cast<uint32_t>(copy.size());
      ASSERT_EQ(Send(Cdb6(0x0A, size), copy.data(), size).result, 1) << size;
    }
    if (filemarks > 0) {
      ASSERT_EQ(Send(Cdb6(0x10, filemarks)).result, 1);
    }
    ASSERT_EQ(Send(kRewind).result, 1);
  }

  // The health check of the tape, as veltr-cli health makes it: the system
  // refuses it nothing and the tape answers its INQUIRY.
  void CheckHealthUnrefused() {
    platform::SystemClock clock;
    const veltr::HealthReading reading =
        veltr::ReadDriveHealth(transport_, clock, {kTape.Port, kTape.Target, kTape.Lun});
    EXPECT_FALSE(transport_.TakeRefusal());
    for (const veltr::HealthProblem& problem : reading.Problems)
      EXPECT_EQ(problem.Outcome.find("refused"), std::string::npos) << problem.Command;
    EXPECT_EQ(reading.Vendor, "XR");
  }

  ScriptedPrompts prompts_;
  platform::HostSystemVersion version_;
  veltr::ScsiTransport transport_{prompts_, version_};
};

// As root: everything reaches the tape.
using RootOnGuest = GuestTape;

// The tape's host: virtio_scsi's host0 unless VELTR_GUEST_ADAPTER names
// another as MANAGER:IDENTIFIER.
TEST_F(RootOnGuest, TheAdapterIsTheTapesHost) {
  const char* named = std::getenv("VELTR_GUEST_ADAPTER");
  const std::string expected = named != nullptr ? named : "virtio_scsi:host0";
  std::array<uint8_t, 16> manager{};
  std::array<uint8_t, 16> identifier{};
  ASSERT_EQ(transport_.GetAdapterInfo(kTape.Port, nullptr, nullptr, manager.data(),
                                      identifier.data(), nullptr),
            qorscsi::SS_COMP);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(manager.data())) + ":" +
                reinterpret_cast<const char*>(identifier.data()),
            expected);
}

TEST_F(RootOnGuest, InquiryNamesTheTape) {
  std::array<uint8_t, 36> data{};
  const Answer answer = Send(kInquiry, data.data(), data.size(), veltr::kDirectionIn);
  ASSERT_EQ(answer.result, 1);
  EXPECT_EQ(data[0], 0x01);  // sequential-access device
  EXPECT_EQ(std::string(data.begin() + 8, data.begin() + 16), "XR      ");
}

TEST_F(RootOnGuest, VariableBlocksAreReadBackAsWritten) {
  const std::vector<std::vector<uint8_t>> blocks = {Pattern(1, 1), Pattern(512, 2),
                                                    Pattern(32768, 3), Pattern(65535, 4)};
  WriteTape(blocks);
  for (const std::vector<uint8_t>& block : blocks) {
    std::vector<uint8_t> read(block.size(), 0xEE);
    const auto size = static_cast<uint32_t>(read.size());
    const Answer answer = Send(Cdb6(0x08, size), read.data(), size, veltr::kDirectionIn);
    ASSERT_EQ(answer.result, 1) << block.size();
    EXPECT_EQ(read, block) << block.size();
  }
}

TEST_F(RootOnGuest, ShortBlockGivesIncorrectLengthAndTheResidue) {
  const std::vector<uint8_t> block = Pattern(1000, 9);
  WriteTape({block});
  std::vector<uint8_t> read(4096, 0xEE);
  const Answer answer = Send(Cdb6(0x08, 4096), read.data(), 4096, veltr::kDirectionIn);
  EXPECT_EQ(answer.status, kCheckCondition);
  EXPECT_EQ(answer.Sense().Key(), SenseKey::kNoSense);
  EXPECT_TRUE(answer.Sense().IncorrectLength());
  EXPECT_TRUE(answer.Sense().InformationValid());
  EXPECT_EQ(answer.Sense().Information(), 4096u - 1000u);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), read.begin()));
}

TEST_F(RootOnGuest, FilemarkThenBlankCheck) {
  const std::vector<uint8_t> block = Pattern(2048, 5);
  WriteTape({block}, 1);
  std::vector<uint8_t> read(2048);
  ASSERT_EQ(Send(Cdb6(0x08, 2048), read.data(), 2048, veltr::kDirectionIn).result, 1);
  const Answer filemark = Send(Cdb6(0x08, 2048), read.data(), 2048, veltr::kDirectionIn);
  EXPECT_EQ(filemark.status, kCheckCondition);
  EXPECT_TRUE(filemark.Sense().Filemark());
  EXPECT_EQ(filemark.Sense().Ascq(), 0x01);  // filemark detected
  const Answer end = Send(Cdb6(0x08, 2048), read.data(), 2048, veltr::kDirectionIn);
  EXPECT_EQ(end.status, kCheckCondition);
  EXPECT_EQ(end.Sense().Key(), SenseKey::kBlankCheck);
}

TEST_F(RootOnGuest, AnUnknownCommandIsAnIllegalRequest) {
  MakeReady();
  // 06h is no command of a sequential-access device.
  const Answer answer = Send({0x06, 0, 0, 0, 0, 0});
  EXPECT_EQ(answer.status, kCheckCondition);
  EXPECT_EQ(answer.Sense().Key(), SenseKey::kIllegalRequest);
  EXPECT_EQ(answer.Sense().Asc(), 0x20);  // invalid command operation code
}

// A test's hold on the tape: the library opens the tape's sg node with
// O_EXCL, and the kernel refuses the node to every other opener (another
// program, another user) until the hold is let go; the holder's own
// commands go on.
TEST_F(RootOnGuest, AHeldTapeHasItsSgNodeExclusively) {
  // The library names the tape's sg node.
  const std::string node = transport_.QueryDeviceNames(kTape.Port, kTape.Target, kTape.Lun).Generic;
  ASSERT_TRUE(node.starts_with("/dev/sg")) << node;
  std::string holder;
  ASSERT_EQ(transport_.HoldDevice(kTape.Port, kTape.Target, kTape.Lun, qorscsi::kHoldTake, &holder),
            qorscsi::SS_COMP)
      << holder;
  const int other = open(node.c_str(), O_RDWR | O_NONBLOCK);
  const int error = errno;
  EXPECT_LT(other, 0);
  EXPECT_EQ(error, EBUSY);
  if (other >= 0) close(other);
  MakeReady();
  ASSERT_EQ(
      transport_.HoldDevice(kTape.Port, kTape.Target, kTape.Lun, qorscsi::kHoldRelease, nullptr),
      qorscsi::SS_COMP);
  const int again = open(node.c_str(), O_RDWR | O_NONBLOCK);
  EXPECT_GE(again, 0) << std::strerror(errno);
  if (again >= 0) close(again);
}

// A normal user whose group may read and write /dev/sg0 and /dev/nst0 (what
// a udev rule for the group gives): every command reaches the tape through
// the sg node, which the library opens read-write. (sg applies the kernel's
// list of harmless commands only to a node open read-only; st refuses SG_IO
// to any process without CAP_SYS_RAWIO.)
using UserWithAccessOnGuest = GuestTape;

TEST_F(UserWithAccessOnGuest, InquiryAndTestUnitReadyReachTheTape) {
  std::array<uint8_t, 36> data{};
  const Answer inquiry = Send(kInquiry, data.data(), data.size(), veltr::kDirectionIn);
  ASSERT_EQ(inquiry.result, 1) << int{inquiry.srbStatus};
  EXPECT_EQ(data[0], 0x01);
  MakeReady();
}

TEST_F(UserWithAccessOnGuest, TheHealthCheckIsRefusedNothing) {
  CheckHealthUnrefused();
}

TEST_F(UserWithAccessOnGuest, TapeCommandsReachTheTapeAndItsDataComesBack) {
  const std::vector<uint8_t> block = Pattern(4096, 3);
  WriteTape({block}, 1);  // REWIND, WRITE, WRITE FILEMARKS, REWIND
  std::vector<uint8_t> read(4096);
  const Answer answer = Send(Cdb6(0x08, 4096), read.data(), 4096, veltr::kDirectionIn);
  ASSERT_EQ(answer.result, 1) << int{answer.srbStatus};
  EXPECT_EQ(read, block);
}

// A normal user who may only read the nodes: the library opens the sg node
// read-only, and the kernel lets only its list of harmless commands through;
// the others are refused as commands (EPERM), not as the node.
using ReadOnlyUserOnGuest = GuestTape;

TEST_F(ReadOnlyUserOnGuest, HarmlessCommandsPassAndTheOthersAreRefusedAsCommands) {
  std::array<uint8_t, 36> data{};
  ASSERT_EQ(Send(kInquiry, data.data(), data.size(), veltr::kDirectionIn).result, 1);
  MakeReady();
  std::vector<uint8_t> block = Pattern(512, 1);
  for (const std::vector<uint8_t>& cdb : {kRewind, Cdb6(0x10, 1), Cdb6(0x0A, 512)}) {
    const Answer answer = Send(cdb, block.data(), cdb[0] == 0x0A ? 512 : 0);
    EXPECT_EQ(answer.result, qorscsi::SS_COMMAND_REFUSED) << int{cdb[0]};
    EXPECT_EQ(answer.srbStatus, qorscsi::SS_COMMAND_REFUSED) << int{cdb[0]};
  }
}

// The health check sends only commands of the kernel's list.
TEST_F(ReadOnlyUserOnGuest, TheHealthCheckIsRefusedNothing) {
  CheckHealthUnrefused();
}

// A normal user who may not open the nodes: every request is refused, as a
// node the system would not open.
using UserWithoutAccessOnGuest = GuestTape;

TEST_F(UserWithoutAccessOnGuest, EveryRequestIsRefusedAsTheNode) {
  for (const std::vector<uint8_t>& cdb : {kInquiry, kTestUnitReady, kRewind}) {
    std::array<uint8_t, 36> data{};
    const Answer answer = Send(cdb, data.data(), cdb[0] == kInquiry[0] ? 36 : 0,
                               cdb[0] == kInquiry[0] ? veltr::kDirectionIn : veltr::kDirectionOut);
    EXPECT_EQ(answer.result, qorscsi::SS_ACCESS_DENIED) << int{cdb[0]};
    EXPECT_EQ(answer.srbStatus, qorscsi::SS_ACCESS_DENIED) << int{cdb[0]};
  }
}

// The host removes the tape (QEMU's device_del) once /tmp/hotplug-probing
// exists, while this sends INQUIRY after INQUIRY, and adds it back.
using HotPlugOnGuest = GuestTape;

TEST_F(HotPlugOnGuest, ACommandFailsOnceTheTapeIsGoneAndARescanFindsItAgain) {
  MakeReady();
  std::ofstream("/tmp/hotplug-probing") << "probing\n";
  std::array<uint8_t, 36> data{};
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  Answer answer;
  do {
    answer = Send(kInquiry, data.data(), data.size(), veltr::kDirectionIn);
  } while (answer.result == 1 && std::chrono::steady_clock::now() < limit);
  ASSERT_NE(answer.result, 1) << "the tape never went away";
  EXPECT_NE(answer.srbStatus, qorscsi::SS_COMP);

  // Gone (the kernel may still be removing it when the command fails), then
  // back again: the kernel lists it; a rescan reads the port afresh.
  const char* const device = "/sys/bus/scsi/devices/0:0:0:0/scsi_generic";
  while (std::filesystem::exists(device) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  while (!std::filesystem::exists(device) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(std::filesystem::exists(device)) << "the tape never came back";
  // The kernel may still be adding it: a user's second Rescan, a second later.
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_EQ(transport_.RescanScsiPort(kTape.Port), 1);
    data.fill(0);
    answer = Send(kInquiry, data.data(), data.size(), veltr::kDirectionIn);
    if (answer.result == 1) break;
    std::printf("INQUIRY after rescan %d: status %d\n", attempt + 1, int{answer.srbStatus});
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  ASSERT_EQ(answer.result, 1) << int{answer.srbStatus};
  EXPECT_EQ(std::string(data.begin() + 8, data.begin() + 16), "XR      ");
}

// The host has stopped tgtd (SIGSTOP): a command with a time-out of 5 s
// fails, no sooner than that and without hanging.
using StoppedTargetOnGuest = GuestTape;

TEST_F(StoppedTargetOnGuest, ACommandEndsWithItsTimeOut) {
  constexpr int kShortTimeout = 5;
  // A unit attention that QEMU keeps for the device (after a hot-plug, say)
  // comes back without the target.
  auto started = std::chrono::steady_clock::now();
  Answer answer = Send(kTestUnitReady, nullptr, 0, veltr::kDirectionOut, kShortTimeout);
  for (int attempt = 0; attempt < 3 && answer.status == kCheckCondition &&
                        answer.Sense().Key() == SenseKey::kUnitAttention;
       ++attempt) {
    started = std::chrono::steady_clock::now();
    answer = Send(kTestUnitReady, nullptr, 0, veltr::kDirectionOut, kShortTimeout);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("TEST UNIT READY to the stopped target ended after %.1f s: status %d\n", seconds,
              int{answer.srbStatus});
  EXPECT_NE(answer.result, 1);
  EXPECT_GE(seconds, kShortTimeout - 0.5);
  // The kernel's error handling waits for QEMU's abort of the command, which
  // its iSCSI driver gives up after its own time-out (10 s, kernel_guest.cpp).
  EXPECT_LE(seconds, 30);
}

// Two processes of one user on the same tape at once (the host starts two):
// each one's commands come back whole, with its own data.
using TwoProcessesOnGuest = GuestTape;

TEST_F(TwoProcessesOnGuest, EachGetsItsOwnAnswers) {
  for (int round = 0; round < 200; ++round) {
    std::array<uint8_t, 36> data{};
    const Answer answer = Send(kInquiry, data.data(), data.size(), veltr::kDirectionIn);
    ASSERT_EQ(answer.result, 1) << round << ": " << int{answer.srbStatus};
    ASSERT_EQ(std::string(data.begin() + 8, data.begin() + 16), "XR      ") << round;
    const Answer ready = Send(kTestUnitReady);
    ASSERT_TRUE(ready.result == 1 || ready.status == kCheckCondition) << round;
  }
}

// Another program holds the drive (a firmware download): the kernel refuses
// every other open of the drive's sg node (VELTR_GUEST_NODE), even one only
// for reading.
TEST(HeldNodeOnGuest, EveryOtherOpenIsRefusedAsBusy) {
  const char* node = std::getenv("VELTR_GUEST_NODE");
  ASSERT_NE(node, nullptr) << "VELTR_GUEST_NODE names no node";
  const int fd = open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int error = errno;
  if (fd >= 0) close(fd);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(error, EBUSY) << std::strerror(error);
}

}  // namespace
