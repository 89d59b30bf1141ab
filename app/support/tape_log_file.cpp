/*
 * Holds the fixed plan of the tape log file: which blocks there are, in what order, how their
 * length is found and when they are written. RetrieveDriveLog walks this table and asks
 * BlockWritten about each entry, which weighs the extended option first and the drive record's
 * section flags second.
 */
#include "app/support/tape_log_file.h"

#include <algorithm>

#include "app/scsi/tape_command_table.h"

namespace veltr {
namespace {

// Offsets from the start of DriveRecord, not from LogSections; SectionFlag converts them.
constexpr int kOffsetTapeAlert = 99;
constexpr int kOffsetTapeAlertOther = 100;
constexpr int kOffsetVendorBuffer = 101;
constexpr int kOffsetTapeLog = 104;
constexpr int kOffsetEventTrace = 105;
constexpr int kOffsetErrorHistory = 106;
constexpr int kOffsetMechanism = 107;
constexpr int kOffsetFirmware = 108;
constexpr int kNone = kNoSectionFlag;

using B = TapeLogBlock;
using S = BlockSizing;
using namespace command;

// The order here is the order of the blocks in the file and must follow the values of
// TapeLogBlock, which TapeLogBlockOf uses as an index.
constexpr TapeLogBlockInfo kBlocks[kTapeLogBlockCount] = {
    {B::kDriveRecord, "drive record", 0, S::kFixed, kDriveRecordSize, false, {kNone, kNone}},
    {B::kControllerData, "controller data", 0, S::kFixed, kBuffer3Length, false, {kNone, kNone}},
    {B::kVendorBuffer,
     "vendor buffer",
     0,
     S::kFixed,
     kVendorBufferLength,
     false,
     {kOffsetVendorBuffer, kNone}},
    {B::kTapeLogPage, "tape log page", 0x33, S::kPageLength, 0, true, {kOffsetTapeLog, kNone}},
    {B::kEventTracePage,
     "event trace page",
     0x3A,
     S::kFixed,
     kLogPage3ALength,
     true,
     {kOffsetEventTrace, kNone}},
    {B::kErrorHistoryPage,
     "error history page",
     0x32,
     S::kPageLength,
     0,
     true,
     {kOffsetErrorHistory, kNone}},
    {B::kMechanismPage, "mechanism page", 0x3B, S::kPageLength, 0, true, {kOffsetMechanism, kNone}},
    {B::kFirmwarePage, "firmware page", 0x3C, S::kPageLength, 0, true, {kOffsetFirmware, kNone}},
    {B::kTapeAlertPage,
     "TapeAlert page",
     0x2E,
     S::kFixed,
     kTapeAlertLength,
     true,
     {kOffsetTapeAlert, kOffsetTapeAlertOther}},
};

// The record byte at |offset| (an offset of LogSections).
uint8_t SectionFlag(const DriveRecord& drive, int offset) {
  // Must not be called with kNoSectionFlag, which is no offset into the record.
  return drive.LogSections[static_cast<size_t>(offset) - offsetof(DriveRecord, LogSections)];
}

}  // namespace

std::span<const TapeLogBlockInfo, kTapeLogBlockCount> TapeLogBlocks() {
  return kBlocks;
}

const TapeLogBlockInfo& TapeLogBlockOf(TapeLogBlock block) {
  return kBlocks[static_cast<size_t>(block) - 1];
}

bool BlockWritten(const TapeLogBlockInfo& block, const DriveRecord& drive, bool extended) {
  if (block.Extended && !extended) return false;
  // An empty first slot means that no flag is needed, so a single flag has to stand in the first
  // slot.
  if (block.SectionFlags[0] == kNoSectionFlag) return true;
  // One set flag is enough: the TapeAlert page is written when either of its two flags is set.
  return std::any_of(std::begin(block.SectionFlags), std::end(block.SectionFlags), [&](int offset) {
    return offset != kNoSectionFlag && SectionFlag(drive, offset) != 0;
  });
}

}  // namespace veltr
