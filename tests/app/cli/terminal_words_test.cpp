// The window's words on the terminal: no text veltr-cli can show asks to
// click a button or carries an accelerator mark, and none names the
// library by another system's name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/cli/terminal_words.h"
#include "tests/app/cli/cli_fixture.h"

namespace veltr_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(TerminalWordsTest, ButtonsBecomeAnswersAndAcceleratorsGo) {
  const struct {
    const char* window;
    const char* terminal;
  } cases[] = {
      {"Insert it and click OK. Click Cancel to stop the test.",
       "Insert it and answer ok. Answer cancel to stop the test."},
      {"then click OK or Retry to clean the drive", "then answer ok or retry to clean the drive"},
      {"then click Rescan.", "then scan again (veltr-cli scan)."},
      {"switch it off and on, click Rescan on the Drive Selection page, and try once more",
       "switch it off and on, scan again (veltr-cli scan), and try once more"},
      {"&Download", "Download"},
      {"Tom && Jerry &", "Tom & Jerry &"},
      {"Click Browse and choose the file.", "Click Browse and choose the file."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(veltr::TerminalWords(c.window), c.terminal) << c.window;
}

// Every text of the string table, as veltr-cli shows it.
TEST(TerminalWordsTest, NoTextOfTheTableAsksToClickAButtonOrNamesADll) {
  const std::regex kButton("[Cc]lick (OK|Cancel|Retry|Yes|No|Rescan)\\b");
  const std::regex kAccelerator("&[A-Za-z0-9]");
  int texts = 0;
  for (int id = 0; id <= 0xFFFF; ++id) {
    const std::string text = Text(id);
    if (text.empty()) continue;
    ++texts;
    EXPECT_FALSE(std::regex_search(text, kButton)) << id << ": " << text;
    EXPECT_FALSE(std::regex_search(text, kAccelerator)) << id << ": " << text;
    EXPECT_THAT(text, Not(HasSubstr(".DLL"))) << id;
  }
  EXPECT_GT(texts, 250) << "the whole table";
}

// A run without a drive shows the troubleshooting list in the terminal's
// words.
TEST_F(CommandLineTest, ARunSpeaksOfThisProgramOnLinux) {
  Machine("[port 0]\n[device 0:0:0:0]\nkind = disk\n");
  const RunOutput run = Run({"--simulate", "test", "connection"});
  EXPECT_EQ(run.ExitCode, veltr::kExitNoDrive);
  EXPECT_THAT(run.Err, HasSubstr("scan again (veltr-cli scan)"));
  EXPECT_THAT(run.Err + run.Out, Not(HasSubstr("click")));
  EXPECT_THAT(run.Err + run.Out, Not(HasSubstr("QORSCSI")));
}

}  // namespace
}  // namespace veltr_test
