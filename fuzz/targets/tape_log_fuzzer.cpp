// A saved tape log file from any bytes: what the reader behind veltr-tapelog
// makes of it, and its report as text and as JSON. Whatever the file holds,
// everything read lies within its bytes (the text, each block's length field
// and data, in file order), a block is one of the nine known ones, and the
// JSON report is valid JSON.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "app/support/tape_log_reader.h"
#include "app/support/tape_log_report.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const veltr::TapeLogParse parse = veltr::ParseTapeLog(std::span<const uint8_t>(data, size));
  const veltr::TapeLogContents& contents = parse.Contents;
  Check(contents.FileSize == size);
  Check(contents.Text.size() <= size);
  if (contents.MarkerOffset.has_value()) {
    Check(*contents.MarkerOffset == contents.Text.size());
  } else {
    Check(contents.Blocks.empty() && parse.Problem.has_value());
  }
  size_t end = contents.Text.size() + veltr::kTapeLogMarker.size();
  for (const veltr::TapeLogBlockData& block : contents.Blocks) {
    Check(block.Info != nullptr);
    Check(block.Offset == end);
    end = block.Offset + veltr::kBlockLengthWidth + block.Data.size();
    Check(end <= size);
    Check(veltr::FindBlock(contents, block.Info->Block) != nullptr);
  }
  Check(contents.Blocks.size() <= veltr::kTapeLogBlockCount);
  // Block 1, the drive record, comes first and is taken whole.
  if (!contents.Blocks.empty()) Check(contents.Drive.has_value());
  if (parse.Problem.has_value()) {
    Check(!parse.Problem->Message.empty());
    Check(parse.Problem->Offset <= size);
  }

  const nlohmann::ordered_json report = veltr::TapeLogReport(parse);
  const std::string text = veltr::TapeLogReportText(parse, report);
  const std::string json = veltr::JsonText(report);
  Check(nlohmann::json::accept(json));
  return 0;
}
