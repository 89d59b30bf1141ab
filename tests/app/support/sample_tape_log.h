// A tape log file made by hand, for the reader's tests: a two-line test log
// and the nine blocks of an extended log for a DDS-4 drive record, each page
// block as the drive log retrieval writes it (PageBlock).
#pragma once

#include <string>

#include "tests/app/support/tape_log_fixture.h"

namespace veltr_test {

struct SampleTapeLog {
  SampleTapeLog() {
    drive.DriveValid = 1;
    drive.CountersByBuffer = 1;
    drive.DdsGenerationCode = 4;
    drive.DrivePort = 0;
    drive.DriveTarget = 5;
    veltr::SetFieldText(drive.DriveVendor, "XR      ");
    veltr::SetFieldText(drive.DriveProduct, "DDS4-DRIVE      ");
    veltr::SetFieldText(drive.DriveRevision, "1.10");
    veltr::SetFieldText(drive.SerialNumber, "xxx4102233");
    drive.UsageCounters2[0] = 5208;
    drive.UsageCounters2[7] = -1;
    for (int offset : {99, 101, 104, 105, 106, 107, 108})
      drive.LogSections[offset - 99] = 1;
    blockEnds.push_back(TextSection(text).size());
    Add(RecordBytes(drive));
    Add(Pattern(2048, 3));
    Add(Pattern(112, 5));
    Add(PageBlock(LogPage(0x33, {{0, 4}, {1, 4}, {2, 4}})));
    Add(Sized(LogPage(0x3A, {{0, 8}}), 2048));
    Add(PageBlock(LogPage(0x32, {{0, 4}, {1, 4}})));
    Add(PageBlock(LogPage(0x3B, {{0, 4}})));
    Add(PageBlock(LogPage(0x3C, {{0, 4}, {1, 10}}, 0x01)));
    Add(Sized(TapeAlertPage({0x14, 0x15}), 320));
  }

  // The whole file.
  Bytes File() const {
    Bytes file = TextSection(text);
    for (const Bytes& block : blocks)
      AppendBlock(file, block);
    return file;
  }
  // The first |length| bytes of the file.
  Bytes Cut(size_t length) const {
    Bytes file = File();
    file.resize(length);
    return file;
  }

  std::string text = "Ambrovix Version 1.0 Starting Test 03-Feb-2026 04:05:06\nSCSI ID: 5\n";
  veltr::DriveRecord drive{};
  std::vector<Bytes> blocks;
  // File offsets where the text section and each block end.
  std::vector<size_t> blockEnds;

 private:
  void Add(Bytes block) {
    blockEnds.push_back(blockEnds.back() + 4 + block.size());
    blocks.push_back(std::move(block));
  }
};

}  // namespace veltr_test
