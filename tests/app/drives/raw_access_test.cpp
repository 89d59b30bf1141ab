// What a user without CAP_SYS_RAWIO is told: when, in which words, and what a
// test or a download does with the answer.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "app/drives/raw_access.h"
#include "tests/app/drives/discovery_rig.h"

namespace {

using namespace veltr_test;
using veltr::RawAccessAdvice;
using veltr::RawAccessFacts;

RawAccessFacts Facts(bool hasRawIo, bool onLinuxPorts, std::string program = "/opt/veltr/veltr",
                     veltr::DriveAccess access = {}) {
  return {[=] { return hasRawIo; }, [=] { return onLinuxPorts; }, [=] { return program; },
          [=](veltr::ScsiTransport&, const veltr::DriveAddress&) { return access; }};
}

class RawAccessTest : public ::testing::Test {
 protected:
  RawAccessTest() {
    strings_.texts[veltr::res::IDS_RAW_ACCESS_NEEDED] = "read-only {node}; sudo {program}";
    strings_.texts[veltr::res::IDS_NO_DEVICE_ACCESS] = "give access to the node";
    strings_.texts[veltr::res::IDS_COMMAND_REFUSED] = "{command} was refused; sudo {program}";
  }
  NamedStrings strings_;
  ScriptedPrompts prompts_;
};

TEST(RawAccessPorts, OnlyTheLinuxPortsNeedTheCapability) {
  const struct {
    const char* value;
    bool isLinux;
  } cases[] = {{nullptr, true}, {"", true},        {"linux", true},
               {"sim", false},  {"sim:/x", false}, {"iscsi:host", false}};
  for (const auto& c : cases)
    EXPECT_EQ(veltr::UsesLinuxPorts(c.value), c.isLinux) << (c.value ? c.value : "(unset)");
}

TEST(RawAccessPorts, ProgramPathIsOneShellWord) {
  const struct {
    const char* path;
    const char* word;
  } cases[] = {{"/opt/veltr/veltr", "/opt/veltr/veltr"},
               {"/home/ann/my tools/veltr", "'/home/ann/my tools/veltr'"},
               {"/tmp/it's/veltr", "'/tmp/it'\\''s/veltr'"},
               {"/tmp/$(reboot)/veltr", "'/tmp/$(reboot)/veltr'"},
               {"", "''"}};
  for (const auto& c : cases)
    EXPECT_EQ(veltr::ShellWord(c.path), c.word) << c.path;
}

TEST_F(RawAccessTest, TheReadOnlyAdviceNamesTheNodeAndTheProgram) {
  RawAccessAdvice advice(prompts_, strings_, Facts(false, true, "/home/ann/my tools/veltr"));
  EXPECT_FALSE(advice.FullAccess());
  EXPECT_EQ(advice.ReadOnlyText("/dev/sg3"), "read-only /dev/sg3; sudo '/home/ann/my tools/veltr'");
  EXPECT_EQ(advice.ReadOnlyText(""), "read-only /dev/sg*; sudo '/home/ann/my tools/veltr'");
}

// Before a start the user is asked only when the system said no: it will
// not let this process open the drive's sg node for writing, or it refused
// a request on the drive; the question says which.
TEST_F(RawAccessTest, BeforeAStartTheUserIsAskedOnlyWhenTheSystemRefusedSomething) {
  const veltr::SystemRefusal selfTest{false, 0x1D};
  const veltr::SystemRefusal node{true, 0x12};
  const struct {
    const char* name;
    bool hasRawIo, onLinuxPorts;
    veltr::DriveAccess access;
    int answer;
    const char* asked;  // the question's first paragraph; null: not asked
    bool start;
  } cases[] = {
      {"read and write access",
       false,
       true,
       {"/dev/sg1", true, {}},
       veltr::IDCANCEL,
       nullptr,
       true},
      {"nothing known", false, true, {"", std::nullopt, {}}, veltr::IDCANCEL, nullptr, true},
      {"read only, OK",
       false,
       true,
       {"/dev/sg1", false, {}},
       veltr::IDOK,
       "read-only /dev/sg1; sudo /opt/veltr/veltr",
       true},
      {"read only, Cancel",
       false,
       true,
       {"/dev/sg1", false, {}},
       veltr::IDCANCEL,
       "read-only /dev/sg1; sudo /opt/veltr/veltr",
       false},
      {"a command refused",
       false,
       true,
       {"/dev/sg1", true, selfTest},
       veltr::IDOK,
       "SEND DIAGNOSTIC (1Dh) was refused; sudo /opt/veltr/veltr",
       true},
      {"the node refused",
       false,
       true,
       {"/dev/sg1", std::nullopt, node},
       veltr::IDCANCEL,
       "give access to the node",
       false},
      {"with the capability",
       true,
       true,
       {"/dev/sg1", false, selfTest},
       veltr::IDCANCEL,
       nullptr,
       true},
      {"on the emulator", false, false, {"", false, selfTest}, veltr::IDCANCEL, nullptr, true},
  };
  FakePortStack stack({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prompts_.shown.clear();
    prompts_.answers = {c.answer};
    RawAccessAdvice advice(prompts_, strings_,
                           Facts(c.hasRawIo, c.onLinuxPorts, "/opt/veltr/veltr", c.access));
    EXPECT_EQ(advice.ConfirmBeforeStart(stack.transport, veltr::DriveAddress{0, 5, 0}), c.start);
    ASSERT_EQ(prompts_.shown.size(), c.asked != nullptr ? 1u : 0u);
    if (c.asked != nullptr) {
      EXPECT_EQ(prompts_.shown[0].text, std::string(c.asked) + "\n\n<5013>");
      EXPECT_EQ(prompts_.shown[0].caption, "<57344>");
      EXPECT_EQ(prompts_.shown[0].style, veltr::MB_OKCANCEL | veltr::MB_ICONWARNING);
    }
  }
}

// What the advice looks at comes from the system, through the library: the
// port driver's names of the drive, and the requests refused on it.
TEST_F(RawAccessTest, TheDrivesAccessIsWhatTheLibraryAndTheRefusalsSay) {
  FakePort port;
  port.devices.push_back(FakeDevice{.target = 5});
  port.devices.push_back(FakeDevice{.target = 6});
  FakePortStack stack({port});
  veltr::ScsiTransport& t = stack.transport;
  stack.driver.names = {"2:0:5:0", "/dev/sg4", "/dev/nst2", false};
  veltr::DriveAccess access = veltr::QueryDriveAccess(t, veltr::DriveAddress{0, 5, 0});
  EXPECT_EQ(access.Generic, "/dev/sg4");
  EXPECT_EQ(access.Writable, std::optional<bool>(false));
  EXPECT_FALSE(access.Refused.has_value());
  ASSERT_FALSE(stack.driver.namesAsked.empty());
  EXPECT_EQ(stack.driver.namesAsked.back().TargetId, 5);

  const veltr::SystemDeviceNames names = t.QueryDeviceNames(0, 5, 0);
  EXPECT_EQ(names.Address, "2:0:5:0");
  EXPECT_EQ(names.Tape, "/dev/nst2");

  // A command the system refused is the drive's; another drive's stays its own.
  const uint8_t rewind[6] = {0x01, 0, 0, 0, 0, 0};
  stack.driver.answer.error = EPERM;
  EXPECT_EQ(
      t.ExecuteScsiCommand(&t.CommandBlock, 0, 5, 0, rewind, 6, nullptr, 0, veltr::kDirectionOut, 0)
          .Result,
      qorscsi::SS_COMMAND_REFUSED);
  (void)t.TakeRefusal();  // told once; the drive's refusal stays
  access = veltr::QueryDriveAccess(t, veltr::DriveAddress{0, 5, 0});
  ASSERT_TRUE(access.Refused.has_value());
  EXPECT_EQ(access.Refused->Opcode, 0x01);
  EXPECT_FALSE(access.Refused->Node);
  EXPECT_FALSE(veltr::QueryDriveAccess(t, veltr::DriveAddress{0, 6, 0}).Refused.has_value());

  // A port without such names (the emulator's, iSCSI): nothing is known.
  stack.driver.names = {};
  access = veltr::QueryDriveAccess(t, veltr::DriveAddress{0, 6, 0});
  EXPECT_TRUE(access.Generic.empty());
  EXPECT_FALSE(access.Writable.has_value());
}

// After a failure the advice comes only when the system refused a command,
// once per refusal seen.
TEST_F(RawAccessTest, AfterAFailureOnlyARefusalBringsTheAdvice) {
  FakePort port;
  port.devices.push_back(FakeDevice{.target = 5});
  FakePortStack stack({port});
  veltr::ScsiTransport& t = stack.transport;
  RawAccessAdvice advice(prompts_, strings_, Facts(false, true));
  const uint8_t selfTest[6] = {0x1D, 0x04, 0, 0, 0, 0};
  auto send = [&] {
    return t
        .ExecuteScsiCommand(&t.CommandBlock, 0, 5, 0, selfTest, 6, nullptr, 0, veltr::kDirectionOut,
                            0)
        .Result;
  };
  stack.driver.answer.error = EIO;
  EXPECT_EQ(send(), EIO);
  EXPECT_FALSE(advice.ReportRefusal(t));
  stack.driver.answer.error = EPERM;
  EXPECT_EQ(send(), qorscsi::SS_COMMAND_REFUSED);
  EXPECT_EQ(t.CommandStatus, veltr::kNoTargetStatus);
  EXPECT_TRUE(advice.ReportRefusal(t));
  EXPECT_FALSE(advice.ReportRefusal(t));  // the refusal was told
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].style, veltr::MB_OK | veltr::MB_ICONWARNING);
}

// The advice follows what the system refused: the node (the access advice)
// or a command (named, with its operation code, and the way round it).
TEST_F(RawAccessTest, TheRefusalTextSaysWhatTheSystemRefused) {
  RawAccessAdvice advice(prompts_, strings_, Facts(false, true, "/opt/my veltr"));
  struct Case {
    veltr::SystemRefusal refusal;
    std::string text;
  };
  const Case cases[] = {
      {{true, 0x12}, "give access to the node"},
      {{false, 0x01}, "REWIND (01h) was refused; sudo '/opt/my veltr'"},
      {{false, 0x3B}, "WRITE BUFFER (3Bh) was refused; sudo '/opt/my veltr'"},
      {{false, 0x10}, "WRITE FILEMARKS(6) (10h) was refused; sudo '/opt/my veltr'"},
      {{false, 0xC5}, "VENDOR SPECIFIC [0xC5] (C5h) was refused; sudo '/opt/my veltr'"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(advice.RefusalText(c.refusal), c.text) << int{c.refusal.Opcode};
}

}  // namespace
