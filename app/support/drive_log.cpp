#include "app/support/drive_log.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

#include "app/drives/capture.h"
#include "app/drives/drive_profiles.h"
#include "app/scsi/byte_order.h"
#include "app/support/tape_log_file.h"
#include "platform/dynamic_library.h"
#include "platform/own_file.h"

namespace veltr {
namespace {

// The program's resource library beside it, which the window maps.
constexpr char kResourceFile[] = "RESDLL.rcc";
// Bytes of the test log read at a time.
constexpr size_t kCopyChunk = 4096;

// Closes a file on the early returns. unique_ptr does not call it for a null pointer, so a failed
// fopen never reaches fclose. The result of fclose is lost here, which is why RetrieveDriveLog
// closes the finished tape log itself.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The tape log file being written: remembers the first failure and counts
// what went out.
class TapeLogWriter {
 public:
  explicit TapeLogWriter(std::FILE* file) : file_(file) {}

  void Write(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file_);
    // A short write still counts the bytes that went out, so Bytes() stays right for an incomplete
    // file.
    bytes_ += written;
    // Error 0 stands for success, so a short write that left errno at 0 is recorded as EIO.
    if (written != bytes.size() && error_ == 0) error_ = errno != 0 ? errno : EIO;
  }
  void Write(std::string_view text) {
    Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  // A block: its length, most significant byte first, then its data.
  void WriteBlock(std::span<const uint8_t> data) {
    std::array<uint8_t, kBlockLengthWidth> length{};
    PutBigEndian(length, 0, kBlockLengthWidth, static_cast<uint32_t>(data.size()));
    // The length goes out even for empty data, so a block whose read failed still takes its place
    // in the file as a length of 0.
    Write(length);
    Write(data);
  }
  // Flushes the file; a failure counts like a failed write.
  void Flush() {
    // stdio buffers what fwrite takes, so a full disk may show up here for the first time.
    if (std::fflush(file_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
  }

  int Error() const { return error_; }
  uint64_t Bytes() const { return bytes_; }

 private:
  std::FILE* file_;
  int error_ = 0;
  uint64_t bytes_ = 0;
};

// Copies the test log's text with each CR LF stored as LF (a CR at the end
// of one chunk waits for the next). Returns false when reading failed.
bool CopyTestLog(std::FILE* testLog, TapeLogWriter& out) {
  // A CR is held back until the next byte is known, and the flag outlives the chunk: "A\r" at the
  // end of one chunk and "\nB" at the start of the next come out as "A\nB". A CR without an LF
  // after it is kept, so "\r\r\n" becomes "\r\n".
  std::array<char, kCopyChunk> chunk{};
  std::string text;
  bool pendingReturn = false;
  size_t count = 0;
  while ((count = std::fread(chunk.data(), 1, chunk.size(), testLog)) > 0) {
    text.clear();
    for (size_t i = 0; i < count; ++i) {
      const char c = chunk[i];
      if (pendingReturn && c != '\n') text += '\r';
      pendingReturn = c == '\r';
      if (!pendingReturn) text += c;
    }
    out.Write(text);
  }
  // A CR as the last byte of the log has no successor to release it in the loop.
  if (pendingReturn) out.Write("\r");
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart.
  return std::ferror(testLog) == 0;
}

// A block as read from the drive into the start of TransferBuffer: its
// length (0 for a page-length block whose read failed), and whether the
// drive gave anything for it.
struct BlockRead {
  uint32_t Length = 0;
  bool Answered = false;
};

BlockRead ReadBlock(const DriveLogServices& drive, const TapeLogBlockInfo& block) {
  TapeCommands& commands = drive.Commands;
  uint32_t size = 0;
  int result = kRoutinePassed;
  switch (block.Block) {
    case TapeLogBlock::kDriveRecord:
      return {kDriveRecordSize, false};
    case TapeLogBlock::kControllerData: {
      auto& buffer = drive.Transport.TransferBuffer;
      std::fill_n(buffer.begin(), block.Length, uint8_t{0});
      const bool answered =
          drive.Drive.CountersByBuffer != 0
              ? commands.ReadBuffer3().Succeeded()
              : commands.ReadDriveWords(kControllerMemoryFirst, kControllerMemoryBound) > 0;
      return {block.Length, answered};
    }
    case TapeLogBlock::kVendorBuffer:
      result = commands.ReadVendorBuffer(size);
      break;
    case TapeLogBlock::kTapeLogPage:
      result = commands.ReadLogPage33(size);
      break;
    case TapeLogBlock::kEventTracePage:
      result = commands.ReadLogPage3A(size);
      break;
    case TapeLogBlock::kErrorHistoryPage:
      result = commands.ReadLogPage32(size);
      break;
    case TapeLogBlock::kMechanismPage:
      result = commands.ReadLogPage3B(size);
      break;
    case TapeLogBlock::kFirmwarePage:
      result = commands.ReadLogPage3C(size);
      break;
    case TapeLogBlock::kTapeAlertPage:
      result = commands.ReadTapeAlertLog(size);
      break;
  }
  const bool answered = result == kRoutinePassed;
  switch (block.Sizing) {
    case BlockSizing::kFixed:
      return {block.Length, answered};  // what the drive did not transfer is zero
    case BlockSizing::kPageLength:
      return {answered ? size : 0, answered};
  }
  return {};
}

bool FolderWritable(const std::string& folder) {
  return ::access(folder.c_str(), W_OK | X_OK) == 0 && platform::OwnFolder(folder).Ok();
}

}  // namespace

DriveLogOutcome RetrieveDriveLog(const DriveLogServices& drive, const std::string& testLogPath,
                                 const std::string& tapeLogPath, bool extended) {
  DriveLogOutcome outcome;
  const std::vector<std::string> inUse = ProgramFilesInUse(testLogPath);
  const platform::FileCheck target =
      platform::OpenOwnFile(tapeLogPath, platform::OpenMode::kReplace, inUse);
  File tapeLog(target.Ok() ? ::fdopen(target.Fd, "wb") : nullptr);
  if (tapeLog == nullptr) {
    outcome.Result = target.Refusal == platform::FileRefusal::kInUse ? DriveLogResult::kOwnFile
                                                                     : DriveLogResult::kNotCreated;
    outcome.Error = target.Refusal == platform::FileRefusal::kSystem ? target.SystemError : EPERM;
    outcome.Reason = target.Ok() ? std::strerror(errno) : target.Reason();
    if (target.Ok()) ::close(target.Fd);
    return outcome;
  }
  errno = 0;
  File testLog(testLogPath.empty() ? nullptr : std::fopen(testLogPath.c_str(), "rb"));
  if (testLog == nullptr) {
    outcome.Result = DriveLogResult::kNoTestLog;
    outcome.Error = testLogPath.empty() ? ENOENT : errno;
    outcome.Reason = std::strerror(outcome.Error);
    return outcome;
  }

  TapeLogWriter out(tapeLog.get());
  const bool textRead = CopyTestLog(testLog.get(), out);
  testLog.reset();
  out.Write(kTapeLogMarker);
  const auto& buffer = drive.Transport.TransferBuffer;
  bool answered = false;
  for (const TapeLogBlockInfo& block : TapeLogBlocks()) {
    if (!BlockWritten(block, drive.Drive, extended)) continue;
    const BlockRead read = ReadBlock(drive, block);
    answered = answered || read.Answered;
    if (block.Block == TapeLogBlock::kDriveRecord) {
      out.WriteBlock(std::span(reinterpret_cast<const uint8_t*>(&drive.Drive), kDriveRecordSize));
    } else {
      out.WriteBlock(std::span(buffer).first(std::min<size_t>(read.Length, buffer.size())));
    }
  }
  out.Flush();
  errno = 0;
  const int closed = std::fclose(tapeLog.release());
  outcome.Bytes = out.Bytes();
  outcome.Error = out.Error() != 0 ? out.Error() : (closed != 0 ? (errno != 0 ? errno : EIO) : 0);
  if (outcome.Error == 0 && !textRead) outcome.Error = EIO;
  if (outcome.Error != 0) {
    outcome.Result = DriveLogResult::kWriteFailed;
    outcome.Reason = std::strerror(outcome.Error);
  } else if (!answered) {
    outcome.Result = DriveLogResult::kDriveGaveNothing;
  }
  (void)drive.Commands.RunSelfTest();
  return outcome;
}

std::vector<std::string> ProgramFilesInUse(const std::string& testLogPath) {
  std::vector<std::string> files;
  if (!testLogPath.empty()) {
    files.push_back(testLogPath);
    const size_t slash = testLogPath.rfind('/');
    files.push_back(
        (slash == std::string::npos ? std::string() : testLogPath.substr(0, slash + 1)) +
        kConfigFileName);
  }
  files.push_back(std::string("./") + kProfileFileName);
  const std::string program = platform::ProgramDirectory();
  if (!program.empty()) {
    for (const char* name : {kResourceFile, kScsiLibraryName, kProfileFileName})
      files.push_back(program + name);
    files.push_back(platform::ProgramPath());
  }
  return files;
}

std::string DefaultTapeLogPath(const std::string& programDirectory,
                               const std::string& outputFolder) {
  const std::string programFolder = programDirectory + kTapeLogFolder;
  if (FolderWritable(programFolder)) return programFolder + "/" + kTapeLogFileName;
  std::string output = outputFolder;
  // An empty folder stays empty, which gives a path relative to the current directory rather than
  // one under the root.
  if (!output.empty() && output.back() != '/') output += '/';
  return output + kTapeLogFolder + "/" + kTapeLogFileName;
}

}  // namespace veltr
