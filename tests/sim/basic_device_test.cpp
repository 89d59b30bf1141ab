/*
 * Runs single SCSI commands against a simulated device and checks the status, the sense data, the
 * transfer count and every byte of the host buffer. Each command goes through Execute, which fills
 * the buffer with a known byte first, so a test can tell what the device wrote from what it left
 * alone. Tables of cases drive the tests over device kinds, allocation lengths and refused
 * commands; single tests cover name truncation, readiness, sense requests and transfer direction.
 * Each test makes its own device, so no state passes between them.
 */
#include "sim/basic_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <vector>

#include "platform/clock.h"
#include "sim/device_factory.h"
#include "sim/sense.h"
#include "tests/sim/sim_test_support.h"

namespace sim {
namespace {

using sim_test::InquiryCdb;

// Any value would do that the device is unlikely to write; zero would not, as it is common in
// inquiry and sense data and a stray write of it would go unseen.
constexpr uint8_t kCanary = 0xA5;

// One command run on a device, with a host buffer of |bufferSize| bytes
// filled with kCanary.
struct Outcome {
  CommandResult result;
  std::vector<uint8_t> buffer;
};

// The request only views |cdb| and the buffer, so the caller keeps the command bytes alive for the
// call, and the buffer gets its final size before request.Data is set. A |bufferSize| of 0 gives
// the device an empty view.
Outcome Execute(ScsiDevice& device, std::span<const uint8_t> cdb, size_t bufferSize,
                DataDirection direction = DataDirection::kIn) {
  Outcome run;
  run.buffer.assign(bufferSize, kCanary);
  CommandRequest request;
  request.Cdb = cdb;
  request.Direction = direction;
  request.Data = run.buffer;
  run.result.Transferred = 999;  // the device must set it
  device.Execute(request, run.result);
  return run;
}

BasicDevice XrDrive() {
  return BasicDevice(InquiryIdentity{kPeripheralTape, true, "XR", "DDS4-DRIVE", "1.10"});
}

// |type| is expected in byte 0 of the inquiry data, and |removable| as the top bit of byte 1.
struct KindCase {
  DeviceKind kind;
  uint8_t type;
  bool removable;
};

// Names the case in test output.
void PrintTo(const KindCase& c, std::ostream* os) {
  *os << KindName(c.kind);
}

// Every kind the factory answers with a BasicDevice (xr-dds has a drive of
// its own).
const KindCase kKinds[] = {
    {DeviceKind::kTape, 1, true},     {DeviceKind::kDisk, 0, false},
    {DeviceKind::kCdrom, 5, true},    {DeviceKind::kChanger, 8, false},
    {DeviceKind::kScanner, 6, false}, {DeviceKind::kProcessor, 3, false},
};

class SimBasicDeviceKind : public testing::TestWithParam<KindCase> {};

// The clock is declared before the device, which is made with a reference to it, so it is
// destroyed after the device. The command asks for 96 bytes but only the standard inquiry data may
// arrive.
TEST_P(SimBasicDeviceKind, FactoryDeviceReportsTheKindsTypeAndNames) {
  const KindCase& c = GetParam();
  DeviceConfig config;
  config.Kind = c.kind;
  config.Vendor = "VEND";
  config.Product = "A PRODUCT";
  config.Revision = "9.9";
  platform::VirtualClock clock;
  const std::unique_ptr<ScsiDevice> device = MakeDevice(config, clock);

  const auto cdb = InquiryCdb(96);
  const Outcome run = Execute(*device, cdb, 96);
  ASSERT_EQ(run.result.Status, kStatusGood);
  ASSERT_EQ(run.result.Transferred, kStandardInquiryLength);
  // Byte 4 counts the bytes that follow it: 36 in all less the first 5 gives 31.
  const std::array<uint8_t, 8> header{
      c.type, static_cast<uint8_t>(c.removable ? 0x80 : 0x00), 0x02, 0x02, 31, 0, 0, 0};
  EXPECT_TRUE(std::equal(header.begin(), header.end(), run.buffer.begin()));
  // The fields are 8, 16 and 4 characters wide and padded with spaces, so "9.9" becomes "9.9 ".
  EXPECT_EQ(sim_test::InquiryNames(run.buffer.data()), "VEND    A PRODUCT       9.9 ");
  EXPECT_TRUE(
      std::equal(run.buffer.begin(), run.buffer.begin() + 36, device->StandardInquiry().begin()));
}

// googletest allows only letters, digits and underscores in these names, hence the dashes are
// removed.
INSTANTIATE_TEST_SUITE_P(Kinds, SimBasicDeviceKind, testing::ValuesIn(kKinds), [](const auto& row) {
  std::string name(KindName(row.param.kind));
  std::erase(name, '-');
  return name;
});

// "VENDORNAME" keeps 8 of its 10 characters, the product 16 of 21 and "12345" its first 4, with no
// terminator between the fields.
TEST(SimBasicDevice, LongNamesAreCutToTheirFields) {
  const BasicDevice device(
      InquiryIdentity{kPeripheralDisk, false, "VENDORNAME", "PRODUCT-NAME-TOO-LONG", "12345"});
  EXPECT_EQ(sim_test::InquiryNames(device.StandardInquiry().data()),
            "VENDORNAPRODUCT-NAME-TOO1234");
}

// |transferred| is the smallest of the allocation length, the buffer size and the 36 bytes of
// inquiry data: 36, 10 and 36 give 10.
struct AllocationCase {
  uint16_t allocation;
  size_t buffer;
  size_t transferred;
};

// Names the case in test output.
void PrintTo(const AllocationCase& c, std::ostream* os) {
  *os << "allocation " << c.allocation << ", buffer " << c.buffer;
}

const AllocationCase kAllocations[] = {
    {36, 36, 36},      // exactly the data
    {255, 64, 36},     // more asked than there is
    {5, 64, 5},        // a short allocation length
    {0, 64, 0},        // nothing asked
    {36, 10, 10},      // a host buffer shorter than the allocation length
    {0x0100, 64, 36},  // the allocation length's high byte counts
    {36, 0, 0},        // no buffer at all
};

class SimBasicDeviceAllocation : public testing::TestWithParam<AllocationCase> {};

// A short transfer is no error: the status stays good and there is no sense data. The count is
// asserted before it is used as an offset into the buffer, since a wrong one could run past its
// end.
TEST_P(SimBasicDeviceAllocation, InquiryMovesExactlyWhatFits) {
  const AllocationCase& c = GetParam();
  BasicDevice device = XrDrive();
  const auto cdb = InquiryCdb(c.allocation);
  const Outcome run = Execute(device, cdb, c.buffer);
  EXPECT_EQ(run.result.Status, kStatusGood);
  EXPECT_EQ(run.result.SenseLength, 0u);
  ASSERT_EQ(run.result.Transferred, c.transferred);
  const auto inquiry = device.StandardInquiry();
  EXPECT_TRUE(std::equal(run.buffer.begin(), run.buffer.begin() + c.transferred, inquiry.begin()));
  EXPECT_TRUE(std::all_of(run.buffer.begin() + c.transferred, run.buffer.end(), [](uint8_t b) {
    return b == kCanary;
  })) << "bytes past the transfer were written";
}

INSTANTIATE_TEST_SUITE_P(Cases, SimBasicDeviceAllocation, testing::ValuesIn(kAllocations));

// In |keySpecific| the first byte holds flags and a bit number, the other two the index of the
// faulty CDB byte. 0xC9, 0, 1 is 0x80 (valid) + 0x40 (in the CDB) + 0x08 (bit number given) + 1,
// so bit 1 of byte 1; 0xC0, 0, 2 names byte 2 without a bit. Empty braces mean three zeros.
struct RefusedCase {
  const char* name;
  std::vector<uint8_t> cdb;
  SenseKey key;
  AdditionalSense code;
  std::array<uint8_t, 3> keySpecific;
};

// Names the case in test output.
void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

const RefusedCase kRefused[] = {
    {"EvpdPage",
     {0x12, 0x01, 0x80, 0, 96, 0},
     SenseKey::kIllegalRequest,
     asc::kInvalidFieldInCdb,
     {0xC8, 0x00, 0x01}},
    {"CmdDt",
     {0x12, 0x02, 0x00, 0, 96, 0},
     SenseKey::kIllegalRequest,
     asc::kInvalidFieldInCdb,
     {0xC9, 0x00, 0x01}},
    {"PageWithoutEvpd",
     {0x12, 0x00, 0x83, 0, 96, 0},
     SenseKey::kIllegalRequest,
     asc::kInvalidFieldInCdb,
     {0xC0, 0x00, 0x02}},
    {"ShortInquiryCdb", {0x12, 0x00, 0x00}, SenseKey::kIllegalRequest, asc::kInvalidFieldInCdb, {}},
    {"Read6",
     {0x08, 0, 0, 1, 0, 0},
     SenseKey::kIllegalRequest,
     asc::kInvalidCommandOperationCode,
     {}},
    {"ModeSense6",
     {0x1A, 0, 0x3F, 0, 96, 0},
     SenseKey::kIllegalRequest,
     asc::kInvalidCommandOperationCode,
     {}},
    {"VendorSpecific",
     {0xC0, 0, 0, 0, 0, 0},
     SenseKey::kIllegalRequest,
     asc::kInvalidCommandOperationCode,
     {}},
    {"EmptyCdb", {}, SenseKey::kIllegalRequest, asc::kInvalidCommandOperationCode, {}},
};

class SimBasicDeviceRefused : public testing::TestWithParam<RefusedCase> {};

// A refused command must leave the whole buffer untouched and replace the preset count with 0.
TEST_P(SimBasicDeviceRefused, EndsInCheckConditionWithoutData) {
  const RefusedCase& c = GetParam();
  BasicDevice device = XrDrive();
  const Outcome run = Execute(device, c.cdb, 96);
  EXPECT_EQ(run.result.Status, kStatusCheckCondition);
  EXPECT_EQ(run.result.Transferred, 0u);
  EXPECT_TRUE(
      std::all_of(run.buffer.begin(), run.buffer.end(), [](uint8_t b) { return b == kCanary; }));
  // Only the first SenseLength bytes are decoded, so a device that fills in sense data without
  // setting its length fails here.
  const auto sense =
      DecodeFixedSense(std::span<const uint8_t>(run.result.Sense.data(), run.result.SenseLength));
  ASSERT_TRUE(sense.has_value());
  EXPECT_EQ(sense->Key, c.key);
  EXPECT_EQ(sense->Code, c.code);
  EXPECT_EQ(sense->KeySpecific, c.keySpecific);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimBasicDeviceRefused, testing::ValuesIn(kRefused),
                         [](const auto& row) { return row.param.name; });

TEST(SimBasicDevice, TestUnitReadyIsGoodWithoutData) {
  BasicDevice device = XrDrive();
  const std::array<uint8_t, 6> cdb{op::kTestUnitReady, 0, 0, 0, 0, 0};
  const Outcome run = Execute(device, cdb, 0, DataDirection::kNone);
  EXPECT_EQ(run.result.Status, kStatusGood);
  EXPECT_EQ(run.result.SenseLength, 0u);
  EXPECT_EQ(run.result.Transferred, 0u);
}

// One device answers all three requests. Allocations of 18, 4 and 255 bytes yield 18, 4 and 18,
// and the 64-byte buffer leaves room to check the byte just past the data.
TEST(SimBasicDevice, RequestSenseReturnsNoSenseCutToTheAllocation) {
  BasicDevice device = XrDrive();
  for (const uint8_t allocation : {uint8_t{18}, uint8_t{4}, uint8_t{255}}) {
    const std::array<uint8_t, 6> cdb{op::kRequestSense, 0, 0, 0, allocation, 0};
    const Outcome run = Execute(device, cdb, 64);
    EXPECT_EQ(run.result.Status, kStatusGood);
    const size_t expected = std::min<size_t>(allocation, kFixedSenseLength);
    ASSERT_EQ(run.result.Transferred, expected) << int{allocation};
    // Byte 7 counts the bytes after it, 18 - 8 = 10; the bytes not listed are zero.
    const std::array<uint8_t, 18> noSense{0x70, 0, 0, 0, 0, 0, 0, 10};
    EXPECT_TRUE(std::equal(run.buffer.begin(), run.buffer.begin() + expected, noSense.begin()));
    EXPECT_EQ(run.buffer[expected], kCanary);
  }
}

// Allocation length and buffer both fit the full 36 bytes, so the direction alone holds the data
// back, and the command still ends with good status.
TEST(SimBasicDevice, NoDataMovesUnlessTheRequestReadsFromTheDevice) {
  BasicDevice device = XrDrive();
  const auto cdb = InquiryCdb(36);
  for (const DataDirection direction : {DataDirection::kNone, DataDirection::kOut}) {
    const Outcome run = Execute(device, cdb, 36, direction);
    EXPECT_EQ(run.result.Status, kStatusGood);
    EXPECT_EQ(run.result.Transferred, 0u);
    EXPECT_TRUE(
        std::all_of(run.buffer.begin(), run.buffer.end(), [](uint8_t b) { return b == kCanary; }));
  }
}

}  // namespace
}  // namespace sim
