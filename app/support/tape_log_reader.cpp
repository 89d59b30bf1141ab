#include "app/support/tape_log_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

#include "app/scsi/byte_order.h"

namespace veltr {
namespace {

// The largest page a page-length block can hold: its 16-bit length field.
constexpr uint32_t kMaxPageBlockLength = 0xFFFF;
// A log page's header and where it gives the page's length.
constexpr size_t kPageHeaderLength = 4;
constexpr size_t kPageLengthOffset = 2;
constexpr size_t kPageLengthWidth = 2;

std::string OffsetText(uint64_t offset) {
  char text[48];
  std::snprintf(text, sizeof(text), "offset %llu (0x%llX)", static_cast<unsigned long long>(offset),
                static_cast<unsigned long long>(offset));
  return text;
}

std::string BlockText(const TapeLogBlockInfo& block) {
  return "block " + std::to_string(static_cast<int>(block.Block)) + " (" + block.Name + ")";
}

// Where the marker line starts: its first place. The text before it is the
// program's own test log, which never holds the marker; the test log's last
// line may lack its line end, so the marker need not start a line.
std::optional<size_t> FindMarker(std::span<const uint8_t> file) {
  const auto marker =
      std::span(reinterpret_cast<const uint8_t*>(kTapeLogMarker.data()), kTapeLogMarker.size());
  const auto found = std::search(file.begin(), file.end(), marker.begin(), marker.end());
  if (found == file.end()) return std::nullopt;
  return static_cast<size_t>(found - file.begin());
}

// The blocks a file for |drive| holds after block 1, standard ones first;
// |standard| receives how many are standard.
std::vector<const TapeLogBlockInfo*> BlocksFor(const DriveRecord& drive, size_t& standard) {
  // Block 1 is left out because the caller has it in its list already. The second loop asks
  // BlockWritten as if the option were on, since the file does not say; ParseTapeLog compares
  // counts later to find out.
  std::vector<const TapeLogBlockInfo*> blocks;
  for (const TapeLogBlockInfo& block : TapeLogBlocks()) {
    if (block.Block != TapeLogBlock::kDriveRecord && !block.Extended &&
        BlockWritten(block, drive, false)) {
      blocks.push_back(&block);
    }
  }
  standard = blocks.size();
  for (const TapeLogBlockInfo& block : TapeLogBlocks()) {
    if (block.Extended && BlockWritten(block, drive, true)) blocks.push_back(&block);
  }
  return blocks;
}

// Checks the length |length| of |block|; returns the fault in words, or an
// empty text.
std::string LengthFault(const TapeLogBlockInfo& block, uint32_t length) {
  switch (block.Sizing) {
    case BlockSizing::kFixed:
      if (length == block.Length) return {};
      return "its length field says " + std::to_string(length) + " bytes; this block is always " +
             std::to_string(block.Length);
    case BlockSizing::kPageLength:
      if (length <= kMaxPageBlockLength) return {};
      return "its length field says " + std::to_string(length) +
             " bytes; a log page holds at most " + std::to_string(kMaxPageBlockLength);
  }
  return {};
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

TapeLogParse Unreadable(const std::string& why) {
  TapeLogParse parse;
  parse.Problem = TapeLogProblem{why, 0, 0};
  return parse;
}

}  // namespace

TapeLogParse ParseTapeLog(std::span<const uint8_t> file) {
  TapeLogParse parse;
  TapeLogContents& contents = parse.Contents;
  contents.FileSize = file.size();
  const auto fail = [&](std::string message, uint64_t offset, int block) {
    parse.Problem = TapeLogProblem{std::move(message), offset, block};
    return parse;
  };

  const std::optional<size_t> marker = FindMarker(file);
  if (!marker.has_value()) {
    return fail("no end-of-text marker line in the " + std::to_string(file.size()) +
                    " bytes of the file: it is not a tape log file, or it was cut off before "
                    "its blocks",
                file.size(), 0);
  }
  contents.MarkerOffset = *marker;
  contents.Text.assign(reinterpret_cast<const char*>(file.data()), *marker);

  std::vector<const TapeLogBlockInfo*> expected = {&TapeLogBlockOf(TapeLogBlock::kDriveRecord)};
  size_t standard = expected.size();
  size_t offset = *marker + kTapeLogMarker.size();
  while (offset < file.size()) {
    const size_t remaining = file.size() - offset;
    const size_t index = contents.Blocks.size();
    if (index >= expected.size()) {
      return fail(std::to_string(remaining) + " more bytes at " + OffsetText(offset) +
                      ": the drive record calls for " + std::to_string(expected.size()) +
                      " blocks and all of them came before",
                  offset, 0);
    }
    const TapeLogBlockInfo& block = *expected[index];
    const int number = static_cast<int>(block.Block);
    if (remaining < kBlockLengthWidth) {
      return fail(BlockText(block) + ": the file ends inside its length field at " +
                      OffsetText(offset) + " (" + std::to_string(remaining) + " of " +
                      std::to_string(kBlockLengthWidth) + " bytes)",
                  offset, number);
    }
    const uint32_t length = GetBigEndian(file, offset, kBlockLengthWidth);
    if (const std::string fault = LengthFault(block, length); !fault.empty()) {
      return fail(BlockText(block) + " at " + OffsetText(offset) + ": " + fault, offset, number);
    }
    const size_t data = offset + kBlockLengthWidth;
    if (length > file.size() - data) {
      return fail(BlockText(block) + " at " + OffsetText(offset) + ": its length field says " +
                      std::to_string(length) + " bytes but only " +
                      std::to_string(file.size() - data) + " follow: the file is cut off",
                  offset, number);
    }
    // A page-length block holds the page whose length field gave its
    // length: the two must agree.
    if (block.Sizing == BlockSizing::kPageLength && length > 0) {
      const std::span<const uint8_t> page = file.subspan(data, length);
      if (length < kPageHeaderLength) {
        return fail(BlockText(block) + " at " + OffsetText(offset) + ": its " +
                        std::to_string(length) +
                        " bytes cannot hold the 4-byte header of a log page",
                    offset, number);
      }
      const uint32_t pageLength = GetBigEndian(page, kPageLengthOffset, kPageLengthWidth);
      if (pageLength != length) {
        return fail(BlockText(block) + " at " + OffsetText(offset) + ": its length field says " +
                        std::to_string(length) + " bytes but the page inside says " +
                        std::to_string(pageLength),
                    offset, number);
      }
    }
    TapeLogBlockData& entry = contents.Blocks.emplace_back();
    entry.Info = &block;
    entry.Offset = offset;
    entry.Data.assign(file.begin() + static_cast<std::ptrdiff_t>(data),
                      file.begin() + static_cast<std::ptrdiff_t>(data + length));
    if (block.Block == TapeLogBlock::kDriveRecord) {
      DriveRecord drive{};
      std::memcpy(&drive, entry.Data.data(), kDriveRecordSize);
      contents.Drive = drive;
      std::vector<const TapeLogBlockInfo*> rest = BlocksFor(drive, standard);
      standard += expected.size();
      expected.insert(expected.end(), rest.begin(), rest.end());
    }
    offset = data + length;
  }

  const size_t found = contents.Blocks.size();
  contents.Extended = found > standard;
  if (found < expected.size() && found != standard) {
    const TapeLogBlockInfo& missing = *expected[found];
    std::string message = "the file ends at " + OffsetText(offset);
    message +=
        found == 0 ? ", right after the marker line" : ", after " + BlockText(*expected[found - 1]);
    message += ": " + BlockText(missing) + " is missing";
    if (missing.Extended) {
      message += " (the blocks of the extended log come all or none)";
    }
    return fail(message, offset, static_cast<int>(missing.Block));
  }
  return parse;
}

TapeLogParse ReadTapeLogFile(const std::string& path) {
  // C does not require fopen to set errno, so it is cleared first, and a zero afterwards is
  // replaced by ENOENT.
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (file == nullptr) return Unreadable(std::strerror(errno != 0 ? errno : ENOENT));
  std::vector<uint8_t> bytes;
  std::array<uint8_t, 65536> chunk{};
  size_t count = 0;
  while ((count = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0) {
    // Checked before the bytes are added, so memory use stays bounded; a file of exactly 64 MiB
    // still passes.
    if (bytes.size() + count > kMaxTapeLogFileSize) {
      return Unreadable("larger than " + std::to_string(kMaxTapeLogFileSize >> 20) +
                        " MiB: not a tape log file");
    }
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count));
  }
  // fread returns 0 at the end and on an error alike; after an error the bytes already read are
  // dropped.
  if (std::ferror(file.get()) != 0) return Unreadable(std::strerror(errno != 0 ? errno : EIO));
  return ParseTapeLog(bytes);
}

// The pointer goes into contents.Blocks and is good only while that vector lives unchanged.
const TapeLogBlockData* FindBlock(const TapeLogContents& contents, TapeLogBlock block) {
  const auto found =
      std::find_if(contents.Blocks.begin(), contents.Blocks.end(),
                   [&](const TapeLogBlockData& b) { return b.Info->Block == block; });
  return found == contents.Blocks.end() ? nullptr : &*found;
}

}  // namespace veltr
