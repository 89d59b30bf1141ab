// The iscsi port driver with libiscsi against tgt: connections the target
// drops, rescans and CHAP, where only a real target shows that the driver and
// libiscsi get them right.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qorscsi/port_driver.h"
#include "qorscsi/ports/iscsi/iscsi_port_driver.h"
#include "qorscsi/ports/iscsi/iscsi_target_ids.h"
#include "qorscsi/ports/iscsi/libiscsi_network.h"
#include "tests/iscsi_tgt/tgt_target.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace qorscsi;
using namespace veltr_test;

constexpr char kUser[] = "veltr-bench";
constexpr char kPassword[] = "tape-Secret-42";

class IscsiDriverOnTgtTest : public ::testing::Test {
 protected:
  void Start(const TgtOptions& options = {}) {
    std::string error;
    ASSERT_TRUE(target_.Start(options, &error)) << "tgt cannot run here: " << error;
  }

  IscsiPortDriver& Driver(std::optional<ChapCredentials> chap = std::nullopt,
                          IscsiTargetIds* ids = nullptr) {
    driver_ = MakeDriver(std::move(chap), ids);
    EXPECT_EQ(driver_->OpenPort(0, &handle_), 0);
    return *driver_;
  }

  std::unique_ptr<IscsiPortDriver> MakeDriver(std::optional<ChapCredentials> chap = std::nullopt,
                                              IscsiTargetIds* ids = nullptr) {
    IscsiPortDriverOptions options;
    options.Portals = {IscsiPortal{"127.0.0.1", target_.Port(), ""}};
    options.Initiator = "iqn.2024-01.org.veltr.test:initiator";
    options.Chap = std::move(chap);
    options.Log = [this](const std::string& line) { log_.push_back(line); };
    options.TargetIds = ids;
    return std::make_unique<IscsiPortDriver>(MakeLibiscsiNetwork(), std::move(options));
  }

  // TEST UNIT READY to the tape (target |target|); the driver's result, the
  // status in |status|.
  int TestUnitReady(uint8_t* status = nullptr, uint8_t target = 0, uint8_t lun = kTgtTapeLun) {
    static constexpr uint8_t kCdb[6] = {};
    std::array<uint8_t, 32> sense{};
    PassThroughRequest request;
    request.Address = ScsiAddress{0, 0, target, lun};
    request.Cdb = kCdb;
    request.CdbLength = sizeof(kCdb);
    request.DataIn = kDataUnspecified;
    request.TimeoutSeconds = 10;
    request.Sense = sense.data();
    request.SenseCapacity = static_cast<uint8_t>(sense.size());
    PassThroughResult result;
    const int error = driver_->PassThrough(handle_, request, &result);
    if (status != nullptr) *status = result.ScsiStatus;
    return error;
  }

  // How many sessions tgt holds for the target.
  int Sessions() const {
    std::string output;
    EXPECT_TRUE(
        target_.Admin({"--lld", "iscsi", "--mode", "conn", "--op", "show", "--tid", "1"}, &output));
    int count = 0;
    for (size_t at = output.find("Session:"); at != std::string::npos;
         at = output.find("Session:", at + 1))
      ++count;
    return count;
  }

  TgtTarget target_;
  std::vector<std::string> log_;
  std::unique_ptr<IscsiPortDriver> driver_;
  PortHandle handle_ = kInvalidPortHandle;
};

TEST_F(IscsiDriverOnTgtTest, AConnectionTheTargetDroppedFailsOneCommandThenIsReplaced) {
  Start();
  Driver();
  uint8_t status = 0xFF;
  ASSERT_EQ(TestUnitReady(&status), 0);
  ASSERT_EQ(Sessions(), 1);
  ASSERT_EQ(target_.DropConnections(), 1);

  // Right after a command the connection is not looked at first: the command
  // finds it broken (DID_TRANSPORT_DISRUPTED).
  EXPECT_EQ(TestUnitReady(&status), EAGAIN);
  // The next one logs in again and runs: the new session starts with tgt's
  // unit attention.
  EXPECT_EQ(TestUnitReady(&status), 0);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(TestUnitReady(&status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Sessions(), 1);
}

// tgt pings its initiators with NOP-In once a second here and logs out one
// that leaves two unanswered: a session idle for longer (a user at a
// prompt) stays logged in, and its next command runs in it (no new
// session's unit attention).
TEST_F(IscsiDriverOnTgtTest, AnIdleSessionAnswersTheTargetsPings) {
  Start();
  for (const char* setting : {"nop_interval", "nop_count"}) {
    ASSERT_TRUE(target_.Admin({"--lld", "iscsi", "--mode", "target", "--op", "update", "--tid", "1",
                               "--name", setting, "--value", setting[4] == 'i' ? "1" : "2"}))
        << setting;
  }
  Driver();
  uint8_t status = 0xFF;
  ASSERT_EQ(TestUnitReady(&status), 0);
  if (status != 0) {
    ASSERT_EQ(TestUnitReady(&status), 0);  // after the new session's unit attention
  }
  ASSERT_EQ(status, 0);
  ASSERT_EQ(Sessions(), 1);
  // Idle for five pings: a session that did not answer them is gone by then.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_EQ(Sessions(), 1);
  EXPECT_EQ(TestUnitReady(&status), 0);
  EXPECT_EQ(status, 0);
}

TEST_F(IscsiDriverOnTgtTest, ATargetThatWentAwayFailsTheCommandAsALinkDown) {
  Start();
  Driver();
  ASSERT_EQ(TestUnitReady(), 0);
  target_.Stop();
  EXPECT_EQ(TestUnitReady(), EAGAIN);   // the command that finds it gone
  EXPECT_EQ(TestUnitReady(), ENOLINK);  // the login the next command tries
  ASSERT_FALSE(log_.empty());
  EXPECT_NE(log_.back().find("cannot log in"), std::string::npos) << log_.back();
}

TEST_F(IscsiDriverOnTgtTest, RescanLogsOutAndInAgain) {
  Start();
  IscsiPortDriver& driver = Driver();
  PortInventory inventory;
  ASSERT_EQ(driver.GetInquiryData(handle_, &inventory), 0);
  ASSERT_EQ(inventory.Devices.size(), 2u);  // tgt's controller and the tape
  EXPECT_EQ(inventory.Devices[1].InquiryData[0], 0x01);
  const std::string before = [&] {
    std::string output;
    target_.Admin({"--lld", "iscsi", "--mode", "conn", "--op", "show", "--tid", "1"}, &output);
    return output;
  }();
  ASSERT_EQ(driver.RescanBus(handle_), 0);
  std::string after;
  target_.Admin({"--lld", "iscsi", "--mode", "conn", "--op", "show", "--tid", "1"}, &after);
  EXPECT_EQ(Sessions(), 1);  // the old session was logged out
  EXPECT_NE(before, after);  // and a new one made
  ASSERT_EQ(driver.GetInquiryData(handle_, &inventory), 0);
  EXPECT_EQ(inventory.Devices.size(), 2u);
}

// The portal's targets keep their ids by name: while a target is deleted,
// a rescan leaves its id empty (a command to it fails as a device gone and
// reaches no other target), the others keep theirs -- also in a second
// process that starts meanwhile -- and once it is added back it returns to
// its own id.
TEST_F(IscsiDriverOnTgtTest, ATargetDeletedAndAddedBackKeepsItsIdAndNoneTakesIt) {
  Start();
  const std::string alpha = "iqn.2024-01.org.veltr.test:alpha";
  const std::string omega = "iqn.2024-01.org.veltr.test:omega";
  const auto add = [this](const std::string& tid, const std::string& name) {
    return target_.Admin({"--lld", "iscsi", "--mode", "target", "--op", "new", "--tid", tid,
                          "--targetname", name}) &&
           target_.Admin({"--lld", "iscsi", "--mode", "target", "--op", "bind", "--tid", tid,
                          "--initiator-address", "ALL"});
  };
  ASSERT_TRUE(add("2", alpha));
  ASSERT_TRUE(add("3", omega));
  const ScratchFolder folder("iscsi-ids");
  FileTargetIds ids(folder.Path().string());
  IscsiPortDriver& driver = Driver(std::nullopt, &ids);
  PortInventory inventory;
  ASSERT_EQ(driver.GetInquiryData(handle_, &inventory), 0);
  const auto name = [](IscsiPortDriver& d, uint8_t target) {
    const std::string identity = d.DeviceIdentity(ScsiAddress{0, 0, target, 0});
    const size_t slash = identity.find('/');
    return slash == std::string::npos ? identity
                                      : identity.substr(slash + 1, identity.rfind('/') - slash - 1);
  };
  EXPECT_EQ(name(driver, 0), alpha);
  EXPECT_EQ(name(driver, 1), omega);
  EXPECT_EQ(name(driver, 2), kTgtTargetName);
  uint8_t status = 0xFF;
  ASSERT_EQ(TestUnitReady(&status, 2), 0);

  ASSERT_TRUE(target_.Admin(
      {"--lld", "iscsi", "--mode", "target", "--op", "delete", "--force", "--tid", "3"}));
  ASSERT_EQ(driver.RescanBus(handle_), 0);
  ASSERT_EQ(driver.GetInquiryData(handle_, &inventory), 0);
  for (const PortDevice& device : inventory.Devices)
    EXPECT_NE(device.TargetId, 1u);
  EXPECT_EQ(TestUnitReady(&status, 1, 0), ENODEV);
  EXPECT_EQ(name(driver, 2), kTgtTargetName);
  for (int attempt = 0; attempt < 3 && TestUnitReady(&status, 2) == 0 && status != 0; ++attempt) {
  }
  EXPECT_EQ(status, 0);

  // Another process, started now, over the user's same table.
  FileTargetIds otherIds(folder.Path().string());
  std::unique_ptr<IscsiPortDriver> other = MakeDriver(std::nullopt, &otherIds);
  PortHandle otherHandle = kInvalidPortHandle;
  ASSERT_EQ(other->OpenPort(0, &otherHandle), 0);
  ASSERT_EQ(other->GetInquiryData(otherHandle, &inventory), 0);
  EXPECT_EQ(name(*other, 2), kTgtTargetName);
  EXPECT_EQ(name(*other, 1), "");

  ASSERT_TRUE(add("3", omega));
  ASSERT_EQ(driver.RescanBus(handle_), 0);
  ASSERT_EQ(driver.GetInquiryData(handle_, &inventory), 0);
  EXPECT_EQ(name(driver, 1), omega);
  EXPECT_EQ(TestUnitReady(&status, 1, 0), 0);
}

TEST_F(IscsiDriverOnTgtTest, ChapCredentialsLogIn) {
  TgtOptions options;
  options.ChapUser = kUser;
  options.ChapPassword = kPassword;
  Start(options);

  Driver();  // none given: refused
  EXPECT_EQ(TestUnitReady(), ENOLINK);

  ChapCredentials wrong;
  wrong.Username = kUser;
  wrong.Password = "not-the-Secret-42";
  Driver(wrong);
  EXPECT_EQ(TestUnitReady(), ENOLINK);
  for (const std::string& line : log_)
    EXPECT_EQ(line.find("not-the-Secret"), std::string::npos) << line;

  ChapCredentials right;
  right.Username = kUser;
  right.Password = kPassword;
  Driver(right);
  uint8_t status = 0xFF;
  EXPECT_EQ(TestUnitReady(&status), 0);
  EXPECT_EQ(status, 2);  // the new session's unit attention: the command got through
}

}  // namespace
