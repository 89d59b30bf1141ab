// The iscsi port driver over a network the test plays: how portals become
// ports, targets and LUNs become devices, how host errors map onto the Linux
// driver's errno values, and when it logs in again.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "qorscsi/port_driver.h"
#include "qorscsi/ports/iscsi/iscsi_port_driver.h"
#include "qorscsi/ports/iscsi/iscsi_target_ids.h"
#include "qorscsi/ports/linux/sg_io.h"
#include "tests/qorscsi/ports/iscsi/fake_iscsi_network.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace qorscsi;
using veltr_test::FakeIscsiNetwork;
using veltr_test::FakeLun;
using veltr_test::InquiryOf;

constexpr char kTape[] = "iqn.2024-01.com.example:tape";
constexpr char kChanger[] = "iqn.2024-01.com.example:changer";

class IscsiPortDriverTest : public ::testing::Test {
 protected:
  IscsiPortDriverTest() {
    network_.listed = {kTape, kChanger};  // not in name order
    network_.luns[kTape] = {FakeLun{0, InquiryOf(0x0C, "CONTROLLER")},
                            FakeLun{1, InquiryOf(0x01, "TAPE")}};
    network_.luns[kChanger] = {FakeLun{0x4002, InquiryOf(0x08, "CHANGER")},
                               FakeLun{0x412C, InquiryOf(0x08, "TOO FAR")}};  // LUN 300
  }

  IscsiPortDriver& Driver(std::vector<IscsiPortal> portals = {{"tapes.example", 3260, ""}}) {
    IscsiPortDriverOptions options;
    options.Portals = std::move(portals);
    options.Initiator = "iqn.2024-01.org.veltr:bench";
    options.Chap = chap_;
    options.Log = [this](const std::string& line) { log_.push_back(line); };
    driver_ = std::make_unique<IscsiPortDriver>(network_, std::move(options));
    return *driver_;
  }

  PortHandle Open(int port = 0) {
    PortHandle handle = kInvalidPortHandle;
    EXPECT_EQ(driver_->OpenPort(port, &handle), 0);
    return handle;
  }

  // TEST UNIT READY to |target| (an index of the port's one bus) LUN |lun|.
  int Send(PortHandle handle, uint8_t target, uint8_t lun, PassThroughResult* result,
           uint32_t timeout = 5) {
    PassThroughRequest request;
    request.Address = ScsiAddress{0, 0, target, lun};
    request.Cdb = kTestUnitReady;
    request.CdbLength = sizeof(kTestUnitReady);
    request.DataIn = kDataUnspecified;
    request.TimeoutSeconds = timeout;
    request.Sense = sense_.data();
    request.SenseCapacity = static_cast<uint8_t>(sense_.size());
    return driver_->PassThrough(handle, request, result);
  }

  static constexpr uint8_t kTestUnitReady[6] = {0, 0, 0, 0, 0, 0};
  FakeIscsiNetwork network_;
  std::optional<ChapCredentials> chap_;
  std::vector<std::string> log_;
  std::array<uint8_t, 18> sense_{};
  std::unique_ptr<IscsiPortDriver> driver_;
};

TEST_F(IscsiPortDriverTest, TargetsByNameAndTheirLunsAreTheDevices) {
  IscsiPortDriver& driver = Driver();
  PortInventory inventory;
  ASSERT_EQ(driver.GetInquiryData(Open(), &inventory), 0);
  ASSERT_EQ(inventory.Buses.size(), 1u);
  EXPECT_EQ(inventory.Buses[0].InitiatorBusId, 0xFF);
  // The changer's name sorts first: target 0. Its flat-addressed LUN 2 is LUN
  // 2; LUN 300 does not fit the tables and is left out.
  ASSERT_EQ(inventory.Devices.size(), 3u);
  const PortDevice& changer = inventory.Devices[0];
  EXPECT_EQ(std::make_tuple(changer.PathId, changer.TargetId, changer.Lun, changer.DeviceClaimed),
            std::make_tuple(0, 0, 2, false));
  EXPECT_EQ(changer.InquiryData, InquiryOf(0x08, "CHANGER"));
  EXPECT_EQ(std::make_tuple(inventory.Devices[1].TargetId, inventory.Devices[1].Lun),
            std::make_tuple(1, 0));
  EXPECT_EQ(std::make_tuple(inventory.Devices[2].TargetId, inventory.Devices[2].Lun),
            std::make_tuple(1, 1));
  EXPECT_EQ(inventory.Devices[2].InquiryData, InquiryOf(0x01, "TAPE"));

  // Commands carry the LUN as the target addresses it.
  PassThroughResult result;
  ASSERT_EQ(Send(Open(), 0, 2, &result), 0);
  EXPECT_EQ(network_.commands.back().Target, kChanger);
  EXPECT_EQ(network_.commands.back().Lun, 0x4002);
  EXPECT_EQ(network_.commands.back().Direction, IscsiDirection::kNone);

  // The listing is kept: asking again sends nothing.
  const size_t sent = network_.commands.size();
  ASSERT_EQ(driver.GetInquiryData(Open(), &inventory), 0);
  EXPECT_EQ(network_.commands.size(), sent);
  EXPECT_EQ(network_.discoveries, 1);
}

TEST_F(IscsiPortDriverTest, PortalsAreAdaptersNamedByTheirAddress) {
  IscsiPortDriver& driver = Driver({{"tapes.example", 3260, ""}, {"fe80::1", 3261, kTape}});
  const PortNames first = driver.ReadPortNames(0);
  EXPECT_EQ(first.Driver, "iscsi");
  EXPECT_EQ(first.DeviceName, "tapes.example:3260");
  EXPECT_EQ(driver.ReadPortNames(1).DeviceName, "[fe80::1]:3261");
  EXPECT_EQ(driver.ReadPortNames(2).DeviceName, "");
  PortHandle handle = kInvalidPortHandle;
  EXPECT_EQ(driver.OpenPort(2, &handle), ENOENT);
  EXPECT_EQ(driver.OpenClassDevice("Tape0", &handle), ENOENT);
  ScsiAddress address;
  EXPECT_EQ(driver.GetAddress(Open(1), &address), EINVAL);

  // A portal that names its target needs no discovery: it is target 0.
  PortInventory inventory;
  ASSERT_EQ(driver.GetInquiryData(Open(1), &inventory), 0);
  EXPECT_EQ(network_.discoveries, 0);
  ASSERT_EQ(inventory.Devices.size(), 2u);
  EXPECT_EQ(inventory.Devices[1].TargetId, 0);
  EXPECT_EQ(network_.logins.back().Portal, "[fe80::1]:3261");
  EXPECT_EQ(network_.logins.back().Target, kTape);
  EXPECT_EQ(network_.logins.back().Initiator, "iqn.2024-01.org.veltr:bench");
}

// Each host error gives the errno the Linux driver gives for the kernel's
// matching host status, and ends the session where the connection is gone.
TEST_F(IscsiPortDriverTest, HostErrorsMapLikeTheKernelsHostStatus) {
  struct Case {
    IscsiOutcome outcome;
    uint16_t hostStatus;
    int error;
    bool logsInAgain;
  };
  const Case cases[] = {
      {IscsiOutcome::kTimedOut, kDidTimeOut, ETIMEDOUT, true},
      {IscsiOutcome::kConnectionLost, kDidTransportDisrupted, EAGAIN, true},
      {IscsiOutcome::kReset, kDidReset, ECONNRESET, true},
      {IscsiOutcome::kFailed, kDidError, EIO, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.outcome));
    network_.logins.clear();
    IscsiPortDriver& driver = Driver({{"tapes.example", 3260, kTape}});
    (void)driver;
    const PortHandle handle = Open();
    PassThroughResult result;
    ASSERT_EQ(Send(handle, 0, 1, &result), 0);
    EXPECT_EQ(network_.SessionLogins(), 1u);

    network_.answers.push_back(IscsiResult{c.outcome, 0, 0});
    EXPECT_EQ(Send(handle, 0, 1, &result), c.error);
    EXPECT_EQ(c.error, HostStatusToErrno(c.hostStatus));
    // The next command goes through, on a new session where the old one ended.
    EXPECT_EQ(Send(handle, 0, 1, &result), 0);
    EXPECT_EQ(network_.SessionLogins(), c.logsInAgain ? 2u : 1u);
  }
}

TEST_F(IscsiPortDriverTest, ALostConnectionIsLoggedInAgainOnceACommand) {
  Driver({{"tapes.example", 3260, kTape}});
  const PortHandle handle = Open();
  PassThroughResult result;
  ASSERT_EQ(Send(handle, 0, 1, &result), 0);
  network_.answers.push_back(IscsiResult{IscsiOutcome::kConnectionLost, 0, 0});
  EXPECT_EQ(Send(handle, 0, 1, &result), EAGAIN);

  // The target is still down: each command tries one login, and says the
  // link is down (DID_TRANSPORT_FAILFAST) when it fails.
  network_.loginErrors = {ECONNREFUSED, ECONNREFUSED};
  EXPECT_EQ(Send(handle, 0, 1, &result), ENOLINK);
  EXPECT_EQ(network_.SessionLogins(), 2u);
  EXPECT_EQ(Send(handle, 0, 1, &result), ENOLINK);
  EXPECT_EQ(network_.SessionLogins(), 3u);
  EXPECT_EQ(ENOLINK, HostStatusToErrno(kDidTransportFailfast));
  EXPECT_EQ(Send(handle, 0, 1, &result), 0);
  EXPECT_EQ(network_.SessionLogins(), 4u);
}

TEST_F(IscsiPortDriverTest, AConnectionTheTargetClosedWhileIdleIsReplacedBeforeTheCommand) {
  Driver({{"tapes.example", 3260, kTape}});
  const PortHandle handle = Open();
  PassThroughResult result;
  ASSERT_EQ(Send(handle, 0, 1, &result), 0);
  network_.closedByTarget[kTape] = true;
  EXPECT_EQ(Send(handle, 0, 1, &result), 0);
  EXPECT_EQ(network_.SessionLogins(), 2u);
  // A fresh login reads the LUNs again before the command.
  ASSERT_GE(network_.commands.size(), 2u);
  EXPECT_EQ(network_.commands[network_.commands.size() - 2].Cdb[0], 0xA0);
}

TEST_F(IscsiPortDriverTest, ATargetStatusAndItsSensePassUp) {
  Driver({{"tapes.example", 3260, kTape}});
  network_.senseToGive = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0x00, 0, 0, 0, 0, 0, 0};
  network_.answers.push_back(IscsiResult{IscsiOutcome::kCompleted, 2, 0});
  PassThroughResult result;
  ASSERT_EQ(Send(Open(), 0, 1, &result, 0), 0);
  EXPECT_EQ(result.ScsiStatus, 2);
  EXPECT_EQ(result.SenseLength, sense_.size());  // cut to the room given
  EXPECT_EQ(sense_[2], 0x05);
  EXPECT_EQ(sense_[12], 0x20);
  // A command without a time limit gets SG_IO's default.
  EXPECT_EQ(network_.commands.back().TimeoutSeconds, kIscsiDefaultCommandSeconds);
}

TEST_F(IscsiPortDriverTest, UnknownTargetsAndClosedHandlesAreRefused) {
  Driver({{"tapes.example", 3260, kTape}});
  const PortHandle handle = Open();
  PassThroughResult result;
  EXPECT_EQ(Send(handle, 1, 0, &result), kErrorNoDevice);
  EXPECT_EQ(kErrorNoDevice, HostStatusToErrno(kDidBadTarget));
  EXPECT_EQ(Send(handle + 100, 0, 1, &result), EBADF);
  driver_->Close(handle);
  EXPECT_EQ(Send(handle, 0, 1, &result), EBADF);
  EXPECT_TRUE(network_.logins.empty());  // nothing went out
}

TEST_F(IscsiPortDriverTest, RescanLogsInAgainAndFindsNewTargets) {
  IscsiPortDriver& driver = Driver();
  const PortHandle handle = Open();
  PortInventory inventory;
  ASSERT_EQ(driver.GetInquiryData(handle, &inventory), 0);
  EXPECT_EQ(network_.SessionLogins(), 2u);

  const std::string disk = "iqn.2024-01.com.example:a-disk";
  network_.listed.push_back(disk);
  network_.luns[disk] = {FakeLun{0, InquiryOf(0x00, "DISK")}};
  ASSERT_EQ(driver.RescanBus(handle), 0);
  EXPECT_EQ(network_.discoveries, 2);
  EXPECT_EQ(network_.SessionLogins(), 5u);  // every target, the old ones too
  ASSERT_EQ(driver.GetInquiryData(handle, &inventory), 0);
  ASSERT_EQ(inventory.Devices.size(), 4u);
  // The targets known keep their ids; the new one takes the next free id.
  EXPECT_EQ(inventory.Devices[0].InquiryData, InquiryOf(0x08, "CHANGER"));
  EXPECT_EQ(inventory.Devices[0].TargetId, 0u);
  EXPECT_EQ(inventory.Devices[2].InquiryData, InquiryOf(0x01, "TAPE"));
  EXPECT_EQ(inventory.Devices[2].TargetId, 1u);
  EXPECT_EQ(inventory.Devices[3].InquiryData, InquiryOf(0x00, "DISK"));
  EXPECT_EQ(inventory.Devices[3].TargetId, 2u);

  network_.discoverError = ECONNREFUSED;
  EXPECT_EQ(driver.RescanBus(handle), ECONNREFUSED);
}

// A target that leaves the list (restarting, removed) leaves its id empty:
// a command to it fails as a device gone and reaches no other target; back
// again, it takes its own id.
TEST_F(IscsiPortDriverTest, ATargetThatLeavesKeepsItsIdForItsReturn) {
  IscsiPortDriver& driver = Driver();
  const PortHandle handle = Open();
  PortInventory inventory;
  ASSERT_EQ(driver.GetInquiryData(handle, &inventory), 0);
  PassThroughResult result;
  ASSERT_EQ(Send(handle, 0, 2, &result), 0);
  EXPECT_EQ(network_.commands.back().Target, kChanger);
  EXPECT_EQ(driver.DeviceIdentity({0, 0, 1, 1}),
            "iscsi:tapes.example:3260/" + std::string(kTape) + "/1");

  network_.listed = {kTape};
  ASSERT_EQ(driver.RescanBus(handle), 0);
  ASSERT_EQ(driver.GetInquiryData(handle, &inventory), 0);
  ASSERT_EQ(inventory.Devices.size(), 2u);
  EXPECT_EQ(inventory.Devices[0].TargetId, 1u);
  const size_t sent = network_.commands.size();
  EXPECT_EQ(Send(handle, 0, 2, &result), ENODEV);
  EXPECT_EQ(Send(handle, 0, 0, &result), ENODEV);
  EXPECT_EQ(network_.commands.size(), sent) << "nothing reached another target";
  EXPECT_EQ(driver.DeviceIdentity({0, 0, 0, 2}), "");
  ASSERT_EQ(Send(handle, 1, 1, &result), 0);
  EXPECT_EQ(network_.commands.back().Target, kTape);

  network_.listed = {kChanger, kTape};
  ASSERT_EQ(driver.RescanBus(handle), 0);
  ASSERT_EQ(Send(handle, 0, 2, &result), 0);
  EXPECT_EQ(network_.commands.back().Target, kChanger);
}

// Processes of the user keep the same ids through the user's table: a
// process that starts while a target is away still finds the others at
// their ids.
TEST_F(IscsiPortDriverTest, TheIdsOfATableAreTheSameInEveryProcess) {
  const veltr_test::ScratchFolder folder("iscsi-ids");
  FileTargetIds first(folder.Path().string());
  FileTargetIds second(folder.Path().string());
  EXPECT_EQ(first.Assign("tapes.example:3260", {kChanger, kTape}),
            (std::map<std::string, uint8_t>{{kChanger, 0}, {kTape, 1}}));
  EXPECT_EQ(second.Assign("tapes.example:3260", {kTape}),
            (std::map<std::string, uint8_t>{{kTape, 1}}));
  EXPECT_EQ(second.Assign("other.example:3260", {kTape}),
            (std::map<std::string, uint8_t>{{kTape, 0}}))
      << "each portal has ids of its own";

  // Through the driver: the table passed in is the one used.
  network_.listed = {kTape};
  IscsiPortDriverOptions options;
  options.Portals = {{"tapes.example", 3260, ""}};
  options.TargetIds = &second;
  options.Log = [this](const std::string& line) { log_.push_back(line); };
  driver_ = std::make_unique<IscsiPortDriver>(network_, std::move(options));
  PortInventory inventory;
  ASSERT_EQ(driver_->GetInquiryData(Open(), &inventory), 0);
  ASSERT_FALSE(inventory.Devices.empty());
  EXPECT_EQ(inventory.Devices[0].TargetId, 1u);
}

TEST(IscsiTargetIds, NewNamesTakeFreeIdsThenThoseOfNamesNotListed) {
  TargetIdTable known;
  std::vector<std::string> names;
  for (size_t i = 0; i < kIscsiMaxTargets + 2; ++i) {
    names.push_back("iqn.2024-01.com.example:t" + std::string(i < 10 ? "0" : "") +
                    std::to_string(i));
  }
  // 34 listed: the first 32 by name get ids 0 to 31, the last two none.
  std::map<std::string, uint8_t> ids = AssignTargetIds(known, names);
  ASSERT_EQ(ids.size(), kIscsiMaxTargets);
  EXPECT_EQ(ids.at(names[0]), 0u);
  EXPECT_EQ(ids.at(names[31]), 31u);
  EXPECT_EQ(ids.count(names[32]), 0u);
  // With t05 and t07 away, the last two take their ids, lowest first.
  std::vector<std::string> listed = names;
  listed.erase(listed.begin() + 7);
  listed.erase(listed.begin() + 5);
  ids = AssignTargetIds(known, listed);
  EXPECT_EQ(ids.at(names[32]), 5u);
  EXPECT_EQ(ids.at(names[33]), 7u);
  EXPECT_EQ(ids.at(names[6]), 6u);
  EXPECT_EQ(ids.count(names[5]), 0u);
  // The names given away are forgotten.
  EXPECT_EQ(known.at(5), names[32]);
}

TEST(IscsiTargetIds, AFileOfOtherLinesIsReadAsFarAsItIsATable) {
  const veltr_test::ScratchFolder folder("iscsi-ids");
  FileTargetIds ids(folder.Path().string());
  const std::string path = ids.PathOf("tapes.example:3260");
  {
    std::ofstream file(path);
    file << "3 iqn.2024-01.com.example:tape\nnot a line\n99 iqn.x:far\n3 iqn.x:twice\n"
         << "4 iqn.2024-01.com.example:tape\n 5 iqn.x:space\n";
  }
  EXPECT_EQ(ids.Assign("tapes.example:3260", {kTape, kChanger}),
            (std::map<std::string, uint8_t>{{kChanger, 0}, {kTape, 3}}));
}

TEST_F(IscsiPortDriverTest, AnUnreachablePortalListsNoDevicesAndSaysWhyOnce) {
  network_.discoverError = ECONNREFUSED;
  IscsiPortDriver& driver = Driver({{"down.example", 3260, ""}, {"tapes.example", 3260, kTape}});
  PortInventory inventory;
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_EQ(driver.GetInquiryData(Open(0), &inventory), 0);
    EXPECT_TRUE(inventory.Devices.empty());
    EXPECT_EQ(inventory.Buses.size(), 1u);
  }
  EXPECT_EQ(network_.discoveries, 3);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "iscsi down.example:3260: cannot discover its targets: connection refused");
  PassThroughResult result;
  EXPECT_EQ(Send(Open(0), 0, 0, &result), ENOLINK);
  // The next portal is not held up by it.
  ASSERT_EQ(driver.GetInquiryData(Open(1), &inventory), 0);
  EXPECT_EQ(inventory.Devices.size(), 2u);
}

TEST_F(IscsiPortDriverTest, CredentialsGoToTheLoginAndNeverIntoTheLog) {
  chap_.emplace();
  chap_->Username = "operator";
  chap_->Password = "s3cret-Passw0rd";
  Driver({{"tapes.example", 3260, kTape}});
  network_.loginErrors = {EACCES};
  network_.loginReason = "target refused CHAP response for s3cret-Passw0rd";
  PassThroughResult result;
  EXPECT_EQ(Send(Open(), 0, 1, &result), ENOLINK);
  ASSERT_EQ(network_.logins.size(), 1u);
  ASSERT_NE(network_.logins[0].Chap, nullptr);
  EXPECT_EQ(network_.logins[0].Chap->Username, "operator");
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0].find("s3cret"), std::string::npos) << log_[0];
  EXPECT_NE(log_[0].find("cannot log in"), std::string::npos) << log_[0];
}

// What the network says reaches standard error with the bytes a terminal
// would act on spelled out; a password is masked before that, so a control
// character in it leaves none of it in the clear.
TEST_F(IscsiPortDriverTest, TheNetworksWordsReachTheTerminalWithoutItsControls) {
  chap_.emplace();
  chap_->Username = "operator";
  chap_->Password = "pw\x1b";
  IscsiPortDriverOptions options;
  options.Portals = {{"tapes.example", 3260, kTape}};
  options.Initiator = "iqn.2024-01.org.veltr:bench";
  options.Chap = chap_;
  driver_ = std::make_unique<IscsiPortDriver>(network_, std::move(options));
  network_.loginErrors = {EACCES};
  network_.loginReason =
      "\x1b]0;owned\x07 \xc2\x9b"
      "2J pw\x1b caf\xc3\xa9";
  PassThroughResult result;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Send(Open(), 0, 1, &result), ENOLINK);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            std::string("qorscsi: iscsi tapes.example:3260 target ") + kTape +
                ": cannot log in: \\x1B]0;owned\\x07 \\xC2\\x9B2J *** caf\xc3\xa9\n");
}

// A password made of the mask's own characters, or one that the mask and its
// neighbours spell again, is masked once per place it stood, and the message
// still comes out (masking it again where the mask stands would never end).
TEST_F(IscsiPortDriverTest, APasswordLikeTheMaskIsMaskedOnce) {
  struct Case {
    const char* Password;
    const char* Reason;
    const char* Logged;  // the reason as the log gives it
  };
  const Case cases[] = {
      {"*", "refused * and *", "refused *** and ***"},
      {"**", "refused **", "refused ***"},
      {"***", "refused ***", "refused ***"},
      {"a*", "refused aa*", "refused a***"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Password);
    chap_.emplace();
    chap_->Username = "operator";
    chap_->Password = c.Password;
    log_.clear();
    Driver({{"tapes.example", 3260, kTape}});
    network_.loginErrors = {EACCES};
    network_.loginReason = c.Reason;
    PassThroughResult result;
    EXPECT_EQ(Send(Open(), 0, 1, &result), ENOLINK);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0], std::string("iscsi tapes.example:3260 target ") + kTape +
                           ": cannot log in: " + c.Logged);
  }
}

}  // namespace
