// The read/write test on one and on four emulated XR DDS-4 drives side by
// side, each paced at the model's native rate of 3 MB/s, through veltr-cli
// as a user runs it (--drive 0:1:0, then --drive all: one process per
// drive, each with the whole stack under it). Drives side by side share
// nothing, so four should take no longer than one: the ratio of the times is
// the cost of running them together; the goal is at most 1.1.
//
//   drives_bench [MiB]   (a pass's data, default 24; the DDS-4 profile's
//                         TestDataMB is 384)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/common/drive_record.h"
#include "platform/dynamic_library.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDefaultMiB = 24;
constexpr int kDrives = 4;
constexpr double kGoal = 1.1;

// Four paced drives, each with a written tape loaded.
std::string Scenario() {
  std::string text = "[port 0]\n";
  for (int target = 1; target <= kDrives; ++target) {
    const std::string tape = "tape" + std::to_string(target);
    text += "[device 0:0:" + std::to_string(target) +
            ":0]\nkind = xr-dds\nmodel = DDS4\npace = native\nloaded = " + tape + "\n[cartridge " +
            tape + "]\ntype = data\nmedia = DDS4\ncontent = 16384 x 32768, filemark\n";
  }
  return text;
}

// The shipped veltr.dat with |mib| MiB a pass, into |path|.
bool WriteProfiles(const std::string& shipped, const std::string& path, int mib) {
  std::ifstream in(shipped, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty() || bytes.size() % sizeof(veltr::DriveRecord) != 0) return false;
  for (size_t at = 0; at < bytes.size(); at += sizeof(veltr::DriveRecord)) {
    veltr::DriveRecord record{};
    std::memcpy(&record, bytes.data() + at, sizeof(record));
    record.TestDataMB = mib;
    std::memcpy(bytes.data() + at, &record, sizeof(record));
  }
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Seconds veltr-cli takes with |drive|; negative when it does not pass.
double TimeRun(const std::string& program, const std::string& drive) {
  const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  platform::ChildProcess run;
  const auto start = std::chrono::steady_clock::now();
  const int error = run.Start(
      program, {"--simulate=drives.ini", "--drive", drive, "--json", "test", "read-write", "--yes"},
      platform::ChildSetup{{{STDOUT_FILENO, quiet}, {STDERR_FILENO, quiet}}});
  const int status = error == 0 ? run.Wait() : -1;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  ::close(quiet);
  if (status != 0) {
    std::fprintf(stderr, "veltr-cli --drive %s did not pass (exit %d)\n", drive.c_str(), status);
    return -1;
  }
  return took.count();
}

}  // namespace

int main(int argc, char** argv) {
  const int mib = argc > 1 ? std::atoi(argv[1]) : kDefaultMiB;
  if (mib <= 0) {
    std::fprintf(stderr, "usage: drives_bench [MiB]\n");
    return 2;
  }
  const std::string bin = platform::ProgramDirectory();
  std::string folder = (fs::temp_directory_path() / "veltr-drives-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return 1;
  fs::current_path(folder);
  { std::ofstream("drives.ini") << Scenario(); }
  int status = 1;
  if (WriteProfiles(bin + "veltr.dat", "veltr.dat", mib)) {
    std::printf("the read/write test, %d MiB a pass, on emulated XR DDS-4 drives paced at 3 MB/s\n",
                mib);
    std::printf("%-8s %10s\n", "drives", "seconds");
    const double one = TimeRun(bin + "veltr-cli", "0:1:0");
    if (one > 0) std::printf("%-8d %10.2f\n", 1, one);
    const double four = one > 0 ? TimeRun(bin + "veltr-cli", "all") : -1;
    if (four > 0) {
      std::printf("%-8d %10.2f\n", kDrives, four);
      std::printf("ratio = %d drives / 1 drive: %.3f (goal: at most %.1f)\n", kDrives, four / one,
                  kGoal);
      status = 0;
    }
  }
  fs::current_path("/");
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return status;
}
