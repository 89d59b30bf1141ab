// The emulated XR DDS drive behind the whole request path: the program's
// transport, the request library, the emulator's port driver. The commands
// are the program's own CDBs.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "sim/cdb.h"
#include "sim/xr_dds_models.h"
#include "sim/xr_firmware_image.h"
#include "tests/support/emulated_stack.h"

namespace {

constexpr char kScenario[] = R"(
[port 0]
driver = aic7xxx
[device 0:0:5:0]
kind = xr-dds
model = DDS4
serial = 410223A
loaded = tape
queue = cleaner, other
operator-delay = 5
[cartridge tape]
content = 32768, 2 x 65536, filemark
[cartridge cleaner]
type = cleaning
[cartridge other]
type = blank
)";

constexpr uint8_t kTarget = 5;

class XrStack : public testing::Test {
 protected:
  XrStack() : stack_(kScenario) {}

  // Sends |cdb| to the drive as the program does; returns the result word.
  int32_t Send(std::span<const uint8_t> cdb, uint32_t length = 0, int direction = 0,
               int timeout = 30) {
    veltr::ScsiTransport& t = stack_.transport;
    return t
        .ExecuteScsiCommand(
            &t.CommandBlock, 0, kTarget, 0, cdb.data(), static_cast<int>(cdb.size()),
            length > 0 ? t.TransferBuffer.data() : nullptr, length, direction, timeout)
        .Status;
  }
  // The program's TEST UNIT READY; returns the result word.
  int32_t TestUnitReady() {
    const std::array<uint8_t, 6> cdb{};
    return Send(cdb);
  }
  // The additional sense code and qualifier of the last failure.
  std::pair<uint8_t, uint8_t> Asc() const {
    return {stack_.transport.SenseData[12], stack_.transport.SenseData[13]};
  }

  veltr_test::EmulatedStack stack_;
};

TEST_F(XrStack, ReadsTheIdentityTheProgramCaptures) {
  veltr::ScsiTransport& t = stack_.transport;
  const std::array<uint8_t, 6> inquiry{0x12, 0, 0, 0, 0x80, 0};
  ASSERT_EQ(Send(inquiry, 128, veltr::kDirectionIn), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.TransferBuffer.data()) + 8, 28),
            "XR      DDS4-DRIVE      1.10");

  const std::array<uint8_t, 6> productCode{0x12, 0x01, 0xC0, 0x00, 0x5E, 0x00};
  std::fill_n(t.TransferBuffer.begin(), 94, 0);
  ASSERT_EQ(Send(productCode, 94, veltr::kDirectionIn), 0);
  const auto* page = reinterpret_cast<const char*>(t.TransferBuffer.data());
  const char* equals = static_cast<const char*>(std::memchr(page + 73, '=', 94 - 73));
  ASSERT_NE(equals, nullptr);
  EXPECT_EQ(std::string(equals + 2), "0x00040001");

  // The serial number: after the power-on unit attention, which the program
  // answers with TEST UNIT READY and one more try.
  const std::array<uint8_t, 10> serial{0x3C, 0x01, 0x01, 0x00, 0x01, 0x84, 0x00, 0x00, 0x07, 0x00};
  EXPECT_EQ(Send(serial, 7, veltr::kDirectionIn), 2);
  EXPECT_EQ(Asc(), (std::pair<uint8_t, uint8_t>{0x29, 0x00}));
  EXPECT_EQ(TestUnitReady(), 0);
  ASSERT_EQ(Send(serial, 7, veltr::kDirectionIn), 0);
  EXPECT_EQ(std::string(page, 7), "410223A");
}

TEST_F(XrStack, ShortAndLongBlocksReportTheirResidue) {
  veltr::ScsiTransport& t = stack_.transport;
  ASSERT_NE(TestUnitReady(), 0) << "the power-on unit attention";
  const auto information = [&] {
    const uint8_t* sense = t.CommandBlock.SenseArea;
    return sim::GetBe32(std::span<const uint8_t>(sense, 18), 3);
  };
  const std::array<uint8_t, 6> read64k{0x08, 0x00, 0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(Send(read64k, 65536, veltr::kDirectionIn), 2);
  EXPECT_EQ(t.CommandBlock.SenseArea[2] & 0x20, 0x20) << "ILI";
  EXPECT_EQ(information(), 32768u) << "65536 asked for a block of 32768";
  EXPECT_EQ(Send(read64k, 65536, veltr::kDirectionIn), 0) << "an exact block";
  const std::array<uint8_t, 6> read512{0x08, 0x00, 0x00, 0x02, 0x00, 0x00};
  EXPECT_EQ(Send(read512, 512, veltr::kDirectionIn), 2);
  EXPECT_EQ(information(), static_cast<uint32_t>(512 - 65536)) << "a longer block: negative";
  EXPECT_EQ(Send(read64k, 65536, veltr::kDirectionIn), 2);
  EXPECT_EQ(t.CommandBlock.SenseArea[2] & 0x80, 0x80) << "filemark";
  EXPECT_EQ(Send(read64k, 65536, veltr::kDirectionIn), 2);
  EXPECT_EQ(t.CommandBlock.SenseArea[2] & 0x0F, 0x08) << "BLANK CHECK at end of data";
  EXPECT_EQ(Asc(), (std::pair<uint8_t, uint8_t>{0x00, 0x05}));
}

TEST_F(XrStack, CleaningAsTheReadWriteTestWaitsForIt) {
  ASSERT_NE(TestUnitReady(), 0) << "the power-on unit attention";
  const std::array<uint8_t, 6> unload{0x1B, 0, 0, 0, 0, 0};
  ASSERT_EQ(Send(unload, 0, 1, -1), 0);
  // Waiting for a cleaning cartridge: TEST UNIT READY every 2 seconds until
  // 30h/03h, then until the drive stops reporting it.
  const auto waitFor = [&](auto done) {
    for (int attempt = 0; attempt <= 30; ++attempt) {
      if (done()) return true;
      stack_.clock.Sleep(2000);
    }
    return false;
  };
  const auto cleaning = [&] {
    return TestUnitReady() == 2 && Asc() == std::pair<uint8_t, uint8_t>{0x30, 0x03};
  };
  ASSERT_TRUE(waitFor(cleaning));
  ASSERT_TRUE(waitFor([&] { return !cleaning(); }));
  EXPECT_EQ(Asc(), (std::pair<uint8_t, uint8_t>{0x3A, 0x00})) << "the cartridge is out";
  // Then a data tape: becoming ready is accepted at once, ready follows.
  ASSERT_TRUE(waitFor([&] {
    return TestUnitReady() == 2 && Asc() == std::pair<uint8_t, uint8_t>{0x04, 0x01};
  }));
  ASSERT_TRUE(waitFor([&] { return TestUnitReady() == 0; }));
}

TEST_F(XrStack, FirmwareDownloadThenTheDriveIsReadyWithinTheWait) {
  veltr::ScsiTransport& t = stack_.transport;
  ASSERT_NE(TestUnitReady(), 0) << "the power-on unit attention";
  const sim::XrModel& model = *sim::FindXrModel("DDS4");
  sim::FirmwareImageRequest request;
  request.ProductCode = std::string(model.ProductCode);
  request.Generation = model.Generation;
  request.Revision = "1.20";
  request.PayloadBytes = 3 * 65504;
  request.Pieces = 3;
  for (const std::vector<uint8_t>& piece : sim::BuildFirmwareImage(request)) {
    std::fill(t.TransferBuffer.begin(), t.TransferBuffer.end(), 0);
    std::copy(piece.begin(), piece.end(), t.TransferBuffer.begin());
    const auto n = static_cast<uint32_t>(piece.size());
    const std::array<uint8_t, 10> download{0x3B,
                                           0x04,
                                           0x01,
                                           0,
                                           0,
                                           0,
                                           static_cast<uint8_t>(n >> 16),
                                           static_cast<uint8_t>(n >> 8),
                                           static_cast<uint8_t>(n),
                                           0};
    ASSERT_EQ(Send(download, n, veltr::kDirectionOut, 60), 0);
  }
  // The download procedure waits 60 s, then runs the self test and TEST UNIT
  // READY, 2 s apart, until the drive is ready or reports no tape.
  stack_.clock.Sleep(60000);
  const std::array<uint8_t, 6> selfTest{0x1D, 0x04, 0, 0, 0, 0};
  bool ready = false;
  for (int attempt = 0; attempt < 10 && !ready; ++attempt) {
    TestUnitReady();
    Send(selfTest, 0, veltr::kDirectionOut, 120);
    const int32_t status = TestUnitReady();
    ready = status == 0 || (status == 2 && Asc() == std::pair<uint8_t, uint8_t>{0x3A, 0x00});
    if (!ready) stack_.clock.Sleep(2000);
  }
  ASSERT_TRUE(ready);
  const std::array<uint8_t, 6> inquiry{0x12, 0, 0, 0, 0x80, 0};
  ASSERT_EQ(Send(inquiry, 128, veltr::kDirectionIn), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.TransferBuffer.data()) + 32, 4), "1.20");
}

}  // namespace
