// What a user without CAP_SYS_RAWIO is told: when, in which words, and what a
// test or a download does with the answer.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "app/drives/raw_access.h"
#include "tests/app/drives/discovery_rig.h"

namespace {

using namespace veltr_test;
using veltr::RawAccessAdvice;
using veltr::RawAccessFacts;

RawAccessFacts Facts(bool hasRawIo, bool onLinuxPorts, std::string program = "/opt/veltr/veltr") {
  return {[=] { return hasRawIo; }, [=] { return onLinuxPorts; }, [=] { return program; }};
}

class RawAccessTest : public ::testing::Test {
 protected:
  RawAccessTest() {
    strings_.texts[veltr::res::IDS_RAW_ACCESS_NEEDED] = "sudo {program} | setcap {program}";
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

TEST_F(RawAccessTest, AdviceNamesTheProgramInBothCommands) {
  RawAccessAdvice advice(prompts_, strings_, Facts(false, true, "/home/ann/my tools/veltr"));
  EXPECT_FALSE(advice.FullAccess());
  EXPECT_EQ(advice.AdviceText(),
            "sudo '/home/ann/my tools/veltr' | setcap '/home/ann/my tools/veltr'");
}

TEST_F(RawAccessTest, BeforeAStartOnlyAnUnprivilegedUserOnLinuxPortsIsAsked) {
  const struct {
    const char* name;
    bool hasRawIo, onLinuxPorts;
    int answer;
    bool asked, start;
  } cases[] = {
      {"without the capability, OK", false, true, veltr::IDOK, true, true},
      {"without the capability, Cancel", false, true, veltr::IDCANCEL, true, false},
      {"with the capability", true, true, veltr::IDCANCEL, false, true},
      {"on the emulator", false, false, veltr::IDCANCEL, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prompts_.shown.clear();
    prompts_.answers = {c.answer};
    RawAccessAdvice advice(prompts_, strings_, Facts(c.hasRawIo, c.onLinuxPorts));
    EXPECT_EQ(advice.ConfirmBeforeStart(), c.start);
    ASSERT_EQ(prompts_.shown.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(prompts_.shown[0].text,
                "sudo /opt/veltr/veltr | setcap /opt/veltr/veltr\n\n<5013>");
      EXPECT_EQ(prompts_.shown[0].caption, "<57344>");
      EXPECT_EQ(prompts_.shown[0].style, veltr::MB_OKCANCEL | veltr::MB_ICONWARNING);
    }
  }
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
  strings_.texts[veltr::res::IDS_NO_DEVICE_ACCESS] = "give access to the node";
  strings_.texts[veltr::res::IDS_COMMAND_REFUSED] = "{command} was refused; sudo {program}";
  RawAccessAdvice advice(prompts_, strings_, Facts(false, true, "/opt/my veltr"));
  struct Case {
    veltr::SystemRefusal refusal;
    std::string text;
  };
  const Case cases[] = {
      {{true, 0x12}, "give access to the node"},
      {{false, 0x01}, "REWIND (01h) was refused; sudo '/opt/my veltr'"},
      {{false, 0x3B}, "WRITE BUFFER (3Bh) was refused; sudo '/opt/my veltr'"},
      {{false, 0xC5}, "operation code C5h was refused; sudo '/opt/my veltr'"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(advice.RefusalText(c.refusal), c.text) << int{c.refusal.Opcode};
}

}  // namespace
