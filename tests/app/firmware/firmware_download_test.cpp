// The firmware download and its readiness wait on the emulated drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>

#include "app/firmware/firmware_files.h"
#include "tests/app/firmware/firmware_rig.h"

namespace veltr_test {
namespace {

using namespace veltr;
using res::IDS_DNLD_CANCELLED;
using res::IDS_DNLD_FAILED;
using res::IDS_DNLD_FAILED_MESSAGE;
using res::IDS_DNLD_OPEN_FAILED;
using res::IDS_DNLD_STARTED;
using res::IDS_PROGRAM_TITLE;

constexpr char kRefuseSecondPiece[] =
    "[fault refuse-second-piece]\ndevice = 0:0:5:0\ncommand = write-buffer\nafter = 1\n"
    "sense = 5/26/00\n";

class DownloadTest : public FirmwareRig {
 protected:
  // The self tests after the last piece (one per attempt, and the closing
  // one) before and after the rescan of the drive's bus.
  struct ReadinessAttempts {
    size_t beforeRescan = 0;
    size_t afterRescan = 0;
    size_t rescans = 0;
  };
  ReadinessAttempts Attempts() const {
    ReadinessAttempts attempts;
    for (const RecordedEvent& e : recorder.events) {
      if (e.Rescan) {
        ++attempts.rescans;
      } else if (e.Cdb[0] == kWriteBuffer) {
        attempts = {};
      } else if (e.Cdb[0] == kSendDiagnostic && (e.Cdb[1] & 0x04) != 0) {
        ++(attempts.rescans == 0 ? attempts.beforeRescan : attempts.afterRescan);
      }
    }
    return attempts;
  }
  // The window was pumped at least every wait slice while time passed, and
  // never while pieces were being sent.
  void ExpectWindowKeptAlive() {
    const std::vector<RecordingPump::Pump>& pumps = pump->pumps;
    ASSERT_FALSE(pumps.empty());
    for (size_t i = 1; i < pumps.size(); ++i) {
      EXPECT_LE(pumps[i].tick - pumps[i - 1].tick, kWaitSliceMilliseconds) << "pump " << i;
    }
    EXPECT_EQ(pumps.back().tick, stack->clock.SleptMilliseconds());
    size_t first = recorder.events.size(), last = 0;
    for (size_t i = 0; i < recorder.events.size(); ++i) {
      if (recorder.events[i].Rescan || recorder.events[i].Cdb[0] != kWriteBuffer) continue;
      first = std::min(first, i);
      last = i;
    }
    for (const RecordingPump::Pump& p : pumps) {
      EXPECT_FALSE(p.commandsBefore > first && p.commandsBefore <= last) << "pumped between pieces";
    }
  }
};

TEST_F(DownloadTest, AMultiPieceImageIsConfirmedSentAndTheDriveComesBackWithItsRevision) {
  Build();
  const std::string list = WriteText("dds4.xr", WriteImage("1.20", 3));

  EXPECT_EQ(Run(list), DownloadOutcome::kCompleted);

  ASSERT_EQ(prompts.shown.size(), 1u) << "the confirmation, and no failure";
  EXPECT_EQ(prompts.shown[0].text, "confirm XR|DDS4-DRIVE|1.10|0|5|0|" + list + "|3");
  EXPECT_EQ(prompts.shown[0].caption, Text(IDS_PROGRAM_TITLE));
  EXPECT_EQ(prompts.shown[0].style, MB_OKCANCEL | MB_ICONWARNING);
  const std::vector<RecordedEvent> pieces = Commands(kWriteBuffer);
  ASSERT_EQ(pieces.size(), 3u);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const size_t length =
        std::filesystem::file_size(folder + "/fw-" + std::to_string(i + 1) + ".bin");
    EXPECT_EQ(pieces[i].Length, length);
    EXPECT_EQ(
        pieces[i].Cdb,
        (std::vector<uint8_t>{0x3B, 0x04, 0x01, 0, 0, 0, static_cast<uint8_t>(length >> 16),
                              static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0}));
    EXPECT_EQ(pieces[i].Direction, sim::DataDirection::kOut);
    EXPECT_EQ(pieces[i].Timeout, 60u);
    EXPECT_EQ(pieces[i].Status, sim::kStatusGood);
  }
  // The revision after the restart is shown beside the one before.
  EXPECT_EQ(display->rows,
            (std::vector<std::string>{Text(IDS_DNLD_STARTED), Completed("1.10", "1.20")}));
  // No tape in the drive: the restart is over within the minute and the
  // drive answers MEDIUM NOT PRESENT, which counts as ready.
  EXPECT_EQ(stack->clock.SleptMilliseconds(), kRestartWaitMilliseconds);
  EXPECT_EQ(DriveRevision(), "1.20");
  ExpectWindowKeptAlive();
  ExpectClosingSteps();
}

// Once the pieces are taken the page says that the drive restarts and for
// how long at most it is waited for, and its bar moves on through the wait.
TEST_F(DownloadTest, TheRestartWaitSaysHowLongAtMostAndTheBarMovesThroughIt) {
  Build();
  const std::string list = WriteText("dds4.xr", WriteImage("1.20", 2));
  struct Seen {
    uint64_t tick;
    int position;
    std::string row;
  };
  std::vector<Seen> seen;
  pump->onPump = [&] {
    if (Commands(kWriteBuffer).size() < 2) return;
    seen.push_back({stack->clock.TickCount(), progress.Position(),
                    display->rows.size() > 1 ? display->rows[1] : std::string()});
  };

  EXPECT_EQ(Run(list), DownloadOutcome::kCompleted);

  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(kRestartWaitAtMostMinutes, 2u);
  std::set<int> positions;
  for (const Seen& s : seen) {
    if (s.tick >= kRestartWaitMilliseconds) break;
    EXPECT_EQ(s.row, "<" + std::to_string(res::IDS_DNLD_RESTARTING) + ">2") << s.tick;
    EXPECT_LT(s.position, kDownloadProgressEnd) << s.tick;
    if (!positions.empty()) {
      EXPECT_GE(s.position, *positions.rbegin()) << s.tick;
    }
    positions.insert(s.position);
  }
  EXPECT_GE(positions.size(), 12u) << "the bar moves through the minute";
  EXPECT_EQ(display->rows.back(), Completed("1.10", "1.20"));
  EXPECT_EQ(progress.Position(), kDownloadProgressEnd);
}

TEST_F(DownloadTest, ADriveThatReloadsItsTapeIsTriedUntilItAnswersGood) {
  Build("loaded = work", "[cartridge work]\nmedia = DDS4\ncontent = 10 x 512\n");
  const std::string list = WriteText("dds4.xr", WriteImage("1.20", 2));

  EXPECT_EQ(Run(list), DownloadOutcome::kCompleted);

  // The restart takes 45 s and the reload 18 s more: the attempts at 60 s
  // and 62 s fail, the one at 64 s finds the tape ready.
  EXPECT_EQ(stack->clock.SleptMilliseconds(),
            kRestartWaitMilliseconds + 2 * kReadyPauseMilliseconds);
  EXPECT_EQ(display->rows.back(), Completed("1.10", "1.20"));
  EXPECT_EQ(DriveRevision(), "1.20");
}

// A drive that took every piece and restarted, but runs the revision it ran
// before, did not take the firmware: the download fails and says so.
TEST_F(DownloadTest, ARevisionThatDidNotChangeFailsTheDownload) {
  Build();
  EXPECT_EQ(Run(WriteText("dds4.xr", WriteImage("1.10", 2))), DownloadOutcome::kFailed);
  EXPECT_EQ(Commands(kWriteBuffer).size(), 2u);
  const std::string failed =
      Text(IDS_DNLD_FAILED) + ": <" + std::to_string(res::IDS_DNLD_REVISION_UNCHANGED) + ">1.10";
  EXPECT_EQ(display->rows, (std::vector<std::string>{Text(IDS_DNLD_STARTED), failed}));
  ASSERT_EQ(prompts.shown.size(), 2u);
  EXPECT_EQ(prompts.shown[1].text, failed + "\n\n" + Text(IDS_DNLD_FAILED_MESSAGE));
  ExpectClosingSteps();
}

struct LengthCase {
  size_t length;
  std::array<uint8_t, 3> cdbBytes;  // bytes 6 to 8
  friend void PrintTo(const LengthCase& c, std::ostream* out) { *out << c.length; }
};

class PieceLength : public DownloadTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(PieceLength, IsSentWholeInBytes6To8) {
  Build();
  WriteFile("piece.bin", std::vector<uint8_t>(GetParam().length, 0x5A));
  (void)Run(WriteText("list.xr", "piece.bin\n"));

  const std::vector<RecordedEvent> pieces = Commands(kWriteBuffer);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].Cdb[6], GetParam().cdbBytes[0]);
  EXPECT_EQ(pieces[0].Cdb[7], GetParam().cdbBytes[1]);
  EXPECT_EQ(pieces[0].Cdb[8], GetParam().cdbBytes[2]);
  EXPECT_EQ(pieces[0].Length, GetParam().length) << "the data sent with it";
}

INSTANTIATE_TEST_SUITE_P(Cases, PieceLength,
                         ::testing::Values(LengthCase{65536, {0x01, 0x00, 0x00}},
                                           LengthCase{300, {0x00, 0x01, 0x2C}},
                                           LengthCase{1, {0x00, 0x00, 0x01}}),
                         [](const auto& test) { return std::to_string(test.param.length); });

TEST_F(DownloadTest, ARefusedPieceEndsTheDownloadWithoutLaterPiecesOrAWait) {
  Build("", kRefuseSecondPiece);
  const std::string list = WriteText("dds4.xr", WriteImage("1.20", 3));

  EXPECT_EQ(Run(list), DownloadOutcome::kFailed);

  const std::vector<RecordedEvent> pieces = Commands(kWriteBuffer);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[1].Status, sim::kStatusCheckCondition);
  EXPECT_EQ(download->PiecesSent(), 2);
  // The status row and the message say which step failed and what the
  // drive answered.
  const std::string failed = Text(IDS_DNLD_FAILED) + ": <" +
                             std::to_string(res::IDS_DNLD_PIECE_FAILED) + ">2|3|" + folder +
                             "/fw-2.bin|<" + std::to_string(res::IDS_DNLD_DRIVE_SENSE) +
                             ">ILLEGAL REQUEST, ASC/ASCQ 26h/00h: Invalid field in parameter "
                             "list";
  EXPECT_EQ(display->rows, (std::vector<std::string>{Text(IDS_DNLD_STARTED), failed}));
  ASSERT_EQ(prompts.shown.size(), 2u);
  EXPECT_EQ(prompts.shown[1].text, failed + "\n\n" + Text(IDS_DNLD_FAILED_MESSAGE));
  EXPECT_EQ(prompts.shown[1].caption, Text(IDS_PROGRAM_TITLE));
  EXPECT_EQ(prompts.shown[1].style, MB_OK);
  EXPECT_EQ(stack->clock.SleptMilliseconds(), 0u) << "no readiness wait";
  EXPECT_EQ(DriveRevision(), "1.10");
  ExpectClosingSteps();
}

// After the tape tests the drive's operator has put the next cartridge in,
// and the drive holds a unit attention for it (28h/00h) that the first
// command after it receives instead of doing its work: the piece is sent
// again, and the download does not fail.
TEST_F(DownloadTest, AUnitAttentionHeldForTheFirstPieceDoesNotFailTheDownload) {
  Build("queue = next\noperator-delay = 0\nload-time = 0",
        "[cartridge next]\nmedia = DDS4\ncontent = 10 x 512\n");
  // The tape tests' last TEST UNIT READY found the drive empty: the operator
  // inserts the next cartridge, which becomes ready at once.
  (void)commands->TestUnitReady();
  recorder.events.clear();
  const std::string list = WriteText("dds4.xr", WriteImage("1.20", 2));

  EXPECT_EQ(Run(list), DownloadOutcome::kCompleted)
      << (display->rows.empty() ? "" : display->rows.back());

  const std::vector<RecordedEvent> pieces = Commands(kWriteBuffer);
  ASSERT_EQ(pieces.size(), 3u) << "the first piece twice";
  EXPECT_EQ(pieces[0].Status, sim::kStatusCheckCondition);
  EXPECT_EQ(pieces[1].Status, sim::kStatusGood);
  EXPECT_EQ(pieces[2].Status, sim::kStatusGood);
  EXPECT_EQ(DriveRevision(), "1.20");
}

// A list that would not send what it names, or whose images cannot all be
// sent whole, sends nothing at all and says what is wrong, naming the line.
struct RefusedListCase {
  std::string name;
  std::string list;    // its text
  std::string detail;  // what the status row says after the refusal
  friend void PrintTo(const RefusedListCase& c, std::ostream* out) { *out << c.name; }
};

class RefusedList : public DownloadTest, public ::testing::WithParamInterface<RefusedListCase> {};

TEST_P(RefusedList, SendsNothingAndSaysWhatIsWrong) {
  Build();
  WriteImage("1.20", 3);
  WriteFile("big.bin", std::vector<uint8_t>(65537, 0));
  WriteFile("empty.bin", {});
  std::filesystem::create_directory(folder + "/folder.bin");
  const std::string list = WriteText("dds4.xr", GetParam().list);

  EXPECT_EQ(Run(list), DownloadOutcome::kFailed);

  EXPECT_TRUE(Commands(kWriteBuffer).empty());
  EXPECT_EQ(display->rows,
            (std::vector<std::string>{Text(IDS_DNLD_STARTED), Text(res::IDS_DNLD_LIST_REFUSED) +
                                                                  ": " + GetParam().detail}));
  ASSERT_EQ(prompts.shown.size(), 1u) << "no confirmation, only the failure";
  EXPECT_EQ(prompts.shown[0].text, display->rows.back() + "\n\n" + Text(IDS_DNLD_FAILED_MESSAGE));
  EXPECT_EQ(stack->clock.SleptMilliseconds(), 0u) << "no wait for a drive that was sent nothing";
  ExpectClosingSteps();
}

// A field of a refusal: "<id>" and the fields.
std::string Refusal(int id, const std::string& fields = "") {
  return "<" + std::to_string(id) + ">" + fields;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedList,
    ::testing::Values(RefusedListCase{"Missing", "fw-1.bin\nmissing.bin\nfw-3.bin\n",
                                      Refusal(res::IDS_DNLD_IMAGE_NOT_OPENED, "2|missing.bin")},
                      RefusedListCase{"AFolder", "fw-1.bin\nfolder.bin\nfw-3.bin\n",
                                      Refusal(res::IDS_DNLD_IMAGE_NOT_OPENED, "2|folder.bin")},
                      RefusedListCase{"TooLarge", "fw-1.bin\nbig.bin\nfw-3.bin\n",
                                      Refusal(res::IDS_DNLD_IMAGE_TOO_LARGE, "2|big.bin|65,537")},
                      RefusedListCase{"Empty", "fw-1.bin\nfw-2.bin\nempty.bin\n",
                                      Refusal(res::IDS_DNLD_IMAGE_EMPTY, "3|empty.bin")},
                      RefusedListCase{"NoImage", "", Refusal(res::IDS_DNLD_NO_IMAGE)},
                      RefusedListCase{"EmptyFirstLine", "\nfw-1.bin\nfw-2.bin\n",
                                      Refusal(res::IDS_DNLD_LIST_ENDS_EARLY, "1")},
                      RefusedListCase{"BlankLineBeforeTheEnd", "fw-1.bin\n\nfw-2.bin\nfw-3.bin\n",
                                      Refusal(res::IDS_DNLD_LIST_ENDS_EARLY, "2")},
                      RefusedListCase{"OverLongLine",
                                      "fw-1.bin\n" + std::string(100, 'x') + "\nfw-3.bin\n",
                                      Refusal(res::IDS_DNLD_LINE_TOO_LONG, "2|79")}),
    [](const auto& test) { return test.param.name; });

// The image path may be as long as the system takes, far beyond 255
// characters; a longer one is refused with its length, never cut.
TEST_F(DownloadTest, AnImagePathIsAsLongAsTheSystemTakes) {
  Build();
  // A folder of 280 characters and more.
  std::string deep = folder;
  while (deep.size() < 280)
    deep += "/" + std::string(100, 'd');
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  const std::vector<std::vector<uint8_t>> image =
      sim::BuildFirmwareImage({"0x00040001", 4, "1.20", 3000, 1, 1});
  std::ofstream(deep + "/fw-1.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(image[0].data()),
             static_cast<std::streamsize>(image[0].size()));
  std::ofstream(deep + "/dds4.xr") << "fw-1.bin\n";
  EXPECT_EQ(Run(deep + "/dds4.xr"), DownloadOutcome::kCompleted) << display->rows.back();
  EXPECT_EQ(Commands(kWriteBuffer).size(), 1u);

  // Beyond the system's limit.
  // A folder of 4,050 characters: its list's path fits, an entry of 79
  // characters beside it does not.
  constexpr size_t kDeep = 4050;
  while (deep.size() + 201 < kDeep)
    deep += "/" + std::string(200, 'e');
  deep += "/" + std::string(kDeep - deep.size() - 1, 'e');
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  const std::string entry(79, 'n');
  std::ofstream(deep + "/l.xr") << entry << "\n";
  const size_t length = deep.size() + 1 + entry.size();
  ASSERT_GT(length, kMaxImagePathLength);
  recorder.events.clear();
  EXPECT_EQ(Run(deep + "/l.xr"), DownloadOutcome::kFailed);
  EXPECT_TRUE(Commands(kWriteBuffer).empty());
  std::string grouped = std::to_string(length);
  grouped.insert(grouped.size() - 3, ",");
  EXPECT_EQ(display->rows.back(), Text(res::IDS_DNLD_LIST_REFUSED) + ": " +
                                      Refusal(res::IDS_DNLD_PATH_TOO_LONG, "1|" + grouped));
}

TEST_F(DownloadTest, AListThatCannotBeOpenedSendsNothing) {
  Build();
  for (const std::string& list : {folder + "/missing.xr", folder + "/"}) {
    SCOPED_TRACE(list);
    prompts.shown.clear();
    EXPECT_EQ(Run(list), DownloadOutcome::kFailed);
    EXPECT_EQ(display->rows, std::vector<std::string>{Text(IDS_DNLD_OPEN_FAILED)});
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text,
              Text(IDS_DNLD_OPEN_FAILED) + "\n\n" + Text(IDS_DNLD_FAILED_MESSAGE));
  }
  EXPECT_TRUE(Commands(kWriteBuffer).empty());
  ExpectClosingSteps();
}

TEST_F(DownloadTest, CancellingTheConfirmationSendsNothingAtAll) {
  Build();
  const std::string list = WriteText("dds4.xr", WriteImage("1.20", 3));
  prompts.answers = {IDCANCEL};

  EXPECT_EQ(Run(list), DownloadOutcome::kCancelled);

  EXPECT_TRUE(recorder.events.empty()) << "not even a self test";
  EXPECT_EQ(display->rows, std::vector<std::string>{Text(IDS_DNLD_CANCELLED)});
  EXPECT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(progress.Position(), 0);
  ExpectClosingSteps(false);
}

TEST_F(DownloadTest, ADriveThatComesBackOnlyAfterARescanGetsItAfterTheTenthFailure) {
  Build("restart = after-rescan");
  EXPECT_EQ(Run(WriteText("dds4.xr", WriteImage("1.20", 2))), DownloadOutcome::kCompleted);

  const ReadinessAttempts attempts = Attempts();
  EXPECT_EQ(attempts.rescans, 1u);
  EXPECT_EQ(attempts.beforeRescan, static_cast<size_t>(kReadyAttempts));
  EXPECT_EQ(attempts.afterRescan, 1u + 1u) << "the one that found it ready, the closing one";
  EXPECT_EQ(stack->clock.SleptMilliseconds(),
            kRestartWaitMilliseconds + kReadyAttempts * kReadyPauseMilliseconds);
  EXPECT_EQ(DriveRevision(), "1.20");
  ExpectWindowKeptAlive();
  ExpectClosingSteps();
}

TEST_F(DownloadTest, ADriveThatNeverComesBackFailsAfterTwentyAttemptsAndOneRescan) {
  Build("restart = never");
  EXPECT_EQ(Run(WriteText("dds4.xr", WriteImage("1.20", 2))), DownloadOutcome::kFailed);

  const ReadinessAttempts attempts = Attempts();
  EXPECT_EQ(attempts.rescans, 1u);
  EXPECT_EQ(attempts.beforeRescan, static_cast<size_t>(kReadyAttempts));
  EXPECT_EQ(attempts.afterRescan, static_cast<size_t>(kReadyAttempts) + 1) << "and the closing one";
  EXPECT_EQ(stack->clock.SleptMilliseconds(),
            kRestartWaitMilliseconds + 2 * kReadyAttempts * kReadyPauseMilliseconds);
  // The row and the message say that the drive did not come back, with its
  // last answer (BECOMING READY).
  const std::string failed = Text(IDS_DNLD_FAILED) + ": <" +
                             std::to_string(res::IDS_DNLD_NOT_READY) + "><" +
                             std::to_string(res::IDS_DNLD_DRIVE_SENSE) +
                             ">NOT READY, ASC/ASCQ 04h/01h: Logical unit is in process of "
                             "becoming ready";
  EXPECT_EQ(display->rows, (std::vector<std::string>{Text(IDS_DNLD_STARTED), failed}));
  ASSERT_EQ(prompts.shown.size(), 2u);
  EXPECT_EQ(prompts.shown[1].text, failed + "\n\n" + Text(IDS_DNLD_FAILED_MESSAGE));
  ExpectWindowKeptAlive();
  ExpectClosingSteps();
}

// What TEST UNIT READY answers decides readiness: GOOD, or MEDIUM NOT
// PRESENT (3Ah/00h) only.
struct ReadinessCase {
  std::string name;
  std::string sense;  // of every TEST UNIT READY
  Readiness expected;
  uint64_t slept;
  friend void PrintTo(const ReadinessCase& c, std::ostream* out) { *out << c.name; }
};

class ReadinessWait : public DownloadTest, public ::testing::WithParamInterface<ReadinessCase> {};

TEST_P(ReadinessWait, TakesOnlyMediumNotPresentAsReady) {
  Build("", "[fault tur]\ndevice = 0:0:5:0\ncommand = test-unit-ready\ntimes = always\nsense = " +
                GetParam().sense + "\n");
  EXPECT_EQ(download->WaitForDriveReady(), GetParam().expected);
  EXPECT_EQ(stack->clock.SleptMilliseconds(), GetParam().slept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadinessWait,
    ::testing::Values(ReadinessCase{"NoTape", "2/3A/00", Readiness::kReady, 0},
                      ReadinessCase{"OtherQualifier", "2/3A/01", Readiness::kNotReady,
                                    2 * kReadyAttempts* kReadyPauseMilliseconds},
                      ReadinessCase{"BecomingReady", "2/04/01", Readiness::kNotReady,
                                    2 * kReadyAttempts* kReadyPauseMilliseconds}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace veltr_test
