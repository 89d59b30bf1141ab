// The tape log file: what a technician sends to the maker's support staff.
// Support tools read it by position, so its layout is fixed:
//
//   text section  the test log as text, each CR LF stored as LF
//   marker line   kTapeLogMarker (50 characters and LF)
//   blocks        each a 4-byte big-endian length N and N bytes of data
//
// The file names no block: blocks are known by their order. Which of them are
// present follows from the drive record in block 1 (its LogSections flags)
// and from the extended option, which the file does not record. The writer
// (drive_log.h) and the reader (tape_log_reader.h) both follow the table of
// this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "app/common/drive_record.h"

namespace veltr {

// The line between the text section and the blocks: 20 equals signs, a blank,
// "END TEXT", a blank, 20 equals signs, and LF.
inline constexpr std::string_view kTapeLogMarker =
    "==================== END TEXT ====================\n";
static_assert(kTapeLogMarker.size() == 51);

// Width of a block's length field (unsigned, most significant byte first).
inline constexpr size_t kBlockLengthWidth = 4;

// The default file, under the program's folder (or the user's data folder).
inline constexpr char kTapeLogFolder[] = "logfile";
inline constexpr char kTapeLogFileName[] = "tapelog.bin";

// Where block 2 comes from when CountersByBuffer is clear: the drive's memory
// words from F780h up to the bound F97Fh, 256 of them, at the start of a
// 2048-byte block.
inline constexpr uint32_t kControllerMemoryFirst = 0xF780;
inline constexpr uint32_t kControllerMemoryBound = 0xF97F;
inline constexpr size_t kControllerMemoryBytes = 512;

// The blocks in file order.
enum class TapeLogBlock : uint8_t {
  kDriveRecord = 1,   // the current drive record
  kControllerData,    // buffer 3, or the controller memory read
  kVendorBuffer,      // READ BUFFER mode 1, buffer 1, offset 290h
  kTapeLogPage,       // LOG SENSE 33h
  kEventTracePage,    // LOG SENSE 3Ah
  kErrorHistoryPage,  // LOG SENSE 32h
  kMechanismPage,     // LOG SENSE 3Bh
  kFirmwarePage,      // LOG SENSE 3Ch
  kTapeAlertPage,     // LOG SENSE 2Eh, cumulative values
};
inline constexpr size_t kTapeLogBlockCount = 9;

// How a block's length is set.
enum class BlockSizing : uint8_t {
  kFixed,       // always Length bytes
  kPageLength,  // the page-length field (bytes 2-3) of the page read, at most 65535
};

// A record flag no block depends on.
inline constexpr int kNoSectionFlag = -1;

struct TapeLogBlockInfo {
  TapeLogBlock Block;
  const char* Name;  // in words, for the reader
  uint8_t LogPage;   // the LOG SENSE page; 0 for the other blocks
  BlockSizing Sizing;
  uint32_t Length;      // for kFixed
  bool Extended;        // written only with the extended option
  int SectionFlags[2];  // record offsets of LogSections bytes, any of which
                        // must be set; kNoSectionFlag for none
};

// The nine blocks in file order.
[[nodiscard]] std::span<const TapeLogBlockInfo, kTapeLogBlockCount> TapeLogBlocks();
[[nodiscard]] const TapeLogBlockInfo& TapeLogBlockOf(TapeLogBlock block);

// Whether |block| is in a file written for |drive| with the extended option
// |extended|: blocks 1 and 2 always, block 3 when the LogSections byte at 101
// is set, blocks 4 to 9 with the extended option when their byte is set.
[[nodiscard]] bool BlockWritten(const TapeLogBlockInfo& block, const DriveRecord& drive,
                                bool extended);

}  // namespace veltr
