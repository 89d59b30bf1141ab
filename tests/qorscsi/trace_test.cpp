// The command trace: one line per command through any port driver, to
// standard error or a file, with the address, CDB, direction, length, target
// and adapter status, sense data or the system error, and the time taken.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/clock.h"
#include "qorscsi/trace_port_driver.h"
#include "tests/support/fake_port_driver.h"

namespace {

using namespace qorscsi;
using veltr_test::FakeAnswer;
using veltr_test::FakeDevice;
using veltr_test::FakePort;
using veltr_test::FakePortDriver;

// A 6-byte command to |address| without data.
PassThroughRequest Command(const uint8_t (&cdb)[6], ScsiAddress address) {
  PassThroughRequest request;
  request.Address = address;
  request.Cdb = cdb;
  request.CdbLength = sizeof(cdb);
  return request;
}

TEST(CommandTrace, OneLinePerOutcome) {
  const uint8_t selfTest[6] = {0x1D, 0x04, 0, 0, 0, 0};
  const uint8_t sense[14] = {0x70, 0, 0x02, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x3A, 0};
  PassThroughRequest request = Command(selfTest, ScsiAddress{1, 0, 5, 2});
  request.Sense = const_cast<uint8_t*>(sense);
  request.SenseCapacity = sizeof(sense);
  struct Case {
    const char* name;
    uint8_t direction;
    uint32_t length;
    int outcome;
    PassThroughResult result;
    std::string expected;
  };
  const Case cases[] = {
      {"good, no data",
       kDataUnspecified,
       0,
       0,
       {0, 0, 0},
       "qorscsi[42] 1:0:5:2 cdb 1D 04 00 00 00 00 none 0 -> status 00 host 00 sense - 7 ms"},
      {"check condition with sense",
       kDataIn,
       36,
       0,
       {2, 14, 0},
       "qorscsi[42] 1:0:5:2 cdb 1D 04 00 00 00 00 in 36 -> status 02 host 00 sense 70 00 02 00 "
       "00 00 00 0A 00 00 00 00 3A 00 7 ms"},
      {"refused by the system",
       kDataOut,
       8,
       EPERM,
       {0, 0, 0},
       "qorscsi[42] 1:0:5:2 cdb 1D 04 00 00 00 00 out 8 -> error 1 (Operation not permitted) host "
       "00 sense - 7 ms"},
      {"adapter status",
       kDataIn,
       512,
       ETIMEDOUT,
       {0, 0, 0x03},
       "qorscsi[42] 1:0:5:2 cdb 1D 04 00 00 00 00 in 512 -> error 110 (Connection timed out) host "
       "03 sense - 7 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    request.DataIn = c.direction;
    request.DataLength = c.length;
    EXPECT_EQ(TraceLine(42, request, c.outcome, c.result, 7), c.expected);
  }
}

TEST(CommandTrace, WrapsAnyDriverAndPassesEveryCallOn) {
  auto inner = std::make_unique<FakePortDriver>();
  FakePortDriver& fake = *inner;
  FakePort port;
  port.devices = {FakeDevice{.target = 3}};
  fake.ports = {port};
  fake.answer = FakeAnswer{0, 2, {0x70, 0, 0x05}};
  std::vector<std::string> lines;
  platform::VirtualClock clock;
  TracingPortDriver trace(
      std::move(inner), [&](const std::string& l) { lines.push_back(l); }, clock);
  PortHandle handle = kInvalidPortHandle;
  ASSERT_EQ(trace.OpenPort(0, &handle), 0);
  PortInventory inventory;
  ASSERT_EQ(trace.GetInquiryData(handle, &inventory), 0);
  EXPECT_EQ(inventory.Devices.size(), 1u);
  EXPECT_TRUE(lines.empty());  // only commands are traced

  const uint8_t testUnitReady[6] = {};
  uint8_t sense[32] = {};
  PassThroughRequest request = Command(testUnitReady, ScsiAddress{0, 0, 3, 0});
  request.Sense = sense;
  request.SenseCapacity = sizeof(sense);
  PassThroughResult result;
  EXPECT_EQ(trace.PassThrough(handle, request, &result), 0);
  EXPECT_EQ(result.ScsiStatus, 2);  // the answer is the wrapped driver's
  fake.answer = FakeAnswer{EIO, 0, {}};
  EXPECT_EQ(trace.PassThrough(handle, request, &result), EIO);
  ASSERT_EQ(lines.size(), 2u);
  const std::string pid = "qorscsi[" + std::to_string(getpid()) + "] ";
  EXPECT_EQ(lines[0], pid +
                          "0:0:3:0 cdb 00 00 00 00 00 00 none 0 -> status 02 host 00 sense 70 "
                          "00 05 0 ms");
  EXPECT_EQ(lines[1], pid +
                          "0:0:3:0 cdb 00 00 00 00 00 00 none 0 -> error 5 (Input/output "
                          "error) host 00 sense - 0 ms");
  trace.Close(handle);
  EXPECT_EQ(fake.openHandles(), 0);
}

TEST(CommandTrace, SettingChoosesNoneStandardErrorOrAFile) {
  platform::VirtualClock clock;
  std::string note;
  auto plain = std::make_unique<FakePortDriver>();
  PortDriver* raw = plain.get();
  EXPECT_EQ(WithTrace(std::move(plain), nullptr, clock, &note).get(), raw);
  plain = std::make_unique<FakePortDriver>();
  raw = plain.get();
  EXPECT_EQ(WithTrace(std::move(plain), "", clock, &note).get(), raw);
  for (const char* standardError : {"stderr", "1"}) {
    auto traced = WithTrace(std::make_unique<FakePortDriver>(), standardError, clock, &note);
    EXPECT_NE(dynamic_cast<TracingPortDriver*>(traced.get()), nullptr) << standardError;
  }
  EXPECT_TRUE(note.empty());

  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("qorscsi-trace-" + std::to_string(getpid()) + ".txt");
  std::filesystem::remove(file);
  {
    auto inner = std::make_unique<FakePortDriver>();
    FakePort port;
    port.devices = {FakeDevice{.target = 1}};
    inner->ports = {port};
    auto traced = WithTrace(std::move(inner), file.c_str(), clock, &note);
    PortHandle handle = kInvalidPortHandle;
    ASSERT_EQ(traced->OpenPort(0, &handle), 0);
    const uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    uint8_t data[36] = {};
    PassThroughRequest request = Command(inquiry, ScsiAddress{0, 0, 1, 0});
    request.DataIn = kDataIn;
    request.Data = data;
    request.DataLength = sizeof(data);
    PassThroughResult result;
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(traced->PassThrough(handle, request, &result), 0);
  }
  EXPECT_TRUE(note.empty());
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::ifstream in(file);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    EXPECT_NE(line.find("0:0:1:0 cdb 12 00 00 00 24 00 in 36 -> status 00"), std::string::npos)
        << line;
  }
  EXPECT_EQ(count, 2);
  std::filesystem::remove(file);

  auto fallback =
      WithTrace(std::make_unique<FakePortDriver>(), "/nonexistent/folder/trace.txt", clock, &note);
  EXPECT_NE(dynamic_cast<TracingPortDriver*>(fallback.get()), nullptr);
  EXPECT_NE(note.find("/nonexistent/folder/trace.txt"), std::string::npos) << note;
}

}  // namespace
