// The process's error stream through a pipe of its own, so that the report
// keeps what the SCSI pass-through library says there (its load refusals, an
// iSCSI target's network errors: lines that begin "qorscsi: "), which it
// writes straight to the error stream. Everything written to the stream goes
// on to where it went, as it comes; a reader thread passes it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veltr {

class ErrorStreamTap {
 public:
  // Puts the pipe in place of descriptor 2; when it cannot, the stream stays
  // as it is and no line is kept.
  ErrorStreamTap();
  // Puts the stream back and passes on what is left.
  ~ErrorStreamTap();
  ErrorStreamTap(const ErrorStreamTap&) = delete;
  ErrorStreamTap& operator=(const ErrorStreamTap&) = delete;

  // The library's lines written since the last call, without their prefix;
  // waits until the thread has read all that was written before the call.
  [[nodiscard]] std::vector<std::string> TakeLibraryLines();

 private:
  void Pass();
  void KeepLines(const char* data, size_t size);

  int original_ = -1;  // the stream as it was
  int read_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable marked_;
  uint64_t marks_ = 0;   // marks the thread has met
  bool ended_ = false;   // the pipe has ended
  std::string partial_;  // a line not ended yet
  std::vector<std::string> lines_;
};

}  // namespace veltr
