// ExecuteScsiCommand and the small requests of the transport, on a scripted
// library that records each request block and answers as told: both ways of
// executing, the result evaluation, binding and the unbound state.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "app/scsi/scsi_transport.h"
#include "platform/event.h"
#include "tests/support/scripted_prompts.h"

namespace {

using namespace qorscsi;
using namespace veltr;
using veltr_test::ScriptedPrompts;

// The scripted library behind the bound entry points.
struct ScriptedLibrary {
  // What an SC_EXEC_SCSI_CMD request ends with.
  uint8_t status = SS_COMP, haStat = 0, targStat = 0;
  std::vector<uint8_t> sense;  // written into the sense area
  bool pending = false;        // complete later from another thread
  std::vector<SRB_ExecSCSICmd> execs;
  std::vector<SRB_GetSetTimeouts> timeouts;
  std::vector<uint8_t> commands;  // every SRB_Cmd, in order
  uint8_t storedInquiry[40] = {};
  int rescanned = -1;
  std::thread completer;
};

ScriptedLibrary* g_script = nullptr;

uint32_t ScriptedSend(void* srb) {
  ScriptedLibrary& s = *g_script;
  auto* header = static_cast<SRB_Header*>(srb);
  s.commands.push_back(header->SRB_Cmd);
  switch (header->SRB_Cmd) {
    case SC_GETSET_TIMEOUTS:
      s.timeouts.push_back(*static_cast<SRB_GetSetTimeouts*>(srb));
      header->SRB_Status = SS_COMP;
      return SS_COMP;
    case SC_GET_DEV_INQUIRY: {
      auto* r = static_cast<SRB_GetDevInquiry*>(srb);
      if (s.status != SS_COMP) return s.status;
      std::memcpy(r->SRB_BufPointer, s.storedInquiry, std::min<uint32_t>(r->SRB_BufLen, 40));
      return SS_COMP;
    }
    case SC_HA_INQUIRY: {
      auto* r = static_cast<SRB_HAInquiry*>(srb);
      r->SRB_Status = s.status;
      if (s.status != SS_COMP) return s.status;
      r->HA_Count = 3;
      r->HA_SCSI_ID = 7;
      std::memcpy(r->HA_ManagerId, "aic7xxx", 7);
      r->HA_Unique[3] = 16;
      return SS_COMP;
    }
    default:
      break;
  }
  auto* exec = static_cast<SRB_ExecSCSICmd*>(srb);
  s.execs.push_back(*exec);
  auto finish = [exec, &s] {
    exec->SRB_HaStat = s.haStat;
    exec->SRB_TargStat = s.targStat;
    if (!s.sense.empty()) std::memcpy(SenseAreaOf(exec), s.sense.data(), s.sense.size());
    std::atomic_ref<uint8_t>(exec->SRB_Status).store(s.status, std::memory_order_release);
    if (exec->SRB_Flags & SRB_EVENT_NOTIFY) {
      platform::SignalEvent(reinterpret_cast<uintptr_t>(exec->SRB_PostProc));
    }
  };
  if (!s.pending) {
    finish();
    return s.status;
  }
  exec->SRB_Status = SS_PENDING;
  s.completer = std::thread(finish);
  return SS_PENDING;
}

uint32_t ScriptedSupportInfo() {
  return 0x0102;
}
int ScriptedRescan(int port) {
  g_script->rescanned = port;
  return 1;
}

class TransportTest : public ::testing::Test {
 protected:
  explicit TransportTest(platform::PlatformFamily family = platform::PlatformFamily::kNative)
      : version_(family), transport_(prompts_, version_) {
    g_script = &script_;
    transport_.BindEntryPoints({ScriptedSend, ScriptedSupportInfo, ScriptedRescan});
  }
  ~TransportTest() override {
    if (script_.completer.joinable()) script_.completer.join();
    g_script = nullptr;
  }

  // Sends |cdb| with CommandBlock; returns ExecuteScsiCommand's result and
  // keeps the whole outcome in outcome_.
  int Run(const std::vector<uint8_t>& cdb, int timeout, int direction = kDirectionIn,
          uint32_t length = 512) {
    if (script_.completer.joinable()) script_.completer.join();
    outcome_ = transport_.ExecuteScsiCommand(
        &transport_.CommandBlock, 1, 2, 3, cdb.data(), static_cast<int>(cdb.size()),
        transport_.TransferBuffer.data(), length, direction, timeout);
    if (script_.completer.joinable()) script_.completer.join();
    return outcome_.Result;
  }
  // Leaves |marker| at byte 12 of SenseData (a CHECK CONDITION), so that a
  // later command can be seen to leave SenseData alone.
  void MarkSenseData(uint8_t marker) {
    const uint8_t status = script_.status, haStat = script_.haStat, targStat = script_.targStat;
    const std::vector<uint8_t> sense = script_.sense;
    script_.status = SS_ERR;
    script_.haStat = 0;
    script_.targStat = 2;
    script_.sense = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, marker, 0x00};
    Run({0, 0, 0, 0, 0, 0}, 0);
    script_.status = status;
    script_.haStat = haStat;
    script_.targStat = targStat;
    script_.sense = sense;
  }

  ScriptedLibrary script_;
  ScriptedPrompts prompts_;
  platform::FixedSystemVersion version_;
  ScsiTransport transport_;
  CommandOutcome outcome_;
};

const std::vector<uint8_t> kTur = {0, 0, 0, 0, 0, 0};

TEST_F(TransportTest, BuildsTheRequestBlock) {
  const std::vector<uint8_t> read10 = {0x28, 0, 0, 0, 0, 9, 0, 0, 1, 0};
  std::memset(transport_.CommandBlock.SenseArea, 0, sizeof(transport_.CommandBlock.SenseArea));
  EXPECT_EQ(Run(read10, 0, kDirectionIn, 2048), 1);
  ASSERT_EQ(script_.execs.size(), 1u);
  const SRB_ExecSCSICmd& srb = script_.execs[0];
  EXPECT_EQ(srb.SRB_Cmd, SC_EXEC_SCSI_CMD);
  EXPECT_EQ(srb.SRB_HaId, 1);
  EXPECT_EQ(srb.SRB_Target, 2);
  EXPECT_EQ(srb.SRB_Lun, 3);
  EXPECT_EQ(srb.SRB_Flags, SRB_DIR_IN);
  EXPECT_EQ(srb.SRB_CDBLen, 10);
  EXPECT_EQ(0, std::memcmp(srb.CDBByte, read10.data(), 10));
  EXPECT_EQ(+srb.SRB_BufLen, 2048u);
  EXPECT_EQ(+srb.SRB_BufPointer, transport_.TransferBuffer.data());
  EXPECT_EQ(srb.SRB_SenseLen, 128);
  // The first 32 bytes of sense space are filled with FF before sending.
  EXPECT_EQ(transport_.CommandBlock.SenseArea[31], 0xFF);
  EXPECT_EQ(transport_.CommandBlock.SenseArea[32], 0x00);
  EXPECT_EQ(transport_.CommandStatus, 0);
}

TEST_F(TransportTest, NativeTimeoutsInSeconds) {
  const std::pair<int, uint32_t> cases[] = {{0, 30}, {-1, 108000}, {120, 120}, {10, 10}};
  for (auto [timeout, seconds] : cases) {
    Run(kTur, timeout, kDirectionOut, 0);
    EXPECT_EQ(+script_.execs.back().SRB_Hdr_Rsvd, seconds) << timeout;
    EXPECT_EQ(script_.execs.back().SRB_Flags, SRB_DIR_OUT);
  }
  EXPECT_TRUE(script_.timeouts.empty());
}

TEST_F(TransportTest, CdbLengthsAreCopiedWithinSixToSixteenBytes) {
  std::vector<uint8_t> long20(20);
  for (size_t i = 0; i < long20.size(); ++i)
    long20[i] = static_cast<uint8_t>(0xA0 + i);
  Run(long20, 0);
  EXPECT_EQ(script_.execs.back().SRB_CDBLen, 20);
  EXPECT_EQ(0, std::memcmp(script_.execs.back().CDBByte, long20.data(), 16));
  // A 4-byte CDB goes out as 6 bytes, padded, without reading past it.
  const std::vector<uint8_t> short4 = {0x12, 1, 2, 3};
  Run(short4, 0);
  EXPECT_EQ(script_.execs.back().SRB_CDBLen, 4);
  const uint8_t expected[16] = {0x12, 1, 2, 3};
  EXPECT_EQ(0, std::memcmp(script_.execs.back().CDBByte, expected, 16));
}

TEST_F(TransportTest, ResultEvaluation) {
  struct Case {
    const char* name;
    uint8_t status, haStat, targStat;
    int result;
    int32_t word;
    bool senseCopied;  // into SenseData
    OutcomeCategory category;
  };
  const Case cases[] = {
      {"success", SS_COMP, 0, 0, 1, 0, false, OutcomeCategory::kGood},
      {"check condition", SS_ERR, 0, 2, 4, 2, true, OutcomeCategory::kOtherSense},
      {"busy", SS_ERR, 0, 8, 4, 8, true, OutcomeCategory::kOtherStatus},
      {"host adapter error", SS_ERR, 0x11, 0, 0x11, 90, false, OutcomeCategory::kTransport},
      // Completed, but with an adapter status: no target status to report.
      {"completed with adapter status", SS_COMP, 0x12, 0, SS_COMP, -1, false,
       OutcomeCategory::kDataUnderrun},
      {"unreachable device", SS_DEVICE_UNREACHABLE, 0, 0, 0x20, -1, false,
       OutcomeCategory::kUnreachable},
      {"refused", SS_ACCESS_DENIED, 0, 0, SS_ACCESS_DENIED, -1, false, OutcomeCategory::kRefused},
      {"no device", SS_NO_DEVICE, 0, 0, 0x82, -1, false, OutcomeCategory::kTransport},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarkSenseData(0x99);
    script_.status = c.status;
    script_.haStat = c.haStat;
    script_.targStat = c.targStat;
    script_.sense = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0x00};
    EXPECT_EQ(Run(kTur, 0), c.result);
    EXPECT_EQ(transport_.CommandStatus, c.word);
    EXPECT_EQ(outcome_.Status, c.word);
    EXPECT_EQ(outcome_.RequestStatus, c.status);
    EXPECT_EQ(outcome_.HostStatus, c.haStat);
    EXPECT_EQ(outcome_.TargetStatus, c.targStat);
    EXPECT_EQ(outcome_.Category, c.category);
    if (c.senseCopied) {
      EXPECT_EQ(transport_.SenseData[12], 0x24);
      // On the native path the bytes the device did not write keep the FF fill.
      EXPECT_EQ(transport_.SenseData[20], 0xFF);
      EXPECT_EQ(transport_.SenseData[40], 0x00);
    } else {
      EXPECT_EQ(transport_.SenseData[12], 0x99);
    }
    // The outcome holds sense after CHECK CONDITION only, and then its own.
    EXPECT_EQ(outcome_.Sense[12], c.word == 2 ? 0x24 : 0x00);
  }
}

TEST_F(TransportTest, SuccessLeavesSenseDataOfTheLastFailure) {
  script_.status = SS_ERR;
  script_.targStat = 2;
  script_.sense = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0x00};
  EXPECT_EQ(Run(kTur, 0), 4);
  script_.status = SS_COMP;
  script_.targStat = 0;
  script_.sense.clear();
  EXPECT_EQ(Run(kTur, 0), 1);
  EXPECT_EQ(transport_.SenseData[12], 0x3A);
  EXPECT_EQ(outcome_.Sense[12], 0x00) << "the outcome is this command's alone";
}

TEST_F(TransportTest, UnboundCommandsFailWithoutEffect) {
  transport_.UnbindScsiLibrary();
  ASSERT_EQ(transport_.CommandStatus, 0);
  EXPECT_EQ(Run(kTur, 0), SS_FAILED_INIT);
  EXPECT_EQ(transport_.CommandStatus, kNoTargetStatus);
  EXPECT_EQ(outcome_.Category, OutcomeCategory::kTransport);
  EXPECT_TRUE(script_.commands.empty());
  int type = 0;
  EXPECT_NE(transport_.QueryDeviceType(0, 0, 0, &type), 1);
  EXPECT_EQ(type, -1);
  EXPECT_EQ(transport_.GetAdapterInfo(0, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(transport_.RescanScsiPort(0), 0);
  EXPECT_TRUE(script_.commands.empty());
  transport_.UnbindScsiLibrary();  // twice is harmless
}

TEST_F(TransportTest, QueryDeviceTypeUsesItsOwnBlockAndResultWord) {
  script_.status = SS_ERR;
  script_.targStat = 8;
  Run(kTur, 0);  // the shared block's result word: BUSY
  script_.status = SS_COMP;
  script_.targStat = 0;
  transport_.CommandBlock.Srb.SRB_Cmd = 0;
  transport_.TransferBuffer[0] = 0;
  int type = 0;
  // The scripted library does not fill data: put the answer in place.
  transport_.TransferBuffer[0] = 0x21;  // qualifier 1, type 1
  EXPECT_EQ(transport_.QueryDeviceType(0, 5, 0, &type), 1);
  EXPECT_EQ(type, 1);
  const SRB_ExecSCSICmd& srb = script_.execs.back();
  const uint8_t inquiry6[6] = {0x12, 0, 0, 0, 6, 0};
  EXPECT_EQ(0, std::memcmp(srb.CDBByte, inquiry6, 6));
  EXPECT_EQ(+srb.SRB_BufLen, 6u);
  EXPECT_EQ(+srb.SRB_Hdr_Rsvd, 10u);
  EXPECT_EQ(transport_.CommandStatus, 8);  // untouched
  EXPECT_EQ(transport_.CommandBlock.Srb.SRB_Cmd, 0);

  script_.status = SS_DEVICE_UNREACHABLE;
  EXPECT_EQ(transport_.QueryDeviceType(0, 5, 0, &type), 0x20);
  EXPECT_EQ(type, -1);
}

TEST_F(TransportTest, StoredInquiryFillsFixedWidthStrings) {
  const char data[40] = "\x01\x80\x02\x02\x1f\0\0\0XR      DDS4-DRIVE-XR-9991.10";
  std::memcpy(script_.storedInquiry, data, 40);
  char vendor[9] = {}, product[17] = {}, revision[5] = {};
  int type = -1;
  EXPECT_EQ(transport_.GetStoredInquiry(0, 3, 0, &type, vendor, product, revision), 1);
  EXPECT_EQ(type, 1);
  EXPECT_STREQ(vendor, "XR      ");
  EXPECT_STREQ(product, "DDS4-DRIVE-XR-99");
  EXPECT_STREQ(revision, "91.1");
  EXPECT_EQ(script_.commands.back(), SC_GET_DEV_INQUIRY);

  script_.status = SS_NO_DEVICE;
  char untouched[9] = {};
  EXPECT_EQ(transport_.GetStoredInquiry(0, 4, 0, &type, untouched, nullptr, nullptr), 0x82);
  EXPECT_STREQ(untouched, "");
}

TEST_F(TransportTest, AdapterInfoWithAndWithoutOutputs) {
  int count = 0, ownId = 0;
  uint8_t manager[16], identifier[16], unique[16];
  EXPECT_EQ(transport_.GetAdapterInfo(0, &count, &ownId, manager, identifier, unique), SS_COMP);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(ownId, 7);
  EXPECT_EQ(0, std::memcmp(manager, "aic7xxx", 7));
  EXPECT_EQ(unique[3], 16);
  EXPECT_EQ(transport_.GetAdapterInfo(1, nullptr, nullptr, nullptr, nullptr, nullptr), SS_COMP);
  EXPECT_EQ(script_.commands.size(), 2u);
  script_.status = SS_INVALID_HA;
  count = 42;
  EXPECT_EQ(transport_.GetAdapterInfo(9, &count, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(count, 42);
}

TEST_F(TransportTest, RescanKeepsThePortToEightBits) {
  EXPECT_EQ(transport_.RescanScsiPort(0x102), 1);
  EXPECT_EQ(script_.rescanned, 2);
}

class ForwardingTransportTest : public TransportTest {
 protected:
  ForwardingTransportTest() : TransportTest(platform::PlatformFamily::kForwarding) {}
};

TEST_F(ForwardingTransportTest, EveryCommandIsPrecededByItsTimeoutInHalfSeconds) {
  const std::pair<int, uint32_t> cases[] = {{0, 60}, {-1, 108000}, {120, 240}};
  for (auto [timeout, halfSeconds] : cases) {
    Run(kTur, timeout);
    const SRB_GetSetTimeouts& t = script_.timeouts.back();
    EXPECT_EQ(+t.SRB_Timeout, halfSeconds) << timeout;
    EXPECT_EQ(t.SRB_Flags, SRB_DIR_OUT);
    EXPECT_EQ(t.SRB_HaId, 1);
    EXPECT_EQ(t.SRB_Target, 2);
    EXPECT_EQ(t.SRB_Lun, 3);
  }
  const std::vector<uint8_t> expected = {SC_GETSET_TIMEOUTS, SC_EXEC_SCSI_CMD,   SC_GETSET_TIMEOUTS,
                                         SC_EXEC_SCSI_CMD,   SC_GETSET_TIMEOUTS, SC_EXEC_SCSI_CMD};
  EXPECT_EQ(script_.commands, expected);
}

TEST_F(ForwardingTransportTest, PendingCommandIsAwaitedOnItsEvent) {
  script_.pending = true;
  script_.status = SS_ERR;
  script_.targStat = 2;
  script_.sense = {0x70, 0, 0x03};
  EXPECT_EQ(Run(kTur, 0), 4);
  EXPECT_EQ(transport_.CommandStatus, 2);
  const SRB_ExecSCSICmd& srb = script_.execs.back();
  EXPECT_TRUE(srb.SRB_Flags & SRB_EVENT_NOTIFY);
  EXPECT_NE(+srb.SRB_PostProc, nullptr);
  // No FF fill on this path: the device's sense is all there is.
  EXPECT_EQ(transport_.SenseData[2], 0x03);
}

TEST_F(ForwardingTransportTest, ShortTransferWithAdapterStatus12IsNoFailure) {
  script_.status = SS_ERR;
  script_.haStat = HASTAT_DO_DU;
  EXPECT_EQ(Run(kTur, 0), HASTAT_DO_DU);
  EXPECT_EQ(transport_.CommandStatus, 0);
  script_.haStat = 0x11;
  EXPECT_EQ(Run(kTur, 0), 0x11);
  EXPECT_EQ(transport_.CommandStatus, 90);
}

// A transport whose completion events cannot be made watches the status.
class NoEventTransport : public ScsiTransport {
 public:
  using ScsiTransport::ScsiTransport;

 protected:
  bool CreateCompletionEvent(platform::CompletionEvent&) override { return false; }
};

TEST(ForwardingWithoutEvents, CompletionIsFoundByWatchingTheStatus) {
  ScriptedLibrary script;
  g_script = &script;
  ScriptedPrompts prompts;
  platform::FixedSystemVersion version(platform::PlatformFamily::kForwarding);
  NoEventTransport transport(prompts, version);
  transport.BindEntryPoints({ScriptedSend, ScriptedSupportInfo, ScriptedRescan});
  script.pending = true;
  const CommandOutcome outcome = transport.ExecuteScsiCommand(
      &transport.CommandBlock, 0, 0, 0, kTur.data(), 6, nullptr, 0, kDirectionOut, 0);
  EXPECT_EQ(outcome.Result, 1);
  EXPECT_EQ(outcome.Status, 0);
  EXPECT_EQ(transport.CommandStatus, 0);
  EXPECT_FALSE(script.execs.back().SRB_Flags & SRB_EVENT_NOTIFY);
  if (script.completer.joinable()) script.completer.join();
  g_script = nullptr;
}

TEST(Binding, MissingLibraryIsReportedWithItsErrorCode) {
  ScriptedPrompts prompts;
  platform::HostSystemVersion version;
  ScsiTransport transport(prompts, version);
  EXPECT_EQ(transport.BindScsiLibraryNamed("libveltr-no-such-library.so"), 0);
  EXPECT_FALSE(transport.IsBound());
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].text,
            "Unable to load the SCSI pass-through library libqorscsi.so: No such file or "
            "directory (error 2)");
  EXPECT_EQ(prompts.shown[0].caption, "");
  EXPECT_EQ(prompts.shown[0].style, MB_ICONERROR);
}

TEST(Binding, LibraryWithoutTheEntryPointsIsNotBound) {
  ScriptedPrompts prompts;
  platform::HostSystemVersion version;
  ScsiTransport transport(prompts, version);
  EXPECT_EQ(transport.BindScsiLibraryNamed("libm.so.6"), 0);
  EXPECT_FALSE(transport.IsBound());
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].text,
            "Unable to load the SCSI pass-through library libqorscsi.so: Function not "
            "implemented (error " +
                std::to_string(ENOSYS) + ")");
}

}  // namespace
