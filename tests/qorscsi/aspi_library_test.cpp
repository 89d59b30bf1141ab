// The request interface and the port back end of libqorscsi, on a scripted
// port driver: addressing, the stored tables, handles, status mapping and
// the forwarding path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/clock.h"
#include "qorscsi/aspi_library.h"
#include "qorscsi/device_holds.h"
#include "tests/support/fake_port_driver.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace qorscsi;
using veltr_test::FakeAnswer;
using veltr_test::FakeDevice;
using veltr_test::FakePort;
using veltr_test::FakePortDriver;

class FakeHostAspi : public HostAspiLibrary {
 public:
  bool available = true;
  bool reloadFails = false;
  int loads = 0, frees = 0, count = 0;
  std::vector<std::vector<uint8_t>> sent;
  bool Load() override {
    if (!available || (reloadFails && loads > 0)) return false;
    ++loads;
    ++count;
    return true;
  }
  bool Free() override {
    if (count == 0) return false;
    --count;
    ++frees;
    return true;
  }
  uint32_t SendASPI32Command(void* srb) override {
    const auto* bytes = static_cast<const uint8_t*>(srb);
    sent.emplace_back(bytes, bytes + 8);
    return SS_PENDING;
  }
  uint32_t GetASPI32SupportInfo() override { return 0x0103; }
};

// A request block with room for 128 bytes of sense.
struct ExecBlock {
  SRB_ExecSCSICmd srb{};
  uint8_t sense[kMaxSenseLength + 2]{};
};

class AspiLibraryTest : public ::testing::Test {
 protected:
  AspiLibraryTest() : version_(platform::PlatformFamily::kNative) {}

  AspiLibrary& Library() {
    if (!library_) {
      library_ = std::make_unique<AspiLibrary>(
          *tables_, section_, AspiLibrary::Services{driver_, host_, version_, clock_});
      library_->InitialiseSystemTables();
      driver_.enumerated = true;
    }
    return *library_;
  }

  uint32_t Send(void* srb) { return Library().SendASPI32Command(srb); }

  SRB_HAInquiry HaInquiry(uint8_t port) {
    SRB_HAInquiry srb{};
    srb.SRB_Cmd = SC_HA_INQUIRY;
    srb.SRB_HaId = port;
    Send(&srb);
    return srb;
  }

  uint32_t Exec(ExecBlock& block, uint8_t port, uint8_t target, uint8_t lun = 0,
                uint8_t flags = SRB_DIR_IN) {
    block.srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    block.srb.SRB_HaId = port;
    block.srb.SRB_Target = target;
    block.srb.SRB_Lun = lun;
    block.srb.SRB_Flags = flags;
    block.srb.SRB_SenseLen = kMaxSenseLength;
    block.srb.SRB_CDBLen = 6;
    return Send(&block.srb);
  }

  DeviceRecord& Record(uint8_t port, uint8_t bus, uint8_t target, uint8_t lun = 0) {
    int i = Library().BackEnd().FindDevice(port, bus, target, lun);
    EXPECT_GE(i, 0);
    return tables_->Devices[i < 0 ? 0 : i];
  }

  std::unique_ptr<SharedTables> tables_ = std::make_unique<SharedTables>();
  SharedSection section_{};
  FakePortDriver driver_;
  FakeHostAspi host_;
  platform::FixedSystemVersion version_;
  platform::VirtualClock clock_;
  std::unique_ptr<AspiLibrary> library_;
};

TEST_F(AspiLibraryTest, EnumerationCountsPortsUntilTheFirstGap) {
  driver_.ports.resize(3);
  driver_.missingPorts = {1};
  Library();
  EXPECT_EQ(section_.AdapterCount, 1u);
  EXPECT_EQ(Library().GetASPI32SupportInfo(), 0x0101u);
}

TEST_F(AspiLibraryTest, NoPortsGivesSupportInfo0x0100AndInvalidAdapter) {
  EXPECT_EQ(Library().GetASPI32SupportInfo(), 0x0100u);
  SRB_HAInquiry srb{};
  srb.SRB_HaId = 0;
  EXPECT_EQ(Send(&srb), SS_INVALID_HA);
  EXPECT_EQ(srb.SRB_Status, SS_INVALID_HA);
}

TEST_F(AspiLibraryTest, EnumerationStopsAtTheTenthPort) {
  driver_.ports.resize(12);
  Library();
  EXPECT_EQ(section_.AdapterCount, kAdapterRecordCount);
}

TEST_F(AspiLibraryTest, AdapterGeometryFollowsInitiatorIdAndDriverQuirk) {
  struct Case {
    std::string driver;
    std::vector<uint8_t> initiators;
    uint8_t busCount, perBus, initiator, firstBus;
  };
  const Case cases[] = {
      {"aic7xxx", {7}, 1, 16, 7, 0},
      {"aic7xxx", {16, 16}, 2, 32, 16, 0},
      {"LP6NDS35", {7, 7, 7}, 2, 31, 0xFF, 1},
      {"lp3nds", {7}, 0, 31, 0xFF, 1},
      {"Lp7n", {}, 0, 31, 0xFF, 1},
      {"lp5n", {7}, 1, 16, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    driver_.ports.assign(1, FakePort{});
    driver_.ports[0].driver = c.driver;
    driver_.ports[0].initiators = c.initiators;
    library_.reset();
    Library();
    const AdapterRecord& a = tables_->Adapters[0];
    EXPECT_EQ(a.BusCount, c.busCount);
    EXPECT_EQ(a.TargetsPerBus, c.perBus);
    EXPECT_EQ(a.InitiatorId, c.initiator);
    EXPECT_EQ(a.FirstBus, c.firstBus);
  }
}

// Ports whose target ids reach 32 and more, or with 8 buses and more (SAS,
// Fibre Channel and iSCSI hosts on Linux, whose own id is unknown): target
// ids stay apart, the count of target ids holds without wrapping, and a
// device no request block can name is reported, not dropped silently.
TEST_F(AspiLibraryTest, WideAndManyBusedPortsAddressEveryDeviceTheyCan) {
  struct Case {
    const char* name;
    size_t buses;
    std::vector<FakeDevice> devices;
    uint8_t perBus, unique;
    std::vector<std::pair<uint8_t, uint8_t>> reached;  // flattened target, device target id
    size_t reported;
  };
  const Case cases[] = {
      {"target 40",
       2,
       {{.bus = 0, .target = 40}, {.bus = 1, .target = 3}},
       41,
       82,
       {{40, 40}, {44, 3}},
       0},
      {"eight buses", 8, {{.bus = 7, .target = 31}}, 32, 255, {{255, 31}}, 0},
      {"beyond 256 target ids",
       9,
       {{.bus = 0, .target = 1}, {.bus = 8, .target = 0}},
       32,
       255,
       {{1, 1}},
       1},
      {"target 300 and LUN 300",
       1,
       {{.bus = 0, .target = 2}, {.bus = 0, .target = 300}, {.bus = 0, .target = 2, .lun = 300}},
       255,
       255,
       {{2, 2}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePort port;
    port.initiators.assign(c.buses, 0xFF);
    port.devices = c.devices;
    driver_.ports = {port};
    std::vector<std::string> reports;
    library_ = std::make_unique<AspiLibrary>(
        *tables_, section_,
        AspiLibrary::Services{driver_, host_, version_, clock_,
                              [&](const std::string& text) { reports.push_back(text); }});
    library_->InitialiseSystemTables();
    const SRB_HAInquiry inquiry = HaInquiry(0);
    EXPECT_EQ(tables_->Adapters[0].TargetsPerBus, c.perBus);
    EXPECT_EQ(inquiry.HA_Unique[3], c.unique);
    for (const auto& [flattened, id] : c.reached) {
      ExecBlock block;
      EXPECT_EQ(Exec(block, 0, flattened), SS_COMP) << int{flattened};
      EXPECT_EQ(driver_.lastRequest.Address.TargetId, id);
    }
    ASSERT_EQ(reports.size(), c.reported);
    for (const std::string& report : reports)
      EXPECT_NE(report.find("cannot be reached: "), std::string::npos) << report;
    library_.reset();
  }
}

TEST_F(AspiLibraryTest, InvalidAdapterLeavesTheRestOfTheBlockAlone) {
  driver_.ports.resize(2);
  SRB_HAInquiry srb;
  std::memset(&srb, 0xAB, sizeof(srb));
  srb.SRB_Cmd = SC_HA_INQUIRY;
  srb.SRB_HaId = 2;
  EXPECT_EQ(Send(&srb), SS_INVALID_HA);
  EXPECT_EQ(srb.SRB_Status, SS_INVALID_HA);
  EXPECT_EQ(srb.HA_Count, 0xAB);
  EXPECT_EQ(srb.HA_ManagerId[0], 0xAB);
}

TEST_F(AspiLibraryTest, AdapterInquiryScansThePortFirstAndFillsNames) {
  FakePort port;
  port.driver = "exactly16chars__";
  port.deviceName = "scsi0";
  port.initiators = {7, 7};
  port.devices = {FakeDevice{.bus = 1, .target = 1}};
  driver_.ports = {port};
  SRB_HAInquiry srb;
  std::memset(&srb, 0xEE, sizeof(srb));
  srb.SRB_Cmd = SC_HA_INQUIRY;
  srb.SRB_HaId = 0;
  EXPECT_EQ(Send(&srb), SS_COMP);
  EXPECT_EQ(tables_->Adapters[0].Scanned, 1u);
  EXPECT_EQ(driver_.rescans, 1);
  EXPECT_EQ(srb.HA_Count, 1);
  EXPECT_EQ(srb.HA_SCSI_ID, 7);
  EXPECT_EQ(0, std::memcmp(srb.HA_ManagerId, "exactly16chars__", 16));
  EXPECT_EQ(0, std::memcmp(srb.HA_Identifier, "scsi0\0\0\0\0\0\0\0\0\0\0\0", 16));
  EXPECT_EQ(srb.HA_Unique[3], 32);    // 2 buses of 16 targets
  EXPECT_EQ(srb.HA_Unique[0], 0xEE);  // only byte 3 is written
}

TEST_F(AspiLibraryTest, FlattenedTargetsAddressBusAndId) {
  struct Case {
    std::string driver;
    std::vector<uint8_t> initiators;
    FakeDevice device;
    uint8_t flatTarget;
  };
  const Case cases[] = {
      {"aic", {7, 7}, FakeDevice{.bus = 1, .target = 1, .type = 5}, 17},
      {"lp6nds35", {7, 7}, FakeDevice{.bus = 1, .target = 0, .type = 5}, 0},
      {"lp6nds35", {7, 7, 7}, FakeDevice{.bus = 2, .target = 3, .type = 5}, 34},
      {"aic", {20, 20}, FakeDevice{.bus = 1, .target = 2, .type = 5}, 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flatTarget);
    FakePort port;
    port.driver = c.driver;
    port.initiators = c.initiators;
    port.devices = {c.device};
    driver_.ports = {port};
    library_.reset();
    SRB_GDEVBlock srb{};
    srb.SRB_Cmd = SC_GET_DEV_TYPE;
    srb.SRB_Target = c.flatTarget;
    EXPECT_EQ(Send(&srb), SS_COMP);
    EXPECT_EQ(srb.SRB_DeviceType, 5);
    srb.SRB_Target = c.flatTarget + 1;
    EXPECT_EQ(Send(&srb), SS_NO_DEVICE);
  }
}

TEST_F(AspiLibraryTest, StoredInquiryCopiesAtMost40Bytes) {
  FakePort port;
  port.devices = {FakeDevice{.target = 3, .vendor = "XR", .product = "DDS4", .revision = "1.10"}};
  driver_.ports = {port};
  for (uint32_t wanted : {100u, 8u, 0u}) {
    SCOPED_TRACE(wanted);
    uint8_t buffer[100];
    std::memset(buffer, 0xCC, sizeof(buffer));
    SRB_GetDevInquiry srb{};
    srb.SRB_Cmd = SC_GET_DEV_INQUIRY;
    srb.SRB_Target = 3;
    srb.SRB_Status = 0x5A;
    srb.SRB_BufLen = wanted;
    srb.SRB_BufPointer = buffer;
    EXPECT_EQ(Send(&srb), SS_COMP);
    EXPECT_EQ(srb.SRB_Status, 0x5A);  // not written
    const size_t copied = std::min<size_t>(wanted, 40);
    if (copied > 8) {
      EXPECT_EQ(0, std::memcmp(buffer + 8, "XR\0\0\0\0\0\0", 8));
    }
    if (copied == 40) {
      EXPECT_EQ(0, std::memcmp(buffer + 36, "\0\0\0\0", 4));
    }
    EXPECT_EQ(buffer[copied], 0xCC);
  }
}

// SC_GET_DEV_NAMES: the driver's names of the device at the request's
// address as "NAME=VALUE" lines, cut to the buffer; none for a driver
// without names; a request without room for the text is refused.
TEST_F(AspiLibraryTest, DeviceNamesAreTheDriversAsLinesCutToTheBuffer) {
  FakePort port;
  port.devices = {FakeDevice{.bus = 1, .target = 3, .lun = 2}};
  port.initiators = {7, 7};
  driver_.ports = {port};
  const auto names = [&](uint32_t room, uint8_t* buffer) {
    SRB_GetDevNames srb{};
    srb.SRB_Cmd = SC_GET_DEV_NAMES;
    srb.SRB_Target = 16 + 3;  // bus 1 of 16 targets each
    srb.SRB_Lun = 2;
    srb.SRB_BufLen = room;
    srb.SRB_BufPointer = buffer;
    const uint32_t status = Send(&srb);
    EXPECT_EQ(srb.SRB_Status, status);
    return status;
  };
  char text[256];
  std::memset(text, 0xCC, sizeof(text));
  EXPECT_EQ(names(sizeof(text), reinterpret_cast<uint8_t*>(text)), SS_COMP);
  EXPECT_STREQ(text, "");  // the fake driver has no names yet
  driver_.names = {"4:1:3:2", "/dev/sg7", "/dev/nst1", true};
  EXPECT_EQ(names(sizeof(text), reinterpret_cast<uint8_t*>(text)), SS_COMP);
  EXPECT_STREQ(text, "address=4:1:3:2\ngeneric=/dev/sg7\ntape=/dev/nst1\nwrite=yes\n");
  ASSERT_FALSE(driver_.namesAsked.empty());
  EXPECT_EQ(driver_.namesAsked.back().PathId, 1);
  EXPECT_EQ(driver_.namesAsked.back().TargetId, 3);
  EXPECT_EQ(driver_.namesAsked.back().Lun, 2);
  driver_.names = {"4:1:3:2", "", "", false};
  EXPECT_EQ(names(sizeof(text), reinterpret_cast<uint8_t*>(text)), SS_COMP);
  EXPECT_STREQ(text, "address=4:1:3:2\nwrite=no\n");
  std::memset(text, 0xCC, sizeof(text));
  EXPECT_EQ(names(5, reinterpret_cast<uint8_t*>(text)), SS_COMP);
  EXPECT_STREQ(text, "addr");
  EXPECT_EQ(static_cast<uint8_t>(text[5]), 0xCC);
  EXPECT_EQ(names(0, reinterpret_cast<uint8_t*>(text)), SS_INVALID_SRB);
  EXPECT_EQ(names(16, nullptr), SS_INVALID_SRB);
}

TEST_F(AspiLibraryTest, AddressedRequestCodeWithoutAnAnswerIsRefusedOnceTheDeviceIsFound) {
  FakePort port;
  port.devices = {FakeDevice{.target = 2}};
  driver_.ports = {port};
  SRB_GetSetTimeouts srb{};
  srb.SRB_Cmd = SC_GETSET_TIMEOUTS;
  srb.SRB_Target = 2;
  EXPECT_EQ(Send(&srb), SS_INVALID_CMD);
  srb.SRB_Target = 4;
  EXPECT_EQ(Send(&srb), SS_NO_DEVICE);
}

// A request whose code defines no device address may be the 8-byte header
// alone: the library reads nothing past it. The block ends at a page that
// may not be read, so a read past it faults in any build.
TEST_F(AspiLibraryTest, HeaderOnlyRequestIsNotReadPastItsEnd) {
  FakePort port;
  port.devices = {FakeDevice{.target = 0}};
  driver_.ports = {port};
  const long pageSize = sysconf(_SC_PAGESIZE);
  auto* pages = static_cast<uint8_t*>(
      mmap(nullptr, 2 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(mprotect(pages + pageSize, pageSize, PROT_NONE), 0);
  uint8_t* header = pages + pageSize - sizeof(SRB_Header);
  for (uint8_t code : {SC_RESCAN_SCSI_BUS, uint8_t{0x42}}) {
    SCOPED_TRACE(int{code});
    const uint8_t bytes[8] = {code, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(header, bytes, sizeof(bytes));
    EXPECT_EQ(Send(header), SS_INVALID_CMD);
    EXPECT_EQ(header[1], SS_INVALID_CMD);
  }
  munmap(pages, 2 * pageSize);
}

TEST_F(AspiLibraryTest, RescanRequestIsRefusedWithoutReadingPastItsHeader) {
  FakePort port;
  port.devices = {FakeDevice{.target = 2}};
  driver_.ports = {port};
  // The record is the header alone, on the heap so that a read past it is
  // caught in the sanitizer build.
  const auto header = std::make_unique<SRB_Header>();
  header->SRB_Cmd = SC_RESCAN_SCSI_BUS;
  EXPECT_EQ(Send(header.get()), SS_INVALID_CMD);
  EXPECT_EQ(header->SRB_Status, SS_INVALID_CMD);
  header->SRB_HaId = 1;
  EXPECT_EQ(Send(header.get()), SS_INVALID_HA);
}

TEST_F(AspiLibraryTest, UnclaimedDeviceRunsThroughItsOwnPortHandle) {
  FakePort port;
  port.devices = {FakeDevice{.target = 1}, FakeDevice{.target = 2}};
  driver_.ports = {port};
  driver_.answer.sense = {0x70, 0, 0x05};
  ExecBlock a, b;
  EXPECT_EQ(Exec(a, 0, 1), SS_COMP);
  EXPECT_EQ(Exec(b, 0, 2), SS_COMP);
  ASSERT_EQ(driver_.passThroughHandles.size(), 2u);
  EXPECT_NE(driver_.passThroughHandles[0], driver_.passThroughHandles[1]);
  EXPECT_EQ(driver_.lastRequest.Address.TargetId, 2);
  EXPECT_EQ(driver_.lastRequest.DataIn, kDataIn);
  EXPECT_TRUE(driver_.classOpens.empty());  // nothing claimed: no class search
}

// The driver gets the command as the caller's block gives it; nothing of it
// is kept in the device record.
TEST_F(AspiLibraryTest, TheCommandIsBuiltFromTheCallersBlock) {
  FakePort port;
  port.devices = {FakeDevice{.target = 4, .lun = 1}};
  driver_.ports = {port};
  ExecBlock block;
  const uint8_t cdb[16] = {0x0A, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x77};
  std::memcpy(block.srb.CDBByte, cdb, 16);
  uint8_t data[4096];
  block.srb.SRB_BufLen = sizeof(data);
  block.srb.SRB_BufPointer = data;
  block.srb.SRB_Hdr_Rsvd = 120;
  EXPECT_EQ(Exec(block, 0, 4, 1, SRB_DIR_OUT), SS_COMP);
  const PassThroughRequest& request = driver_.lastRequest;
  EXPECT_EQ(request.Address.TargetId, 4);
  EXPECT_EQ(request.Address.Lun, 1);
  EXPECT_EQ(request.CdbLength, 6);
  EXPECT_EQ(request.DataIn, kDataOut);
  EXPECT_EQ(request.DataLength, 4096u);
  EXPECT_EQ(request.TimeoutSeconds, 120u);
  EXPECT_EQ(request.Data, data);
  EXPECT_EQ(request.SenseCapacity, 128);
  EXPECT_EQ(0, std::memcmp(driver_.lastCdb.data(), cdb, 6));
  const DeviceRecord& record = Record(0, 0, 4, 1);
  const uint8_t* untouched = reinterpret_cast<const uint8_t*>(&record);
  EXPECT_TRUE(std::all_of(untouched, untouched + offsetof(DeviceRecord, StoredInquiry),
                          [](uint8_t byte) { return byte == 0; }));
}

TEST_F(AspiLibraryTest, OutcomesMapIntoStatusTargetStatusAndSense) {
  FakePort port;
  port.devices = {FakeDevice{.target = 1}};
  driver_.ports = {port};
  struct Case {
    const char* name;
    FakeAnswer answer;
    uint8_t status, targStat;
    size_t senseCopied;
  };
  const std::vector<uint8_t> sense18(18, 0x71);
  const Case cases[] = {
      {"check condition copies sense", {0, 2, sense18}, SS_ERR, 2, 18},
      {"busy copies no sense", {0, 8, sense18}, SS_ERR, 8, 0},
      {"driver error keeps its low byte", {EIO, 0, {}}, EIO, 0, 0},
      {"a refused command is not success", {EPERM, 0, {}}, SS_COMMAND_REFUSED, 0, 0},
      {"a refused open", {EACCES, 0, {}}, SS_ACCESS_DENIED, 0, 0},
      {"error 269 is not a refusal", {269, 0, {}}, SS_SYSTEM_ERROR, 0, 0},
      {"a missing node is not a refusal", {ENOENT, 0, {}}, SS_SYSTEM_ERROR, 0, 0},
      {"error 4 is not a target error", {EINTR, 0, {}}, SS_SYSTEM_ERROR, 0, 0},
      {"error 32 is not an unreachable device", {EPIPE, 0, {}}, SS_SYSTEM_ERROR, 0, 0},
      {"error 256 is not pending", {256, 0, {}}, SS_SYSTEM_ERROR, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver_.answer = c.answer;
    ExecBlock block;
    std::memset(block.sense, 0xFF, sizeof(block.sense));
    EXPECT_EQ(Exec(block, 0, 1), c.status);
    EXPECT_EQ(block.srb.SRB_Status, c.status);
    EXPECT_EQ(block.srb.SRB_TargStat, c.targStat);
    EXPECT_EQ(block.srb.SRB_HaStat, 0);
    for (size_t i = 0; i < 32; ++i) {
      EXPECT_EQ(block.sense[i], i < c.senseCopied ? 0x71 : 0xFF) << i;
    }
  }
}

TEST_F(AspiLibraryTest, SuccessClearsOnlyTheReturnedSenseBytes) {
  FakePort port;
  port.devices = {FakeDevice{.target = 1}};
  driver_.ports = {port};
  for (size_t returned : {0u, 3u}) {
    driver_.answer = FakeAnswer{0, 0, std::vector<uint8_t>(returned, 0x11)};
    ExecBlock block;
    std::memset(block.sense, 0xFF, sizeof(block.sense));
    EXPECT_EQ(Exec(block, 0, 1), SS_COMP);
    for (size_t i = 0; i < 8; ++i)
      EXPECT_EQ(block.sense[i], i < returned ? 0 : 0xFF);
  }
}

TEST_F(AspiLibraryTest, SenseLengthAbove128IsCutToTheRecordsSenseBuffer) {
  FakePort port;
  port.devices = {FakeDevice{.target = 1}};
  driver_.ports = {port};
  driver_.answer = FakeAnswer{0, 2, std::vector<uint8_t>(200, 0x33)};
  struct {
    SRB_ExecSCSICmd srb{};
    uint8_t sense[255];
  } block;
  std::memset(block.sense, 0xFF, sizeof(block.sense));
  block.srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  block.srb.SRB_Target = 1;
  block.srb.SRB_Flags = SRB_DIR_IN;
  block.srb.SRB_CDBLen = 6;
  block.srb.SRB_SenseLen = 255;
  EXPECT_EQ(Send(&block.srb), SS_ERR);
  EXPECT_EQ(driver_.lastRequest.SenseCapacity, 128);
  EXPECT_EQ(block.sense[127], 0x33);
  EXPECT_EQ(block.sense[128], 0xFF);
}

TEST_F(AspiLibraryTest, BothDirectionBitsIsAMalformedRequest) {
  FakePort port;
  port.devices = {FakeDevice{.target = 1}};
  driver_.ports = {port};
  ExecBlock block;
  EXPECT_EQ(Exec(block, 0, 1, 0, SRB_DIR_IN | SRB_DIR_OUT), SS_INVALID_SRB);
  EXPECT_TRUE(driver_.passThroughHandles.empty());
  EXPECT_EQ(Exec(block, 0, 1, 0, 0), SS_COMP);
  EXPECT_EQ(driver_.lastRequest.DataIn, kDataUnspecified);
}

// The request check stands between the back end and every port driver: a
// request block whose command or data a driver could not take is answered
// with the check's error (its low byte) and the driver sees nothing.
TEST_F(AspiLibraryTest, MalformedCommandsNeverReachThePortDriver) {
  FakePort port;
  port.devices = {FakeDevice{.target = 1}};
  driver_.ports = {port};
  ExecBlock block;
  block.srb.SRB_BufLen = 64;  // and no buffer
  EXPECT_EQ(Exec(block, 0, 1), EFAULT);
  ExecBlock empty;
  empty.srb.SRB_CDBLen = 0;
  empty.srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  empty.srb.SRB_Target = 1;
  EXPECT_EQ(Send(&empty.srb), EINVAL);
  EXPECT_EQ(empty.srb.SRB_TargStat, 0);
  EXPECT_TRUE(driver_.passThroughHandles.empty());
}

TEST_F(AspiLibraryTest, ClaimedDevicesAreFoundThroughClassDevicesInOrder) {
  FakePort port;
  port.devices = {FakeDevice{.target = 5, .claimed = true, .className = "Tape0"},
                  FakeDevice{.target = 6, .claimed = true, .className = "Scanner0"}};
  driver_.ports = {port};
  ExecBlock block;
  EXPECT_EQ(Exec(block, 0, 5), SS_COMP);
  const std::vector<std::string> expected = {"PhysicalDrive0", "Tape0", "Tape1", "Scanner0"};
  EXPECT_EQ(driver_.classOpens, expected);
  EXPECT_EQ(Record(0, 0, 5).DeviceHandle, kHandleAcquired);
  EXPECT_EQ(Exec(block, 0, 6), SS_COMP);
}

TEST_F(AspiLibraryTest, SearchStopsOnceEveryClaimedDeviceHasAHandle) {
  FakePort port;
  port.devices = {
      FakeDevice{.target = 0, .type = 0, .claimed = true, .className = "PhysicalDrive0"},
      FakeDevice{.target = 1, .type = 0, .claimed = true, .className = "PhysicalDrive1"}};
  driver_.ports = {port};
  HaInquiry(0);
  const std::vector<std::string> expected = {"PhysicalDrive0", "PhysicalDrive1"};
  EXPECT_EQ(driver_.classOpens, expected);
}

TEST_F(AspiLibraryTest, ClaimedDeviceBehindAGapIsListedButUnreachable) {
  FakePort port;
  port.devices = {FakeDevice{.target = 5, .claimed = true, .className = "Tape2"},
                  FakeDevice{.target = 6, .claimed = true, .className = "E:"}};
  driver_.ports = {port};
  ExecBlock block;
  EXPECT_EQ(Exec(block, 0, 5), SS_DEVICE_UNREACHABLE);
  EXPECT_EQ(block.srb.SRB_TargStat, 0);
  EXPECT_EQ(Record(0, 0, 5).DeviceHandle, kHandleUnreachable);
  EXPECT_EQ(Exec(block, 0, 6), SS_COMP);  // every drive letter is tried
  // Listed all the same: its type and stored INQUIRY data answer.
  SRB_GDEVBlock type{};
  type.SRB_Cmd = SC_GET_DEV_TYPE;
  type.SRB_Target = 5;
  EXPECT_EQ(Send(&type), SS_COMP);
}

TEST_F(AspiLibraryTest, ClaimedDeviceWhoseClassDeviceMayNotBeOpenedReportsThePermission) {
  FakePort port;
  port.devices = {FakeDevice{.target = 5, .claimed = true, .className = "Tape0"}};
  driver_.ports = {port};
  driver_.classOpenErrors = {{"Tape0", EACCES}};
  ExecBlock block;
  EXPECT_EQ(Exec(block, 0, 5), SS_ACCESS_DENIED);  // not 0x20: nothing else holds it
  EXPECT_EQ(block.srb.SRB_TargStat, 0);
  EXPECT_EQ(Record(0, 0, 5).DeviceHandle, kHandleUnreachable);
}

TEST_F(AspiLibraryTest, UnclaimedDeviceWithoutAPortHandleFailsAsAnInvalidHandle) {
  FakePort port;
  port.devices = {FakeDevice{.target = 1}};
  driver_.ports = {port};
  driver_.portOpenFails = {0};
  ExecBlock block;
  // The scan itself cannot open the port either: the port stays unscanned.
  EXPECT_EQ(Exec(block, 0, 1), SS_NO_DEVICE);
  driver_.portOpenFails.clear();
  HaInquiry(0);
  driver_.portOpenFails = {0};
  ASSERT_EQ(tables_->Adapters[0].Scanned, 1u);
  // Scanned with handles in place: drop this process's handle by a new
  // back end over the same tables, whose port opens fail.
  AspiLibrary other(*tables_, section_, {driver_, host_, version_, clock_});
  EXPECT_EQ(other.SendASPI32Command(&block.srb), EBADF);
}

TEST_F(AspiLibraryTest, FullDeviceTableRecordsWhatFits) {
  FakePort port;
  port.initiators = {20, 20, 20, 20};
  for (uint8_t bus = 0; bus < 4; ++bus) {
    for (uint8_t t = 0; t < 32; ++t)
      port.devices.push_back(FakeDevice{.bus = bus, .target = t});
  }
  driver_.ports = {port};
  HaInquiry(0);
  int inUse = 0;
  for (const DeviceRecord& r : tables_->Devices)
    inUse += r.InUse ? 1 : 0;
  EXPECT_EQ(inUse, 126);
  SRB_GDEVBlock srb{};
  srb.SRB_Cmd = SC_GET_DEV_TYPE;
  srb.SRB_Target = 125;
  EXPECT_EQ(Send(&srb), SS_COMP);
  srb.SRB_Target = 126;
  EXPECT_EQ(Send(&srb), SS_NO_DEVICE);
}

TEST_F(AspiLibraryTest, RefusedRescanLeavesRecordsAndHandlesAsTheyWere) {
  FakePort port;
  port.devices = {FakeDevice{.target = 1}};
  driver_.ports = {port};
  HaInquiry(0);
  const int index = Library().BackEnd().FindDevice(0, 0, 1, 0);
  const PortHandle before = Library().BackEnd().LocalHandle(index);
  const DeviceRecord saved = tables_->Devices[index];
  driver_.ports[0].rescanRefused = true;
  EXPECT_EQ(Library().RescanPort(0), 0);
  EXPECT_EQ(0, std::memcmp(&saved, &tables_->Devices[index], sizeof(saved)));
  EXPECT_EQ(Library().BackEnd().LocalHandle(index), before);
  EXPECT_TRUE(driver_.owns(before));
}

TEST_F(AspiLibraryTest, RescanReadsThePortAgainAndClosesOldHandles) {
  FakePort port;
  port.devices = {FakeDevice{.target = 1}};
  driver_.ports = {port};
  HaInquiry(0);
  const int handlesBefore = driver_.openHandles();
  driver_.ports[0].devices.push_back(FakeDevice{.target = 2});
  EXPECT_EQ(Library().RescanPort(0), 1);
  EXPECT_EQ(driver_.openHandles(), handlesBefore + 1);
  ExecBlock block;
  EXPECT_EQ(Exec(block, 0, 2), SS_COMP);
  EXPECT_EQ(Library().RescanPort(7), 0);  // no such port: nothing touched
}

TEST_F(AspiLibraryTest, FirstRequestReadsThePortEvenWhenItsRescanIsRefused) {
  FakePort port;
  port.rescanRefused = true;
  port.devices = {FakeDevice{.target = 1}};
  driver_.ports = {port};
  ExecBlock block;
  EXPECT_EQ(Exec(block, 0, 1), SS_COMP);
  EXPECT_EQ(tables_->Adapters[0].Scanned, 1u);
}

TEST_F(AspiLibraryTest, UnreadablePortIsTriedAgainAtTheNextRequest) {
  FakePort port;
  port.listingFails = false;
  port.devices = {FakeDevice{.target = 1}};
  driver_.ports = {port};
  Library();
  driver_.ports[0].listingFails = true;
  ExecBlock block;
  EXPECT_EQ(Exec(block, 0, 1), SS_NO_DEVICE);
  EXPECT_EQ(tables_->Adapters[0].Scanned, 0u);
  driver_.ports[0].listingFails = false;
  EXPECT_EQ(Exec(block, 0, 1), SS_COMP);
}

// Two processes share the tables; each has its own back end and handles.
TEST_F(AspiLibraryTest, SecondProcessAcquiresItsOwnHandles) {
  FakePort port;
  port.devices = {FakeDevice{.target = 1},
                  FakeDevice{.target = 5, .claimed = true, .className = "Tape0"}};
  driver_.ports = {port};
  ExecBlock block;
  EXPECT_EQ(Exec(block, 0, 1), SS_COMP);
  EXPECT_EQ(Exec(block, 0, 5), SS_COMP);

  FakePortDriver secondDriver(5000);  // the other process's handle numbers
  secondDriver.ports = driver_.ports;
  secondDriver.enumerated = true;
  AspiLibrary second(*tables_, section_, {secondDriver, host_, version_, clock_});
  for (uint8_t target : {1, 5}) {
    ExecBlock other;
    other.srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    other.srb.SRB_Target = target;
    other.srb.SRB_Flags = SRB_DIR_IN;
    other.srb.SRB_CDBLen = 6;
    EXPECT_EQ(second.SendASPI32Command(&other.srb), SS_COMP) << int(target);
  }
  for (PortHandle h : secondDriver.passThroughHandles)
    EXPECT_GE(h, 5000);
  EXPECT_EQ(secondDriver.rescans, 0);  // the port was already read

  // The first process rescans; the second notices and reacquires.
  EXPECT_EQ(Library().RescanPort(0), 1);
  const int opensBefore = secondDriver.openHandles();
  {
    ExecBlock other;
    other.srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    other.srb.SRB_Target = 1;
    other.srb.SRB_Flags = SRB_DIR_IN;
    other.srb.SRB_CDBLen = 6;
    EXPECT_EQ(second.SendASPI32Command(&other.srb), SS_COMP);
  }
  EXPECT_EQ(secondDriver.openHandles(), opensBefore);  // stale handles were closed
}

TEST_F(AspiLibraryTest, ForwardingPathHandsRequestsToTheHostLibrary) {
  version_ = platform::FixedSystemVersion(platform::PlatformFamily::kForwarding);
  ExecBlock block;
  block.srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  EXPECT_EQ(Send(&block.srb), SS_PENDING);
  EXPECT_TRUE(Library().Forwarding());
  EXPECT_EQ(Library().GetASPI32SupportInfo(), 0x0103u);
  EXPECT_EQ(host_.loads, 1);
}

TEST_F(AspiLibraryTest, ForwardedRescanReloadsTheHostLibraryAndWaits) {
  version_ = platform::FixedSystemVersion(platform::PlatformFamily::kForwarding);
  host_.count = 2;  // loaded twice already by others in this process
  EXPECT_EQ(Library().RescanPort(3), 1);
  EXPECT_EQ(host_.count, 1);  // freed until it failed, then loaded again
  ASSERT_EQ(host_.sent.size(), 1u);
  EXPECT_EQ(host_.sent[0][0], SC_RESCAN_SCSI_BUS);
  EXPECT_EQ(host_.sent[0][2], 3);
  EXPECT_EQ(clock_.SleptMilliseconds(), 2000u);
}

TEST_F(AspiLibraryTest, ForwardingStopsWhenTheHostLibraryCannotBeReloaded) {
  version_ = platform::FixedSystemVersion(platform::PlatformFamily::kForwarding);
  host_.reloadFails = true;
  EXPECT_EQ(Library().RescanPort(0), 0);
  EXPECT_FALSE(Library().Forwarding());
  EXPECT_EQ(Library().GetASPI32SupportInfo(), 0x0100u);
}

TEST_F(AspiLibraryTest, MissingHostLibraryLeavesTheNativePathWithoutPorts) {
  version_ = platform::FixedSystemVersion(platform::PlatformFamily::kForwarding);
  host_.available = false;
  SRB_HAInquiry srb{};
  EXPECT_EQ(Send(&srb), SS_INVALID_HA);
  EXPECT_FALSE(Library().Forwarding());
}

}  // namespace

// Two processes of one user, each with its library, tables and port driver,
// meeting only in the lock files of one folder: the drive at 0:0:1:0 of
// the ports "sim".
class DeviceHoldsTest : public ::testing::Test {
 protected:
  struct Process {
    Process(const std::string& folder, const std::string& name) : holds(folder, name) {
      FakePort port;
      port.devices = {FakeDevice{.target = 1}, FakeDevice{.target = 2}};
      driver.ports = {port};
      library = std::make_unique<AspiLibrary>(
          tables, section, AspiLibrary::Services{driver, host, version, clock, {}, &holds, "sim"});
      library->InitialiseSystemTables();
    }

    // SC_HOLD_DEVICE with |action| for target |target|; the holder's text,
    // if any, in |holder|.
    uint32_t Hold(uint32_t action, std::string* holder = nullptr, uint8_t target = 1) {
      char text[64] = {};
      SRB_HoldDevice srb{};
      srb.SRB_Cmd = SC_HOLD_DEVICE;
      srb.SRB_Target = target;
      srb.SRB_Hdr_Rsvd = action;
      srb.SRB_BufLen = sizeof(text);
      srb.SRB_BufPointer = reinterpret_cast<uint8_t*>(text);
      const uint32_t status = library->SendASPI32Command(&srb);
      EXPECT_EQ(srb.SRB_Status, status);
      if (holder != nullptr) *holder = text;
      return status;
    }

    // A command with |cdb| to target |target|.
    uint32_t Command(std::vector<uint8_t> cdb, uint8_t target = 1) {
      ExecBlock block;
      block.srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
      block.srb.SRB_Target = target;
      block.srb.SRB_Flags = SRB_DIR_OUT;
      block.srb.SRB_SenseLen = kMaxSenseLength;
      block.srb.SRB_CDBLen = static_cast<uint8_t>(cdb.size());
      std::memcpy(block.srb.CDBByte, cdb.data(), cdb.size());
      return library->SendASPI32Command(&block.srb);
    }

    FileDeviceHolds holds;
    SharedTables tables{};
    SharedSection section{};
    FakePortDriver driver;
    FakeHostAspi host;
    platform::FixedSystemVersion version{platform::PlatformFamily::kNative};
    platform::VirtualClock clock;
    std::unique_ptr<AspiLibrary> library;
  };

  std::string Folder() const { return folder_.Path().string(); }

  veltr_test::ScratchFolder folder_{"qorscsi-holds"};
  Process first_{Folder(), "process 1 (first)"};
  Process second_{Folder(), "process 2 (second)"};
};

TEST_F(DeviceHoldsTest, AHeldDeviceIsRefusedToAnotherProcessWithItsHolder) {
  EXPECT_EQ(first_.Hold(kHoldTake), SS_COMP);
  std::string holder;
  EXPECT_EQ(second_.Hold(kHoldTake, &holder), SS_DEVICE_HELD);
  EXPECT_EQ(holder, "process 1 (first)");
  EXPECT_EQ(second_.Hold(kHoldAsk, &holder), SS_DEVICE_HELD);
  EXPECT_EQ(holder, "process 1 (first)");
  EXPECT_EQ(first_.Hold(kHoldAsk), SS_COMP) << "its own hold is no refusal";
  // Another drive of the same port is free.
  EXPECT_EQ(second_.Hold(kHoldTake, nullptr, 2), SS_COMP);
  EXPECT_EQ(first_.Hold(kHoldRelease), SS_COMP);
  EXPECT_EQ(second_.Hold(kHoldAsk), SS_COMP);
  EXPECT_EQ(second_.Hold(kHoldTake), SS_COMP);
  EXPECT_EQ(first_.Hold(kHoldTake, &holder), SS_DEVICE_HELD);
  EXPECT_EQ(holder, "process 2 (second)");
}

TEST_F(DeviceHoldsTest, BesideAHolderOnlyCommandsThatMoveOrChangeTheDriveAreRefused) {
  ASSERT_EQ(first_.Hold(kHoldTake), SS_COMP);
  struct Case {
    const char* name;
    std::vector<uint8_t> cdb;
    bool refused;
  };
  const Case cases[] = {
      {"INQUIRY", {0x12, 0, 0, 0, 36, 0}, false},
      {"TEST UNIT READY", {0x00, 0, 0, 0, 0, 0}, false},
      {"MODE SENSE", {0x1A, 0, 0x3F, 0, 255, 0}, false},
      {"LOG SENSE", {0x4D, 0, 0x6E, 0, 0, 0, 0, 0x01, 0x40, 0}, false},
      {"READ BUFFER", {0x3C, 0x02, 0, 0, 0, 0, 0, 0, 0x10, 0}, false},
      {"SEND DIAGNOSTIC of a page", {0x1D, 0x10, 0, 0, 8, 0}, false},
      {"REQUEST SENSE", {0x03, 0, 0, 0, 18, 0}, false},
      {"REWIND", {0x01, 0, 0, 0, 0, 0}, true},
      {"READ", {0x08, 0x01, 0, 0, 1, 0}, true},
      {"WRITE", {0x0A, 0x01, 0, 0, 1, 0}, true},
      {"WRITE FILEMARKS", {0x10, 0, 0, 0, 1, 0}, true},
      {"SPACE", {0x11, 0x01, 0, 0, 1, 0}, true},
      {"LOAD UNLOAD", {0x1B, 0, 0, 0, 0, 0}, true},
      {"ERASE", {0x19, 0x01, 0, 0, 0, 0}, true},
      {"LOCATE", {0x2B, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {"MODE SELECT", {0x15, 0x10, 0, 0, 12, 0}, true},
      {"LOG SELECT", {0x4C, 0x02, 0xC0, 0, 0, 0, 0, 0, 0, 0}, true},
      {"WRITE BUFFER", {0x3B, 0x05, 0, 0, 0, 0, 0, 0x10, 0, 0}, true},
      {"self test", {0x1D, 0x04, 0, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t sent = second_.driver.passThroughHandles.size();
    EXPECT_EQ(second_.Command(c.cdb), c.refused ? SS_DEVICE_HELD : SS_COMP);
    EXPECT_EQ(second_.driver.passThroughHandles.size(), sent + (c.refused ? 0 : 1));
    EXPECT_EQ(first_.Command(c.cdb), SS_COMP) << "the holder's own commands go on";
    EXPECT_EQ(second_.Command(c.cdb, 2), SS_COMP) << "another drive is not held";
  }
  ASSERT_EQ(first_.Hold(kHoldRelease), SS_COMP);
  EXPECT_EQ(second_.Command({0x01, 0, 0, 0, 0, 0}), SS_COMP);
}

TEST_F(DeviceHoldsTest, TakesOfOneProcessNestAndTheLastReleaseLetsGo) {
  EXPECT_EQ(first_.Hold(kHoldTake), SS_COMP);
  EXPECT_EQ(first_.Hold(kHoldTake), SS_COMP);
  EXPECT_EQ(first_.driver.holdCalls.size(), 1u) << "the system is asked once";
  EXPECT_EQ(first_.Hold(kHoldRelease), SS_COMP);
  EXPECT_EQ(second_.Hold(kHoldTake), SS_DEVICE_HELD);
  EXPECT_EQ(first_.Hold(kHoldRelease), SS_COMP);
  ASSERT_EQ(first_.driver.holdCalls.size(), 2u);
  EXPECT_FALSE(first_.driver.holdCalls[1].hold);
  EXPECT_EQ(first_.driver.holdCalls[1].address.TargetId, 1);
  EXPECT_EQ(second_.Hold(kHoldTake), SS_COMP);
  EXPECT_EQ(first_.Hold(kHoldRelease), SS_COMP) << "a release without a take changes nothing";
  EXPECT_EQ(first_.Hold(kHoldTake), SS_DEVICE_HELD);
}

TEST_F(DeviceHoldsTest, ADeviceTheSystemGivesToAnotherProgramIsRefusedWithWhatIsKnown) {
  first_.driver.holdError = EBUSY;
  first_.driver.holdHolder = "process 99 (sg_dd)";
  std::string holder;
  EXPECT_EQ(first_.Hold(kHoldTake, &holder), SS_DEVICE_HELD);
  EXPECT_EQ(holder, "process 99 (sg_dd)");
  first_.driver.holdHolder.clear();
  EXPECT_EQ(first_.Hold(kHoldTake, &holder), SS_DEVICE_HELD);
  EXPECT_EQ(holder, "another program");
  // The refused take holds nothing.
  EXPECT_EQ(second_.Hold(kHoldTake), SS_COMP);
}

// Another user's program, or one of another kind, holds the device where
// the system tells it (Linux: the sg node's exclusive open): asking finds it.
TEST_F(DeviceHoldsTest, ADeviceTheSystemKeepsForAnotherProgramIsAskedAsHeld) {
  first_.driver.heldElsewhere[1] = "process 99 (sg_dd)";
  std::string holder;
  EXPECT_EQ(first_.Hold(kHoldAsk, &holder), SS_DEVICE_HELD);
  EXPECT_EQ(holder, "process 99 (sg_dd)");
  first_.driver.heldElsewhere[1].clear();
  EXPECT_EQ(first_.Hold(kHoldAsk, &holder), SS_DEVICE_HELD);
  EXPECT_EQ(holder, "another program");
  EXPECT_EQ(first_.Hold(kHoldAsk, nullptr, 2), SS_COMP) << "another drive is free";
  // A hold of another process of this user names that process first.
  ASSERT_EQ(second_.Hold(kHoldTake), SS_COMP);
  EXPECT_EQ(first_.Hold(kHoldAsk, &holder), SS_DEVICE_HELD);
  EXPECT_EQ(holder, "process 2 (second)");
}

TEST_F(DeviceHoldsTest, ADeviceGoneSinceItWasTakenIsStillLetGo) {
  ASSERT_EQ(first_.Hold(kHoldTake), SS_COMP);
  first_.driver.ports[0].devices = {FakeDevice{.target = 2}};
  ASSERT_EQ(first_.library->RescanPort(0), 1);
  EXPECT_EQ(first_.Hold(kHoldAsk), SS_NO_DEVICE);
  EXPECT_EQ(first_.Hold(kHoldRelease), SS_COMP);
  EXPECT_EQ(second_.Hold(kHoldTake), SS_COMP);
}

TEST_F(DeviceHoldsTest, MalformedHoldRequestsAreRefused) {
  EXPECT_EQ(first_.Hold(7), SS_INVALID_SRB);
  SRB_HoldDevice srb{};
  srb.SRB_Cmd = SC_HOLD_DEVICE;
  srb.SRB_Target = 1;
  srb.SRB_Hdr_Rsvd = kHoldTake;
  srb.SRB_BufLen = 16;  // and no buffer
  EXPECT_EQ(first_.library->SendASPI32Command(&srb), SS_INVALID_SRB);
  EXPECT_EQ(second_.Hold(kHoldTake), SS_COMP) << "nothing was taken";
}
