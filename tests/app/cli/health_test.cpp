// veltr-cli health over the emulator: the verdict and its exit code as a
// table over the drives' conditions, several drives and --drive, the report
// in text and JSON, the Prometheus file that promtool accepts (also without
// a drive, and with a test's result from its report), a file that cannot be
// written, and the commands it sends: nothing the kernel keeps from a user
// without CAP_SYS_RAWIO, and no capture (no file written).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/app/cli/cli_fixture.h"
#include "tests/support/held_by_another_program.h"
#include "tests/support/unprivileged_filter.h"

namespace veltr_test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// An XR DDS-4 drive at 0:0:5:0 with |keys|, a disk beside it.
std::string Drive(const std::string& keys, const std::string& sections = "",
                  const std::string& address = "0:0:5:0") {
  return "[device " + address + "]\nkind = xr-dds\n" + keys + "\n" + sections;
}

const std::string kTape = "[cartridge t]\ncontent = 512\n";
const std::string kWorn = "[cartridge w]\ncontent = 512\nworn = yes\n";

std::string Machine(const std::string& drives) {
  return "[port 0]\n[device 0:0:0:0]\nkind = disk\n" + drives;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// promtool's verdict on |file|; empty when it accepts it.
std::string PromtoolProblems(const std::string& file) {
  if (access("/usr/bin/promtool", X_OK) != 0)
    return "promtool is not installed (Debian package prometheus, scripts/setup)";
  platform::ChildProcess check;
  if (check.Start("/bin/sh", {"-c", "/usr/bin/promtool check metrics < \"$1\" > \"$1.check\" 2>&1",
                              "sh", file}) != 0) {
    return "promtool could not be started";
  }
  if (check.Wait() == 0) return {};
  return ReadFile(file + ".check") + ReadFile(file);
}

class HealthTest : public CommandLineTest {};

TEST_F(HealthTest, TheExitCodeCarriesTheVerdict) {
  struct Case {
    const char* name;
    std::string machine;
    int exitCode;
    const char* result;
    const char* cleaning;
    std::vector<std::string> flags;
  };
  const Case cases[] = {
      {"healthy", Drive("loaded = t", kTape), veltr::kExitPassed, "healthy", "not needed", {}},
      {"warning flags",
       Drive("loaded = w", kWorn),
       veltr::kExitWarning,
       "warning",
       "not needed",
       {"07h"}},
      {"critical flags",
       Drive("loaded = t\nhead = dirty", kTape),
       veltr::kExitCritical,
       "critical",
       "now",
       {"14h", "15h"}},
      {"cleaning due",
       Drive("loaded = t\nhead = due", kTape),
       veltr::kExitWarning,
       "warning",
       "due",
       {"15h"}},
      {"TapeAlert refused",
       Drive("loaded = t", kTape + "[fault f]\ndevice = 0:0:5:0\ncommand = log-sense\ntimes = "
                                   "always\nsense = 5/24/00\n"),
       veltr::kExitFailed,
       "unknown",
       "not needed",
       {}},
      {"no XR drive", "", veltr::kExitNoDrive, "no drive", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine(veltr_test::Machine(c.machine));
    const nlohmann::json report = RunJson({"health"}, c.exitCode);
    EXPECT_EQ(report["command"], "health");
    EXPECT_EQ(report["result"], c.result);
    EXPECT_EQ(report["exit_code"], c.exitCode);
    if (std::string(c.result) == "no drive") {
      EXPECT_TRUE(report["health"]["drives"].empty());
      EXPECT_THAT(report["messages"], Contains(Text(res::IDS_NO_SUPPORTED_DRIVE)));
      continue;
    }
    const nlohmann::json& drive = report["health"]["drives"][0];
    EXPECT_EQ(report["health"]["verdict"], c.result);
    EXPECT_EQ(drive["verdict"], c.result);
    EXPECT_EQ(drive["cleaning"], c.cleaning);
    EXPECT_EQ(drive["unit_serial_number"], "4102233");
    std::vector<std::string> flags;
    if (drive["tape_alert"].is_object()) {
      for (const nlohmann::json& flag : drive["tape_alert"]["active"])
        flags.push_back(flag["code"]);
    }
    EXPECT_EQ(flags, c.flags);
    // Every command that did not give what it asked for is in the messages.
    for (const nlohmann::json& problem : drive["problems"]) {
      EXPECT_THAT(report["messages"],
                  Contains(HasSubstr(problem["command"].get<std::string>() + ": " +
                                     problem["outcome"].get<std::string>())));
    }
    EXPECT_EQ(drive["problems"].empty(), c.exitCode != veltr::kExitFailed);
  }
}

TEST_F(HealthTest, EverySupportedDriveOrThoseNamedAndTheWorstVerdict) {
  Machine(veltr_test::Machine(Drive("loaded = t", kTape) + Drive("loaded = u\nhead = dirty",
                                                                 "[cartridge u]\ncontent = 1\n",
                                                                 "0:0:6:0")));
  const nlohmann::json both = RunJson({"health"}, veltr::kExitCritical);
  ASSERT_EQ(both["health"]["drives"].size(), 2u);
  EXPECT_EQ(both["health"]["drives"][0]["verdict"], "healthy");
  EXPECT_EQ(both["health"]["drives"][1]["verdict"], "critical");
  const nlohmann::json one = RunJson({"health", "--drive", "0:5:0"}, veltr::kExitPassed);
  ASSERT_EQ(one["health"]["drives"].size(), 1u);
  EXPECT_EQ(one["health"]["drives"][0]["address"]["target"], 5);
  const nlohmann::json all = RunJson({"--drive", "all", "health"}, veltr::kExitCritical);
  EXPECT_EQ(all["health"]["drives"].size(), 2u) << "in this process, without runs of its own";
  // A drive that is not there: the others are checked, the run says so.
  const nlohmann::json missing =
      RunJson({"health", "--drive", "0:5:0", "--drive", "0:0:0"}, veltr::kExitNoDrive);
  EXPECT_EQ(missing["health"]["drives"].size(), 1u);
  EXPECT_THAT(missing["messages"], Contains("there is no supported drive at 0:0:0"));

  const RunOutput text = Run({"health"});
  EXPECT_EQ(text.ExitCode, veltr::kExitCritical);
  EXPECT_THAT(text.Out, HasSubstr("0:6:0  XR DDS4-DRIVE 1.10  serial 4102233\n"
                                  "  health:    critical\n"));
  EXPECT_THAT(text.Out, HasSubstr("  TapeAlert: 14h Clean now (critical)\n"
                                  "             15h Clean periodic (warning)\n"));
  EXPECT_THAT(text.Out, HasSubstr("health: critical (2 drives)\n"));
}

// A drive another program's run keeps from this process (Linux beside its
// exclusive hold: only INQUIRY answers) is in use, not of unknown health:
// the check stops at the first refusal, names the holder once, and the
// exit code and the Prometheus file say "in use", which a drive under test
// is, beside the health of the others.
TEST_F(HealthTest, ADriveAnotherProgramHoldsIsInUseNotUnknown) {
  Machine(veltr_test::Machine(Drive("loaded = t", kTape) +
                              Drive("loaded = u", "[cartridge u]\ncontent = 512\n", "0:0:6:0")),
          [](std::unique_ptr<qorscsi::PortDriver> inner) {
            return std::make_unique<HeldByAnotherProgram>(std::move(inner), 5,
                                                          "process 4242 (veltr)");
          });
  const nlohmann::json report =
      RunJson({"health", "--prometheus", "veltr.prom"}, veltr::kExitInUse);
  EXPECT_EQ(report["result"], "in use");
  EXPECT_EQ(report["exit_meaning"], "health: a drive in use by another program, not read");
  ASSERT_EQ(report["health"]["drives"].size(), 2u);
  const nlohmann::json& held = report["health"]["drives"][0];
  EXPECT_EQ(held["verdict"], "in use");
  EXPECT_EQ(held["in_use_by"], "process 4242 (veltr)");
  EXPECT_EQ(held["vendor"], "XR") << "its identity is what the system keeps";
  EXPECT_TRUE(held["problems"].empty()) << held.dump(2);
  EXPECT_EQ(report["health"]["drives"][1]["verdict"], "healthy");
  EXPECT_TRUE(report["health"]["drives"][1]["in_use_by"].is_null());
  EXPECT_EQ(report["messages"],
            nlohmann::json::array({"The drive at 0:5:0 is in use by process 4242 (veltr), which "
                                   "runs a test or a firmware download on it. Start again once "
                                   "that has ended."}));
  const std::string metrics = ReadFile("veltr.prom");
  EXPECT_THAT(metrics, HasSubstr("veltr_drive_health{address=\"0:5:0\",serial=\"4102233\"} 4\n"));
  EXPECT_THAT(metrics, HasSubstr("veltr_drive_health{address=\"0:6:0\",serial=\"4102233\"} 0\n"));
  EXPECT_EQ(PromtoolProblems("veltr.prom"), "");

  // A warning elsewhere is worse than a drive in use.
  Machine(veltr_test::Machine(Drive("loaded = t", kTape) + Drive("loaded = w", kWorn, "0:0:6:0")),
          [](std::unique_ptr<qorscsi::PortDriver> inner) {
            return std::make_unique<HeldByAnotherProgram>(std::move(inner), 5, "");
          });
  const nlohmann::json worse = RunJson({"health"}, veltr::kExitWarning);
  EXPECT_EQ(worse["health"]["drives"][0]["in_use_by"], "another program");
}

// The run reads, and nothing else: only INQUIRY, TEST UNIT READY and LOG
// SENSE reach the drive, none is refused under the kernel's filter for a
// user without CAP_SYS_RAWIO, and no file is written.
TEST_F(HealthTest, SendsOnlyWhatAUserOfTheGroupTapeMaySend) {
  UnprivilegedFilter* filter = nullptr;
  Machine(veltr_test::Machine(Drive("loaded = t\nhead = due", kTape)),
          [&](std::unique_ptr<qorscsi::PortDriver> inner) {
            auto wrapped = std::make_unique<UnprivilegedFilter>(std::move(inner));
            filter = wrapped.get();
            return std::unique_ptr<qorscsi::PortDriver>(std::move(wrapped));
          });
  const nlohmann::json report = RunJson({"health"}, veltr::kExitWarning);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->refused, 0);
  EXPECT_FALSE(report.contains("messages")) << report.dump(2);
  EXPECT_FALSE(std::filesystem::exists("templog.txt"));
  EXPECT_FALSE(std::filesystem::exists("config.bin"));
}

TEST_F(HealthTest, ThePrometheusFilePassesPromtool) {
  // A connection test's report, which fails on a parity error.
  Machine(veltr_test::Machine(
      Drive("loaded = t\nhead = dirty", kTape + "[fault f]\ndevice = 0:0:5:0\ncommand = "
                                                "write-buffer\nsense = b/47/00\n")));
  const RunOutput tested = Run({"--json", "test", "connection"});
  EXPECT_EQ(tested.ExitCode, veltr::kExitFailed) << tested.Err;
  { std::ofstream("connection.json") << tested.Out; }
  { std::ofstream("not-a-report.json") << "{\"report\": \"something else\"}"; }

  const nlohmann::json report =
      RunJson({"health", "--prometheus", "veltr.prom", "--last-test", "connection.json",
               "--last-test", "not-a-report.json", "--last-test", "missing.json"},
              veltr::kExitCritical);
  EXPECT_EQ(report["health"]["prometheus_file"], "veltr.prom");
  ASSERT_EQ(report["health"]["last_tests"].size(), 1u);
  EXPECT_EQ(report["health"]["last_tests"][0]["test"], "connection");
  EXPECT_EQ(report["health"]["last_tests"][0]["passed"], false);
  EXPECT_THAT(report["messages"],
              Contains("the test report not-a-report.json was not used: it is no veltr-cli "
                       "report of a test"));
  EXPECT_THAT(report["messages"], Contains("the test report missing.json was not used: No "
                                           "such file or directory"));
  const std::string metrics = ReadFile("veltr.prom");
  EXPECT_THAT(metrics, HasSubstr("veltr_drive_health{address=\"0:5:0\",serial=\"4102233\"} 2\n"));
  EXPECT_THAT(metrics, HasSubstr("veltr_drive_last_test_passed{address=\"0:5:0\",serial="
                                 "\"4102233\",test=\"connection\"} 0\n"));
  EXPECT_EQ(PromtoolProblems("veltr.prom"), "");

  // Without a drive the file says so, and is still good.
  Machine(veltr_test::Machine(""));
  (void)RunJson({"health", "--prometheus", "veltr.prom"}, veltr::kExitNoDrive);
  EXPECT_THAT(ReadFile("veltr.prom"), HasSubstr("veltr_health_drives 0\n"));
  EXPECT_EQ(PromtoolProblems("veltr.prom"), "");
}

TEST_F(HealthTest, AFileThatCannotBeWrittenFailsAHealthyRun) {
  Machine(veltr_test::Machine(Drive("loaded = t", kTape)));
  const nlohmann::json report =
      RunJson({"health", "--prometheus", "no-such-folder/veltr.prom"}, veltr::kExitFailed);
  EXPECT_EQ(report["result"], "files not written");
  ASSERT_EQ(report["files_not_written"].size(), 1u);
  EXPECT_EQ(report["files_not_written"][0]["file"], "no-such-folder/veltr.prom");
  EXPECT_EQ(report["files_not_written"][0]["reason"], "No such file or directory");
  EXPECT_THAT(report["messages"], Contains(HasSubstr("could not be written")));
}

}  // namespace
}  // namespace veltr_test
