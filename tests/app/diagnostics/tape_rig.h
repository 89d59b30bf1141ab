// The tape tests driven as a technician drives them: an emulated XR DDS-1
// drive with the DDS-1 profile the program ships (veltr.dat: 48 MiB per pass
// in 32 KiB blocks, an error-rate limit of 2e-3), the emulator's operator
// inserting the cartridges of the scenario's queue, and scripted prompts that
// check the text of every message and answer it. A flow is a row of a table:
// the scenario, the prompts in order, and the rows, verdict and log lines the
// run must end with.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/diagnostics/read_check.h"
#include "app/diagnostics/tape_procedure.h"
#include "app/drives/drive_profiles.h"
#include "tests/app/diagnostics/media_rig.h"
#include "tests/app/diagnostics/recording_page.h"

namespace veltr_test {

// The DDS-1 drive's profile.
inline constexpr char kProfileProduct[] = "DDS1-DRIVE";
inline constexpr char kProfileCode[] = "0x00010003";
// What the shipped profile asks of a tape with too little data, in MB.
inline constexpr int kRequiredDataMB = 51;
// The prompt for a tape with too little data, with its number.
inline constexpr char kNotEnoughDataFormat[] = "<270 %d MB>";
// The prompt for a tape whose blocks are too long, with the first one's
// length.
inline constexpr char kBlocksTooLongFormat[] = "<5203 %s bytes>";
// What a pass of the shipped profile moves: 48 MiB.
inline constexpr int64_t kPassBytes = 48 * 1048576;
// The error rates the emulated DDS-1 drive shows, as the log gives them: a
// clean head on a good tape, a dirty head, a worn tape.
inline constexpr char kCleanRate[] = "0.000183";
inline constexpr char kDirtyRate[] = "0.0202";
inline constexpr char kWornRate[] = "0.0101";

// The log line of a pass of |test| ("Read Write test", "Read Check test"):
// its step |what|, the bytes it moved of the planned 48 MiB and, when it ran
// through, its error rate against the limit of the DDS-1 tape.
inline std::string PassLine(const std::string& test, const std::string& what, int64_t moved,
                            const char* rate = nullptr) {
  const bool write = what.find("write") != std::string::npos;
  std::string line = test + " - " + what + ": " + std::to_string(moved) + " of " +
                     std::to_string(kPassBytes) + " bytes " + (write ? "written" : "read");
  if (rate != nullptr) line += std::string(", error rate ") + rate + ", limit 0.002 (DDS-1 tape)";
  return line;
}

// A data tape the DDS-1 drive takes, never written, with |keys|.
inline std::string Tape(const std::string& name, const std::string& keys = "") {
  return "[cartridge " + name + "]\ntype = blank\nmedia = DDS1\n" + keys;
}
// A DDS-1 tape recorded with |content|, with |keys|.
inline std::string Recorded(const std::string& name, const std::string& content,
                            const std::string& keys = "") {
  return "[cartridge " + name + "]\nmedia = DDS1\ncontent = " + content + "\n" + keys;
}
inline const std::string kCleaner = "[cartridge cleaner]\ntype = cleaning\n";
// The first READ the drive gets makes its head dirty: the write before it
// passes, the read does not.
inline const std::string kHeadDirtiedByTheFirstRead =
    "[fault dirt]\ndevice = 0:0:5:0\ncommand = read\nhead = dirty\n";

// A prompt of a flow: its text id, buttons and the answer; |text| when
// given instead of the id's (a format string filled in).
struct FlowPrompt {
  int id;
  unsigned buttons;
  int answer;
  std::string text = {};
};

// A row of the step table as "label/status/mark", mark P (passed), F
// (failed) or '-' (neither).
[[nodiscard]] inline std::string RowText(const veltr::StepRow& row) {
  const char mark = row.Passed ? 'P' : row.Failed ? 'F' : '-';
  return std::to_string(row.LabelText) + "/" + std::to_string(row.StatusText) + "/" + mark;
}

// One flow of a tape test.
struct TapeFlow {
  const char* name;
  std::string driveKeys, sections;
  std::vector<FlowPrompt> prompts;
  std::vector<std::string> rows;  // every row but the verdict, as RowText gives them
  int verdict;                    // the verdict row's text
  std::vector<std::string> log;
  int32_t result = -1;     // the ResultCode the run ends with; -1: not checked
  std::string cause = {};  // the Cause it names
};

inline void PrintTo(const TapeFlow& flow, std::ostream* os) {
  *os << flow.name;
}

// Test (ReadWriteTest or ReadCheckTest) on a DDS-1 drive with |driveKeys|
// and |sections|, its log in a file of its own, the profile of the shipped
// veltr.dat. |wrap| may put a port driver around the emulator's.
template <typename Test>
struct TapeRig {
  explicit TapeRig(const std::string& driveKeys, const std::string& sections,
                   const DriverWrapper& wrap = {})
      : drive("model = DDS1\noperator-delay = 1\n" + driveKeys, sections, wrap),
        page(drive.stack.clock) {
    veltr::DriveProfiles profiles(VELTR_PROFILE_FILE);
    const size_t loaded = profiles.LoadProfiles().Loaded;
    EXPECT_EQ(loaded, profiles.Records().size());
    EXPECT_TRUE(profiles.FindDriveProfile("XR", kProfileProduct, kProfileCode, drive.drive));
    drive.drive.DrivePort = 0;
    drive.drive.DriveTarget = 5;
    drive.drive.DriveLun = 0;
    drive.procedure.strings.texts[veltr::res::IDS_PROMPT_NOT_ENOUGH_DATA] = kNotEnoughDataFormat;
    drive.procedure.strings.texts[veltr::res::IDS_PROMPT_BLOCKS_TOO_LONG] = kBlocksTooLongFormat;
    EXPECT_TRUE(log.Started());
  }

  // The text a prompt with text id |id| shows.
  [[nodiscard]] std::string PromptText(const FlowPrompt& prompt) const {
    if (!prompt.text.empty()) return prompt.text;
    if (prompt.id == veltr::res::IDS_PROMPT_NOT_ENOUGH_DATA) {
      return veltr::FormatNumber(kNotEnoughDataFormat, kRequiredDataMB);
    }
    return drive.procedure.strings.String(prompt.id);
  }
  void Expect(const std::vector<FlowPrompt>& prompts) {
    for (const FlowPrompt& p : prompts)
      this->prompts().Expect(PromptText(p), p.buttons, p.answer);
  }
  ScriptedPrompts& prompts() { return drive.stack.prompts; }
  [[nodiscard]] std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (size_t i = 0; i + 1 < test.Steps.Rows.size(); ++i)
      rows.push_back(RowText(test.Steps.Rows[i]));
    return rows;
  }
  const veltr::StepRow& Verdict() const { return test.Steps.Rows.back(); }

  // Runs |flow| from Start to its end and checks what it must end with.
  void RunAndCheck(const TapeFlow& flow) {
    Expect(flow.prompts);
    test.OnStartStop();
    CheckEnd(flow);
  }
  void CheckEnd(const TapeFlow& flow) {
    EXPECT_TRUE(prompts().AllShown()) << "not shown:\n" << prompts().Remaining();
    EXPECT_EQ(Rows(), flow.rows);
    for (const veltr::StepRow& row : test.Steps.Rows) {
      const veltr::Rgb expected = row.Failed           ? veltr::kFailedColour
                                  : !row.Passed        ? veltr::kResetColour
                                  : &row == &Verdict() ? veltr::kVerdictPassedColour
                                                       : veltr::kPassedColour;
      EXPECT_EQ(row.Colour, expected) << RowText(row);
    }
    EXPECT_EQ(Verdict().StatusText, flow.verdict);
    EXPECT_EQ(log.Lines(), flow.log);
    if (flow.result >= 0) {
      EXPECT_EQ(test.ResultCode, flow.result);
    }
    EXPECT_EQ(test.Cause, flow.cause);
    // Every run ends idle.
    EXPECT_FALSE(test.RunUnderWay());
    EXPECT_FALSE(test.Running);
    EXPECT_EQ(drive.run.TestInProgress, veltr::kNothingRunning);
    EXPECT_EQ(page.closeEnabled, (std::vector<bool>{false, true}));
    EXPECT_EQ(page.buttonText, veltr::res::IDS_TEST_START_AGAIN);
    EXPECT_FALSE(page.busyShown);
  }

  EmulatedDriveRig drive;
  RecordingPage page;
  TestLogFile log{drive.procedure.log, "tape-test"};
  Test test{drive.procedure.services, page};
};

// The sense entry of the log with |bytes| and the sense in |words| (no
// bytes: the note that there is no sense), and the empty line after it.
inline std::vector<std::string> SenseLines(const std::string& bytes,
                                           const std::string& words = "") {
  if (bytes.empty()) return {"No Sense Data Available", ""};
  return {"Sense Data (hex):", bytes, "Sense: " + words, ""};
}

// |parts| one after the other.
inline std::vector<std::string> Lines(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const std::vector<std::string>& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace veltr_test
