// The Prometheus text file: what it says of the drives (health, flags,
// counters, the last test), that promtool's own checker accepts it, and its
// atomic write (a file never seen half written, a link replaced and not
// followed, nothing left behind on failure).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/health/prometheus_text.h"
#include "platform/process.h"
#include "tests/support/emulated_stack.h"
#include "tests/support/scratch_folder.h"

namespace veltr_test {
namespace {

constexpr veltr::DriveAddress kDrive{0, 5, 0};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Two drives: one with a dirty head after a failed read, one healthy.
std::vector<veltr::HealthReading> TwoDrives(EmulatedStack& stack) {
  return {veltr::ReadDriveHealth(stack.transport, stack.clock, kDrive),
          veltr::ReadDriveHealth(stack.transport, stack.clock, {0, 6, 0})};
}

const char kTwoDrives[] =
    "[port 0]\n"
    "[device 0:0:5:0]\nkind = xr-dds\nloaded = t\nhead = dirty\n"
    "[device 0:0:6:0]\nkind = xr-dds\nmodel = DDS3\nserial = 31\\2xyz\nloaded = u\n"
    "[cartridge t]\ncontent = 512\n[cartridge u]\nmedia = DDS3\ncontent = 512\n";

TEST(PrometheusText, HealthFlagsCountersAndTheLastTest) {
  EmulatedStack stack(kTwoDrives);
  const std::vector<veltr::HealthReading> readings = TwoDrives(stack);
  const veltr::LastTestResult tests[] = {{kDrive, "connection", false, 1767225600},
                                         {{0, 9, 0}, "connection", true, 1}};
  const std::string text = veltr::PrometheusText(readings, tests, 1767229200);
  const auto has = [&text](const std::string& line) {
    return text.find(line + "\n") != std::string::npos;
  };
  const std::string first = "address=\"0:5:0\",serial=\"4102233\"";
  const std::string second = "address=\"0:6:0\",serial=\"31\\\\2xyz\"";
  EXPECT_TRUE(has("veltr_health_run_timestamp_seconds 1767229200")) << text;
  EXPECT_TRUE(has("veltr_health_drives 2"));
  EXPECT_TRUE(has("veltr_drive_info{" + first +
                  ",vendor=\"XR\",product=\"DDS4-DRIVE\",revision=\"1.10\"} 1"));
  EXPECT_TRUE(has("veltr_drive_health{" + first + "} 2"));
  EXPECT_TRUE(has("veltr_drive_health{" + second + "} 0")) << "escaped serial";
  EXPECT_TRUE(has("veltr_drive_tape_alert{" + first +
                  ",flag=\"14\",name=\"Clean now\",severity=\"critical\"} 1"));
  EXPECT_TRUE(has("veltr_drive_tape_alert{" + second +
                  ",flag=\"14\",name=\"Clean now\",severity=\"critical\"} 0"));
  EXPECT_TRUE(has("veltr_drive_tape_alert_active{" + first + ",severity=\"warning\"} 1"));
  EXPECT_TRUE(has("veltr_drive_cleaning_required{" + first + "} 2"));
  EXPECT_TRUE(has("veltr_drive_cleaning_running{" + first + "} 0"));
  EXPECT_TRUE(has("veltr_drive_ready{" + first + "} 1"));
  EXPECT_TRUE(has("# TYPE veltr_drive_errors_uncorrected_total counter"));
  EXPECT_TRUE(has("veltr_drive_errors_uncorrected_total{" + first + ",direction=\"read\"} 0"));
  EXPECT_TRUE(has("veltr_drive_processed_bytes_total{" + second + ",direction=\"write\"} 0"));
  EXPECT_TRUE(has("veltr_drive_last_test_passed{" + first + ",test=\"connection\"} 0"));
  EXPECT_TRUE(
      has("veltr_drive_last_test_timestamp_seconds{" + first + ",test=\"connection\"} 1767225600"));
  EXPECT_EQ(text.find("0:9:0"), std::string::npos) << "a test of a drive not checked";
  EXPECT_EQ(text.find("veltr_drive_last_test_passed{" + second), std::string::npos);
  EXPECT_EQ(veltr::EscapeLabelValue("a\"b\\c\nd"), "a\\\"b\\\\c\\nd");
}

// promtool (Debian package prometheus) checks the text as the server would
// read it, and lints its names, types and help texts.
TEST(PrometheusText, PromtoolAcceptsTheFile) {
  const char* promtool = "/usr/bin/promtool";
  ASSERT_EQ(access(promtool, X_OK), 0)
      << "promtool is not installed (Debian package prometheus, scripts/setup)";
  EmulatedStack stack(kTwoDrives);
  const std::vector<veltr::HealthReading> readings = TwoDrives(stack);
  const veltr::LastTestResult tests[] = {{kDrive, "read-write", true, 1767225600}};
  const ScratchFolder folder("veltr-prometheus");
  for (const bool withDrives : {true, false}) {
    SCOPED_TRACE(withDrives ? "two drives" : "no drive");
    const std::string file = folder.File("veltr.prom");
    const std::vector<veltr::HealthReading> none;
    ASSERT_TRUE(veltr::WriteFileAtomically(
                    file, veltr::PrometheusText(withDrives ? readings : none, tests, 1767229200))
                    .Written);
    platform::ChildProcess check;
    ASSERT_EQ(check.Start("/bin/sh",
                          {"-c", std::string(promtool) + " check metrics < \"$1\" > \"$2\" 2>&1",
                           "sh", file, folder.File("promtool.txt")}),
              0);
    EXPECT_EQ(check.Wait(), 0) << ReadFile(folder.File("promtool.txt")) << ReadFile(file);
  }
}

TEST(PrometheusFile, ReplacesTheFileWhole) {
  const ScratchFolder folder("veltr-prometheus");
  const std::string file = folder.File("veltr.prom");
  ASSERT_TRUE(veltr::WriteFileAtomically(file, "old 1\n").Written);
  ASSERT_TRUE(veltr::WriteFileAtomically(file, "new 2\n").Written);
  EXPECT_EQ(ReadFile(file), "new 2\n");
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u) << "the collector's user may read it, whatever the umask";
  // Nothing but the file is left in the folder.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"veltr.prom"}));
}

TEST(PrometheusFile, ALinkInItsPlaceIsReplacedNotFollowed) {
  const ScratchFolder folder("veltr-prometheus");
  const std::string victim = folder.File("victim");
  { std::ofstream(victim) << "keep\n"; }
  const std::string file = folder.File("veltr.prom");
  ASSERT_EQ(symlink(victim.c_str(), file.c_str()), 0);
  ASSERT_TRUE(veltr::WriteFileAtomically(file, "metric 1\n").Written);
  EXPECT_EQ(ReadFile(victim), "keep\n");
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  EXPECT_EQ(ReadFile(file), "metric 1\n");
}

TEST(PrometheusFile, AFailureLeavesTheOldFileAndNoOther) {
  const ScratchFolder folder("veltr-prometheus");
  // A folder where the file should be: the rename fails.
  const std::string taken = folder.File("taken.prom");
  std::filesystem::create_directory(taken);
  std::filesystem::create_directory(std::filesystem::path(taken) / "inside");
  const veltr::FileWriteOutcome onFolder = veltr::WriteFileAtomically(taken, "metric 1\n");
  EXPECT_FALSE(onFolder.Written);
  EXPECT_FALSE(onFolder.Reason.empty());
  EXPECT_TRUE(std::filesystem::is_directory(taken));
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u) << "the new file is gone";
  const veltr::FileWriteOutcome missing =
      veltr::WriteFileAtomically(folder.File("no-such-folder/veltr.prom"), "metric 1\n");
  EXPECT_FALSE(missing.Written);
  EXPECT_EQ(missing.Reason, "No such file or directory");
  EXPECT_FALSE(veltr::WriteFileAtomically(folder.File("sub/"), "metric 1\n").Written);
}

}  // namespace
}  // namespace veltr_test
