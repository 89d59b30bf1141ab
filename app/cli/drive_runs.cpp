#include "app/cli/drive_runs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "app/cli/cli_options.h"
#include "platform/process.h"

namespace veltr {
namespace {

constexpr int kReportDescriptor = 3;
constexpr int kPollMilliseconds = 100;
constexpr size_t kChunk = 4096;
constexpr int kRunFailed = 1;

// One output of a run, passed on line by line behind |prefix|.
struct Stream {
  int Fd = -1;
  std::FILE* To = nullptr;  // null: kept whole (the report)
  std::string Pending;
};

struct Run {
  DriveAddress Address;
  std::string Prefix;
  platform::ChildProcess Process;
  Stream Out, Err, Report;
};

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Writes the complete lines of |stream| (all of it at the end, |last|).
void PassLines(Stream& stream, const std::string& prefix, bool last) {
  if (stream.To == nullptr) return;
  size_t start = 0;
  for (size_t end; (end = stream.Pending.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string_view line(stream.Pending.data() + start, end + 1 - start);
    // An empty line keeps no blank after the address.
    const std::string_view shown = line == "\n"
                                       ? std::string_view(prefix).substr(0, prefix.size() - 1)
                                       : std::string_view(prefix);
    std::fprintf(stream.To, "%.*s%.*s", static_cast<int>(shown.size()), shown.data(),
                 static_cast<int>(line.size()), line.data());
  }
  stream.Pending.erase(0, start);
  if (last && !stream.Pending.empty()) {
    std::fprintf(stream.To, "%s%s\n", prefix.c_str(), stream.Pending.c_str());
    stream.Pending.clear();
  }
  std::fflush(stream.To);
}

// Reads what |stream| has; false once it has ended.
bool ReadSome(Stream& stream, const std::string& prefix) {
  char chunk[kChunk];
  const ssize_t got = ::read(stream.Fd, chunk, sizeof(chunk));
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (got <= 0) {
    CloseFd(stream.Fd);
    PassLines(stream, prefix, true);
    return false;
  }
  stream.Pending.append(chunk, static_cast<size_t>(got));
  PassLines(stream, prefix, false);
  return true;
}

// Starts |run|; 0 or the error number.
int Start(Run& run, const DriveRunSetup& setup) {
  int out[2], err[2], report[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return errno;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(out[0]);
    ::close(out[1]);
    return error;
  }
  if (::pipe2(report, O_CLOEXEC) != 0) {
    const int error = errno;
    for (int fd : {out[0], out[1], err[0], err[1]})
      ::close(fd);
    return error;
  }
  std::vector<std::string> arguments = setup.Arguments;
  arguments.insert(arguments.end(), {"--drive", AddressText(run.Address),
                                     "--report-fd=" + std::to_string(kReportDescriptor)});
  if (setup.ProgressLines) arguments.push_back("--progress-lines");
  if (!setup.LogFolder.empty()) {
    const std::string folder = DriveLogFolder(setup.LogFolder, run.Address);
    (void)::mkdir(folder.c_str(), 0755);
    arguments.push_back("--log-folder=" + folder);
  }
  const int error = run.Process.Start(
      setup.Program, arguments,
      platform::ChildSetup{
          {{STDOUT_FILENO, out[1]}, {STDERR_FILENO, err[1]}, {kReportDescriptor, report[1]}},
          true});
  for (int fd : {out[1], err[1], report[1]})
    ::close(fd);
  run.Out.Fd = out[0];
  run.Err.Fd = err[0];
  run.Report.Fd = report[0];
  if (error != 0) {
    CloseFd(run.Out.Fd);
    CloseFd(run.Err.Fd);
    CloseFd(run.Report.Fd);
  }
  return error;
}

}  // namespace

std::vector<std::string> WithoutDrives(const std::vector<std::string>& arguments) {
  std::vector<std::string> kept;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--drive") {
      ++i;  // and its value
      continue;
    }
    if (arguments[i].starts_with("--drive=")) continue;
    kept.push_back(arguments[i]);
  }
  return kept;
}

std::string DriveLogFolder(const std::string& logFolder, const DriveAddress& address) {
  return logFolder + "drive-" + std::to_string(address.Port) + "-" +
         std::to_string(address.Target) + "-" + std::to_string(address.Lun) + "/";
}

DrivesReport RunDrives(const DriveRunSetup& setup, const std::vector<DriveAddress>& drives,
                       Console& console, StopSignal* signal, std::vector<std::string>* problems) {
  std::vector<std::unique_ptr<Run>> runs;
  DrivesReport report;
  for (const DriveAddress& address : drives) {
    auto run = std::make_unique<Run>();
    run->Address = address;
    run->Prefix = "[" + AddressText(address) + "] ";
    run->Out.To = console.Out;
    run->Err.To = console.Err;
    if (const int error = Start(*run, setup); error != 0 && problems != nullptr) {
      problems->push_back("the run for the drive at " + AddressText(address) +
                          " could not be started: " + std::strerror(error));
    }
    runs.push_back(std::move(run));
  }
  for (;;) {
    std::vector<pollfd> waiting;
    std::vector<std::pair<Stream*, const std::string*>> streams;
    for (const auto& run : runs) {
      for (Stream* stream : {&run->Out, &run->Err, &run->Report}) {
        if (stream->Fd < 0) continue;
        waiting.push_back(pollfd{stream->Fd, POLLIN, 0});
        streams.emplace_back(stream, &run->Prefix);
      }
    }
    if (waiting.empty()) break;
    const int ready = ::poll(waiting.data(), waiting.size(), kPollMilliseconds);
    if (signal != nullptr && signal->Take() != StopRequest::kNone) {
      for (const auto& run : runs)
        run->Process.Signal(SIGTERM);
      signal->Rearm();
    }
    if (ready <= 0) continue;
    for (size_t i = 0; i < waiting.size(); ++i) {
      if ((waiting[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        (void)ReadSome(*streams[i].first, *streams[i].second);
    }
  }
  for (const auto& run : runs) {
    DriveRunReport result;
    result.Address = run->Address;
    const int status = run->Process.Wait();
    result.ExitCode = status < 0 ? kRunFailed : status;
    ReportJsonValue parsed = ReportJsonValue::parse(run->Report.Pending, nullptr, false);
    if (parsed.is_object()) result.Report = std::move(parsed);
    report.Runs.push_back(std::move(result));
  }
  return report;
}

}  // namespace veltr
