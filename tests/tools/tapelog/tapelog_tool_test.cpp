// veltr-tapelog: the report as text and as JSON, a cut-off file read as far
// as it goes with the fault named, a file that cannot be read, and the
// command line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/support/sample_tape_log.h"
#include "tools/tapelog/tapelog_tool.h"

namespace veltr_test {
namespace {

struct ToolRun {
  int code = -1;
  std::string out, err;
};

ToolRun Tapelog(std::vector<std::string> arguments) {
  std::ostringstream out, err;
  ToolRun run;
  run.code = veltr::RunTapelog(arguments, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class TapelogTool : public ::testing::Test {
 protected:
  TapelogTool() { WriteBytes(path, sample.File()); }

  SampleTapeLog sample;
  ScratchFolder folder;
  std::string path = folder.File("tapelog.bin");
};

TEST_F(TapelogTool, PrintsTheFileInWords) {
  const ToolRun run = Tapelog({path});
  EXPECT_EQ(run.code, veltr::kTapelogSound);
  EXPECT_EQ(run.err, "");
  for (const char* part : {
           "extended log",
           "Ambrovix Version 1.0 Starting Test 03-Feb-2026 04:05:06\nSCSI ID: 5\n",
           "product                      DDS4-DRIVE\n",
           "serial number                xxx4102233\n",
           "power on hours               5208\n",
           "drive errors                 not known\n",
           "log sections                 99, 101, 104, 105, 106, 107, 108\n",
           "Controller data (block 2), from buffer 3",
           "Firmware page 3Ch (block 8)",
           "  14h  Clean now: The drive's heads need cleaning now. Run a cleaning cartridge.\n",
           "  15h  Clean periodic: ",
           "flags not in the file: 64\n",
       }) {
    EXPECT_TRUE(Has(run.out, part)) << part << "\n---\n" << run.out;
  }
}

TEST_F(TapelogTool, JsonHoldsTheSameFields) {
  const ToolRun run = Tapelog({"--json", path});
  EXPECT_EQ(run.code, veltr::kTapelogSound);
  const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << run.out;
  EXPECT_EQ(report["report"], "veltr-tapelog");
  EXPECT_EQ(report["version"], veltr::kTapelogReportVersion);
  EXPECT_EQ(nlohmann::ordered_json::parse(run.out).begin().key(), "report")
      << "the layout's name and version come first";
  EXPECT_EQ(report["tape_alert"]["active"][0]["severity"], "critical");
  EXPECT_EQ(report["file"]["log"], "extended");
  EXPECT_EQ(report["test_log"], sample.text);
  EXPECT_EQ(report["drive"]["identity"]["serial_number"], "xxx4102233");
  EXPECT_EQ(report["drive"]["address"]["target"], 5);
  EXPECT_TRUE(report["drive"]["counters"]["drive_errors"].is_null());
  EXPECT_EQ(report["log_pages"].size(), 6u);
  EXPECT_EQ(report["tape_alert"]["active"][0]["name"], "Clean now");
  EXPECT_EQ(report["tape_alert"]["active"][0]["flag"], 0x14);
  EXPECT_FALSE(report.contains("problem"));
}

TEST_F(TapelogTool, ACutFileIsReadAsFarAsItGoes) {
  WriteBytes(path, sample.Cut(sample.blockEnds[2] - 100));
  const ToolRun text = Tapelog({path});
  EXPECT_EQ(text.code, veltr::kTapelogProblem);
  EXPECT_TRUE(Has(text.out, "serial number                xxx4102233")) << text.out;
  EXPECT_TRUE(Has(text.err, path + ": block 2 (controller data) at offset " +
                                std::to_string(sample.blockEnds[1])))
      << text.err;

  const ToolRun json = Tapelog({path, "--json"});
  EXPECT_EQ(json.code, veltr::kTapelogProblem);
  const nlohmann::json report = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded());
  EXPECT_EQ(report["problem"]["block"], 2);
  EXPECT_EQ(report["problem"]["offset"], sample.blockEnds[1]);
}

TEST_F(TapelogTool, TextFromOutsideIsPrintedSafely) {
  SampleTapeLog outside;
  outside.text = "Caf\xE9 \xFF\xFE\n\x1B[2J\x1B]0;title\x07line\n\x9B" "31mred \xC2\x9B" "1m\n";
  WriteBytes(path, outside.File());
  // JSON stays JSON where the text is not UTF-8...
  const ToolRun json = Tapelog({"--json", path});
  EXPECT_EQ(json.code, veltr::kTapelogSound);
  EXPECT_FALSE(nlohmann::json::parse(json.out, nullptr, false).is_discarded());
  // ... and no control character reaches the terminal.
  const ToolRun text = Tapelog({path});
  EXPECT_EQ(text.code, veltr::kTapelogSound);
  EXPECT_TRUE(Has(text.out, "\\x1B[2J\\x1B]0;title\\x07line\n")) << text.out;
  EXPECT_FALSE(Has(text.out, "\x1B"));
  EXPECT_FALSE(Has(text.out, "\x07"));
  // A raw C1 control (CSI to a terminal of 8-bit characters) as the UTF-8
  // one.
  EXPECT_TRUE(Has(text.out, "\\x9B31mred \\xC2\\x9B1m\n")) << text.out;
  EXPECT_FALSE(Has(text.out, "\x9B"));
}

TEST_F(TapelogTool, AFileThatCannotBeReadAndTheCommandLine) {
  const ToolRun missing = Tapelog({folder.File("none.bin")});
  EXPECT_EQ(missing.code, veltr::kTapelogProblem);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            "veltr-tapelog: " + folder.File("none.bin") + ": No such file or directory\n");
  const ToolRun random = Tapelog({"/dev/null"});
  EXPECT_EQ(random.code, veltr::kTapelogProblem);
  EXPECT_EQ(random.out, "");
  EXPECT_TRUE(Has(random.err, "no end-of-text marker line")) << random.err;

  EXPECT_EQ(Tapelog({}).code, veltr::kTapelogUsage);
  EXPECT_EQ(Tapelog({path, path}).code, veltr::kTapelogUsage);
  EXPECT_EQ(Tapelog({"--text", path}).code, veltr::kTapelogUsage);
  const ToolRun help = Tapelog({"--help"});
  EXPECT_EQ(help.code, veltr::kTapelogSound);
  EXPECT_TRUE(Has(help.out, "veltr-tapelog [OPTIONS] FILE"));
  EXPECT_TRUE(Has(help.out, "Exit codes: 0 the file was read whole"));
  const ToolRun version = Tapelog({"--version"});
  EXPECT_EQ(version.code, veltr::kTapelogSound);
  EXPECT_TRUE(Has(version.out, "veltr-tapelog "));
}

}  // namespace
}  // namespace veltr_test
