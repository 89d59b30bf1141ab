// Reading a saved tape log file without a drive: the text section, then the
// blocks, each known by its place (tape_log_file.h). A file that is cut off
// or malformed gives what could be read before the fault and a problem that
// names the block and the file offset; nothing is read past the file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/common/drive_record.h"
#include "app/support/tape_log_file.h"

namespace veltr {

// The largest file the reader takes: far above any file the program writes
// (a long test log and nine blocks of at most 64 KiB).
inline constexpr uint64_t kMaxTapeLogFileSize = uint64_t{64} << 20;

struct TapeLogBlockData {
  const TapeLogBlockInfo* Info = nullptr;  // which block this is
  size_t Offset = 0;                       // file offset of its length field
  std::vector<uint8_t> Data;
};

struct TapeLogContents {
  std::string Text;                      // the test log, as stored
  std::optional<size_t> MarkerOffset;    // where the marker line starts
  std::optional<DriveRecord> Drive;      // block 1
  std::vector<TapeLogBlockData> Blocks;  // in file order, block 1 included
  // Whether blocks 4 to 9 were written (the extended option); false also
  // when the drive record asks for none of them.
  bool Extended = false;
  uint64_t FileSize = 0;
};

struct TapeLogProblem {
  std::string Message;  // in words, naming the block and the offset
  uint64_t Offset = 0;  // file offset of the fault
  int Block = 0;        // the block concerned; 0 for the text section or the file
};

struct TapeLogParse {
  TapeLogContents Contents;
  std::optional<TapeLogProblem> Problem;  // absent for a sound file
};

// Parses the bytes of a tape log file.
[[nodiscard]] TapeLogParse ParseTapeLog(std::span<const uint8_t> file);

// Reads and parses the file at |path|. A file that cannot be opened or read,
// or is larger than kMaxTapeLogFileSize, gives a problem and no contents.
[[nodiscard]] TapeLogParse ReadTapeLogFile(const std::string& path);

// The block of |contents| that is |block|; null when the file has none.
[[nodiscard]] const TapeLogBlockData* FindBlock(const TapeLogContents& contents,
                                                TapeLogBlock block);

}  // namespace veltr
