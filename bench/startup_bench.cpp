// startup_bench: time from starting the program to its first painted main
// window, and its resident memory then, against the smallest Qt Widgets
// program with a main window, started alternately in the same run.
//
//   startup_bench [RUNS]
//
// Both probes are found beside this tool. Without a display they run on Qt's
// offscreen platform. Settings and the single-instance socket go to a
// temporary folder, so the user's own are not touched.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Sample {
  double milliseconds = 0;
  long residentKib = 0;
};

constexpr int kTimeoutMs = 30000;

// Starts |program|, waits for its "painted" line and for its end. Nothing,
// after showing what the program wrote to |errorLog|, when it fails or does
// not paint in time.
std::optional<Sample> Measure(const std::string& program, const std::string& errorLog) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorLog.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(spawned));
    return std::nullopt;
  }

  std::string output;
  std::optional<Sample> sample;
  while (!sample) {
    pollfd readable{pipeFds[0], POLLIN, 0};
    if (poll(&readable, 1, kTimeoutMs) <= 0) break;
    char buffer[256];
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    output.append(buffer, static_cast<size_t>(got));
    if (output.find('\n') == std::string::npos) continue;
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    Sample measured;
    measured.milliseconds = elapsed.count();
    if (std::sscanf(output.c_str(), "painted %ld", &measured.residentKib) == 1) {
      sample = measured;
    } else {
      break;
    }
  }
  close(pipeFds[0]);
  if (!sample) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  if (!sample) {
    std::fprintf(stderr, "%s did not report its first painted window; it wrote:\n",
                 program.c_str());
    if (std::FILE* log = std::fopen(errorLog.c_str(), "r")) {
      char line[512];
      while (std::fgets(line, sizeof line, log) != nullptr)
        std::fputs(line, stderr);
      std::fclose(log);
    }
  }
  return sample;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Series {
  const char* name;
  std::string program;
  std::vector<double> milliseconds;
  std::vector<double> residentKib;

  double Least() const { return *std::min_element(milliseconds.begin(), milliseconds.end()); }
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path folder = error ? std::filesystem::path(".") : self.parent_path();

  std::string scratchPattern = (std::filesystem::temp_directory_path() / "veltr-startup-XXXXXX");
  if (mkdtemp(scratchPattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const char* scratch = scratchPattern.c_str();
  setenv("XDG_CONFIG_HOME", scratch, 1);
  setenv("XDG_RUNTIME_DIR", scratch, 1);
  const bool display =
      std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && !display)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

  Series minimal{"minimal Qt window", (folder / "startup_probe_minimal").string(), {}, {}};
  Series program{"veltr --simulate", (folder / "startup_probe_veltr").string(), {}, {}};
  int status = 0;
  // One start of each first, so that both find the system's caches warm.
  for (int run = -1; run < runs && status == 0; ++run) {
    for (Series* series : {&minimal, &program}) {
      const std::optional<Sample> sample =
          Measure(series->program, std::string(scratch) + "/stderr.txt");
      if (!sample) {
        status = 1;
        break;
      }
      if (run < 0) continue;
      series->milliseconds.push_back(sample->milliseconds);
      series->residentKib.push_back(static_cast<double>(sample->residentKib));
    }
  }
  std::filesystem::remove_all(scratch, error);
  if (status != 0) return status;

  const char* platform = std::getenv("QT_QPA_PLATFORM");
  std::printf("first painted main window, %d starts each, platform %s\n", runs,
              platform != nullptr ? platform : "default");
  std::printf("%-20s %12s %12s %14s\n", "", "median ms", "least ms", "resident KiB");
  for (const Series* series : {&minimal, &program}) {
    std::printf("%-20s %12.1f %12.1f %14.0f\n", series->name, Median(series->milliseconds),
                series->Least(), Median(series->residentKib));
  }
  std::printf("%-20s %12.2f %12.2f %14.2f\n", "ratio",
              Median(program.milliseconds) / Median(minimal.milliseconds),
              program.Least() / minimal.Least(),
              Median(program.residentKib) / Median(minimal.residentKib));
  return 0;
}
