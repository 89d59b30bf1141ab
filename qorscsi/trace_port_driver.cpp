/*
 * Wraps a port driver so that each pass-through command leaves one line of text behind. WithTrace
 * reads the setting and builds a sink for a file or for standard error; PassThrough then forwards
 * a command, times it and hands TraceLine's text to that sink. The sink shares ownership of the
 * open file, so the descriptor stays open while a copy of the sink exists. A failed write is
 * dropped and does not change a command's outcome.
 */
#include "qorscsi/trace_port_driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace qorscsi {
namespace {

constexpr mode_t kTraceFileMode = 0600;
constexpr std::string_view kStandardError[] = {"stderr", "1", "-"};

std::string Hex(const uint8_t* bytes, size_t count) {
  std::string text;
  char digits[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof(digits), "%02X", bytes[i]);
    text += (i == 0 ? "" : " ") + std::string(digits);
  }
  return text;
}

std::string DirectionText(const PassThroughRequest& request) {
  // The length is tested first, so a request without data reads "none" whatever its DataIn says.
  if (request.DataLength == 0) return "none";
  switch (request.DataIn) {
    case kDataIn:
      return "in";
    case kDataOut:
      return "out";
    default:
      return "unspecified";
  }
}

// Writes each line with one write(2), so that lines of processes that trace
// to one file do not mix.
void WriteLine(int fd, const std::string& line) {
  // The newline joins the text beforehand, so that both go out in the same call.
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // An interrupted write is tried again, and a short one goes on from the first unwritten byte;
    // any other failure drops the rest of the line.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// A trace file, closed with the last sink that writes to it.
class TraceFile {
 public:
  explicit TraceFile(int fd) : fd_(fd) {}
  ~TraceFile() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;
  int fd() const { return fd_; }

 private:
  const int fd_;
};

}  // namespace

TracingPortDriver::TracingPortDriver(std::unique_ptr<PortDriver> inner, TraceSink sink,
                                     platform::Clock& clock)
    : ForwardingPortDriver(std::move(inner)), sink_(std::move(sink)), clock_(clock) {}

int TracingPortDriver::PassThrough(PortHandle handle, const PassThroughRequest& request,
                                   PassThroughResult* result) {
  const uint64_t start = clock_.TickCount();
  const int outcome = ForwardingPortDriver::PassThrough(handle, request, result);
  // Only the wrapped driver's call is timed; formatting and writing the line come later.
  const uint64_t elapsed = clock_.TickCount() - start;
  // TraceLine takes a reference, so a default result stands in when |result| is null.
  const PassThroughResult none;
  sink_(TraceLine(static_cast<int>(::getpid()), request, outcome,
                  result != nullptr ? *result : none, elapsed));
  return outcome;
}

std::string TraceLine(int process, const PassThroughRequest& request, int outcome,
                      const PassThroughResult& result, uint64_t milliseconds) {
  const ScsiAddress& a = request.Address;
  std::string line = "qorscsi[" + std::to_string(process) + "] " + std::to_string(a.PortNumber) +
                     ":" + std::to_string(a.PathId) + ":" + std::to_string(a.TargetId) + ":" +
                     std::to_string(a.Lun) + " cdb ";
  // At most 16 command bytes are printed, even if CdbLength is larger.
  const size_t cdbLength = std::min<size_t>(request.CdbLength, 16);
  line += request.Cdb != nullptr && cdbLength > 0 ? Hex(request.Cdb, cdbLength) : "-";
  line += " " + DirectionText(request) + " " + std::to_string(request.DataLength) + " -> ";
  char status[8];
  // The target status is printed only for outcome 0; any other outcome is read as an errno value.
  if (outcome == 0) {
    std::snprintf(status, sizeof(status), "%02X", result.ScsiStatus);
    line += "status " + std::string(status);
  } else {
    line += "error " + std::to_string(outcome) + " (" + std::strerror(outcome) + ")";
  }
  std::snprintf(status, sizeof(status), "%02X", result.HostStatus);
  line += " host " + std::string(status) + " sense ";
  // The sense bytes lie in the request's buffer, and only their count comes from the result. The
  // smaller of count and capacity keeps the read inside the buffer: 18 bytes reported with room
  // for 14 print 14. After a failed call the buffer is not read.
  const size_t senseLength = outcome == 0 && request.Sense != nullptr
                                 ? std::min<size_t>(result.SenseLength, request.SenseCapacity)
                                 : 0;
  line += senseLength > 0 ? Hex(request.Sense, senseLength) : "-";
  line += " " + std::to_string(milliseconds) + " ms";
  return line;
}

std::unique_ptr<PortDriver> WithTrace(std::unique_ptr<PortDriver> driver, const char* setting,
                                      platform::Clock& clock, std::string* note) {
  if (setting == nullptr || *setting == '\0' || driver == nullptr) return driver;
  const std::string_view value = setting;
  int fd = -1;
  // The match is exact, so "./stderr" still names a file.
  if (std::find(std::begin(kStandardError), std::end(kStandardError), value) ==
      std::end(kStandardError)) {
    // O_APPEND puts each write at the current end of the file, which lets several processes share
    // it. The mode counts only when the file is created.
    fd = ::open(setting, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kTraceFileMode);
    if (fd < 0 && note != nullptr) {
      *note = std::string("the trace file '") + setting + "' cannot be opened (" +
              std::strerror(errno) + "); tracing to standard error";
    }
  }
  TraceSink sink;
  if (fd >= 0) {
    // std::function needs a copyable callable and TraceFile cannot be copied, hence the shared
    // pointer.
    auto file = std::make_shared<TraceFile>(fd);
    sink = [file](const std::string& line) { WriteLine(file->fd(), line); };
  } else {
    // Standard error is not owned here, so no TraceFile closes it.
    sink = [](const std::string& line) { WriteLine(STDERR_FILENO, line); };
  }
  return std::make_unique<TracingPortDriver>(std::move(driver), std::move(sink), clock);
}

}  // namespace qorscsi
