// The command table of the tape drive command set: every CDB the program
// sends to a drive, with its transfer length, direction and time-out, in one
// place. Bytes that a routine fills at run time (a transfer length, a page
// byte) are zero here and named in the entry's comment; the routines of
// TapeCommands copy an entry into a zeroed CDB and put those fields through
// the byte-order helpers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "app/scsi/scsi_transport.h"

namespace veltr {

inline constexpr size_t kCdb6 = 6;
inline constexpr size_t kCdb10 = 10;
inline constexpr size_t kMaxCdbLength = kCdb10;

using Cdb = std::array<uint8_t, kMaxCdbLength>;

// Where a command's time-out comes from.
enum class TimeoutSource : uint8_t {
  kFixed,    // the entry's seconds
  kProfile,  // the drive record's CommandTimeout (0 there: 30 s)
};

struct CommandTimeout {
  TimeoutSource Source = TimeoutSource::kFixed;
  int Seconds = kDefaultTimeout;  // for kFixed: seconds, 0 is 30 s, -1 long
};

inline constexpr CommandTimeout kProfileTimeout{TimeoutSource::kProfile, 0};
[[nodiscard]] constexpr CommandTimeout FixedTimeout(int seconds) {
  return CommandTimeout{TimeoutSource::kFixed, seconds};
}

struct CommandTemplate {
  Cdb Bytes{};                    // the listed bytes; run-time fields are zero
  size_t CdbLength = 0;           // 6 or 10
  uint32_t DataLength = 0;        // bytes transferred; 0 where the routine sets it
  int Direction = kDirectionOut;  // kDirectionIn: data from the drive
  CommandTimeout Timeout;
};

namespace command {

// Fixed transfer lengths.
inline constexpr uint32_t kModeSenseLength = 255;
inline constexpr uint32_t kExerciseLength = 65536;
inline constexpr uint32_t kErrorCounterLength = 100;
inline constexpr uint32_t kFullLogLength = 65535;
inline constexpr uint32_t kDiagnosticParameterLength = 8;
inline constexpr uint32_t kDiagnosticResultLength = 255;
inline constexpr uint32_t kBuffer3Length = 2048;
inline constexpr uint32_t kVendorBufferLength = 112;
inline constexpr uint32_t kTapeAlertLength = 320;
inline constexpr uint32_t kLogPage3ALength = 2048;
inline constexpr uint32_t kIdentityLength = 128;
inline constexpr uint32_t kProductCodePageLength = 94;
inline constexpr uint32_t kServoRevisionPageLength = 25;
inline constexpr uint32_t kUnitSerialPageLength = 255;
inline constexpr uint32_t kShortSerialLength = 7;
inline constexpr uint32_t kLongSerialLength = 10;

// Fixed time-outs in seconds.
inline constexpr int kQuickTimeout = 10;
inline constexpr int kModeTimeout = 30;
inline constexpr int kDiagnosticTimeout = 120;
inline constexpr int kFirmwareTimeout = 60;

// Run-time fields.
inline constexpr size_t kTransferLengthByte = 2;  // READ (6), WRITE (6): bytes 2-4
inline constexpr size_t kTransferLengthWidth = 3;
inline constexpr size_t kModePageByte = 2;          // MODE SENSE (6): page control and code
inline constexpr size_t kModeSelectLengthByte = 4;  // MODE SELECT (6): parameter list length
inline constexpr size_t kLogPageByte = 2;           // LOG SENSE: page control and code
inline constexpr size_t kMicrocodeLengthByte = 6;   // WRITE BUFFER mode 4: bytes 6-8
inline constexpr size_t kMicrocodeLengthWidth = 3;

inline constexpr int kIn = kDirectionIn;
inline constexpr int kOut = kDirectionOut;

// TEST UNIT READY.
inline constexpr CommandTemplate kTestUnitReady{
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, kCdb6, 0, kOut, FixedTimeout(kQuickTimeout)};
// REWIND.
inline constexpr CommandTemplate kRewind{
    {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, kCdb6, 0, kOut, kProfileTimeout};
// LOCATE (10), change-partition bit set, block 0, partition 0.
inline constexpr CommandTemplate kLocateToStart{
    {0x2B, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, kCdb10, 0, kOut, kProfileTimeout};
// WRITE FILEMARKS with count 0: flushes the drive's buffer, writes no mark.
inline constexpr CommandTemplate kWriteFilemarks{
    {0x10, 0x00, 0x00, 0x00, 0x00, 0x00}, kCdb6, 0, kIn, kProfileTimeout};
// WRITE (6), variable-block mode; bytes 2-4: transfer length.
inline constexpr CommandTemplate kWrite6{
    {0x0A, 0x00, 0x00, 0x00, 0x00, 0x00}, kCdb6, 0, kOut, kProfileTimeout};
// READ (6), variable-block mode; bytes 2-4: transfer length.
inline constexpr CommandTemplate kRead6{
    {0x08, 0x00, 0x00, 0x00, 0x00, 0x00}, kCdb6, 0, kIn, kProfileTimeout};
// MODE SENSE (6); byte 2: page control OR page code.
inline constexpr CommandTemplate kModeSense{
    {0x1A, 0x00, 0x00, 0x00, 0xFF, 0x00}, kCdb6, kModeSenseLength, kIn, FixedTimeout(kModeTimeout)};
// MODE SELECT (6) with the page-format bit; byte 4: parameter list length.
inline constexpr CommandTemplate kModeSelect{
    {0x15, 0x10, 0x00, 0x00, 0x00, 0x00}, kCdb6, 0, kOut, FixedTimeout(kModeTimeout)};
// LOAD UNLOAD with the load bit clear: unload.
inline constexpr CommandTemplate kUnload{
    {0x1B, 0x00, 0x00, 0x00, 0x00, 0x00}, kCdb6, 0, kIn, FixedTimeout(kLongTimeout)};
// SEND DIAGNOSTIC with the self-test bit.
inline constexpr CommandTemplate kSelfTest{
    {0x1D, 0x04, 0x00, 0x00, 0x00, 0x00}, kCdb6, 0, kOut, FixedTimeout(kDiagnosticTimeout)};
// WRITE BUFFER, mode 2 (data), buffer 0, offset 1, length 65536.
inline constexpr CommandTemplate kWriteBufferExercise{
    {0x3B, 0x02, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00},
    kCdb10,
    kExerciseLength,
    kOut,
    FixedTimeout(kDiagnosticTimeout)};
// READ BUFFER, mode 2 (data), buffer 0, offset 1, length 65536.
inline constexpr CommandTemplate kReadBufferExercise{
    {0x3C, 0x02, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00},
    kCdb10,
    kExerciseLength,
    kIn,
    FixedTimeout(kDiagnosticTimeout)};
// LOG SENSE of the error counters, cumulative values; byte 2: 74h (page 34h,
// after a write) or 75h (page 35h, after a read).
inline constexpr CommandTemplate kErrorCounterLog{
    {0x4D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00},
    kCdb10,
    kErrorCounterLength,
    kIn,
    FixedTimeout(kModeTimeout)};
// LOG SENSE page 30h, cumulative values.
inline constexpr CommandTemplate kLogPage30{
    {0x4D, 0x00, 0x70, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00},
    kCdb10,
    kFullLogLength,
    kIn,
    FixedTimeout(kDiagnosticTimeout)};
// SEND DIAGNOSTIC of a vendor page (8 parameter bytes), for ReadDriveWords.
inline constexpr CommandTemplate kDriveWordsSend{{0x1D, 0x01, 0x00, 0x00, 0x08, 0x00},
                                                 kCdb6,
                                                 kDiagnosticParameterLength,
                                                 kOut,
                                                 FixedTimeout(kDiagnosticTimeout)};
// RECEIVE DIAGNOSTIC RESULTS, allocation length 255, for ReadDriveWords.
inline constexpr CommandTemplate kDriveWordsReceive{{0x1C, 0x00, 0x00, 0x00, 0xFF, 0x00},
                                                    kCdb6,
                                                    kDiagnosticResultLength,
                                                    kIn,
                                                    FixedTimeout(kDiagnosticTimeout)};
// READ BUFFER, mode 2 (data), buffer 3, offset 0, length 2048.
inline constexpr CommandTemplate kReadBuffer3{
    {0x3C, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00},
    kCdb10,
    kBuffer3Length,
    kIn,
    FixedTimeout(kDiagnosticTimeout)};
// READ BUFFER, mode 1 (vendor), buffer 1, offset 290h, length 112.
inline constexpr CommandTemplate kReadVendorBuffer{
    {0x3C, 0x01, 0x01, 0x00, 0x02, 0x90, 0x00, 0x00, 0x70, 0x00},
    kCdb10,
    kVendorBufferLength,
    kIn,
    FixedTimeout(kDiagnosticTimeout)};
// LOG SENSE page 2Eh (TapeAlert), cumulative values, 320 bytes.
inline constexpr CommandTemplate kTapeAlertLog{
    {0x4D, 0x00, 0x6E, 0x00, 0x00, 0x00, 0x00, 0x01, 0x40, 0x00},
    kCdb10,
    kTapeAlertLength,
    kIn,
    FixedTimeout(kDiagnosticTimeout)};
// LOG SENSE pages 33h, 32h, 3Bh, 3Ch, page control 0, 65535 bytes.
inline constexpr CommandTemplate kLogPage33{
    {0x4D, 0x00, 0x33, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00},
    kCdb10,
    kFullLogLength,
    kIn,
    FixedTimeout(kDiagnosticTimeout)};
inline constexpr CommandTemplate kLogPage32{
    {0x4D, 0x00, 0x32, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00},
    kCdb10,
    kFullLogLength,
    kIn,
    FixedTimeout(kDiagnosticTimeout)};
inline constexpr CommandTemplate kLogPage3B{
    {0x4D, 0x00, 0x3B, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00},
    kCdb10,
    kFullLogLength,
    kIn,
    FixedTimeout(kDiagnosticTimeout)};
inline constexpr CommandTemplate kLogPage3C{
    {0x4D, 0x00, 0x3C, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00},
    kCdb10,
    kFullLogLength,
    kIn,
    FixedTimeout(kDiagnosticTimeout)};
// LOG SENSE page 3Ah, page control 0, 2048 bytes.
inline constexpr CommandTemplate kLogPage3A{
    {0x4D, 0x00, 0x3A, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00},
    kCdb10,
    kLogPage3ALength,
    kIn,
    FixedTimeout(kDiagnosticTimeout)};
// INQUIRY, 128 bytes.
inline constexpr CommandTemplate kIdentityInquiry{
    {0x12, 0x00, 0x00, 0x00, 0x80, 0x00}, kCdb6, kIdentityLength, kIn, FixedTimeout(kQuickTimeout)};
// LOG SENSE of any page, cumulative values (page control 01b), 65535 bytes;
// byte 2: 40h OR the page code. For the health check's standard pages.
inline constexpr CommandTemplate kCumulativeLogPage{
    {0x4D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00},
    kCdb10,
    kFullLogLength,
    kIn,
    FixedTimeout(kModeTimeout)};
// INQUIRY, vital product data page 80h (unit serial number), 255 bytes.
inline constexpr CommandTemplate kUnitSerialInquiry{{0x12, 0x01, 0x80, 0x00, 0xFF, 0x00},
                                                    kCdb6,
                                                    kUnitSerialPageLength,
                                                    kIn,
                                                    FixedTimeout(kQuickTimeout)};
// INQUIRY, vital product data page C0h, 94 bytes.
inline constexpr CommandTemplate kProductCodeInquiry{{0x12, 0x01, 0xC0, 0x00, 0x5E, 0x00},
                                                     kCdb6,
                                                     kProductCodePageLength,
                                                     kIn,
                                                     FixedTimeout(kQuickTimeout)};
// INQUIRY, vital product data page C1h, 25 bytes.
inline constexpr CommandTemplate kServoRevisionInquiry{{0x12, 0x01, 0xC1, 0x00, 0x19, 0x00},
                                                       kCdb6,
                                                       kServoRevisionPageLength,
                                                       kIn,
                                                       FixedTimeout(kQuickTimeout)};
// READ BUFFER, mode 1 (vendor), buffer 1, offset 184h, length 7.
inline constexpr CommandTemplate kShortSerialNumber{
    {0x3C, 0x01, 0x01, 0x00, 0x01, 0x84, 0x00, 0x00, 0x07, 0x00},
    kCdb10,
    kShortSerialLength,
    kIn,
    FixedTimeout(kQuickTimeout)};
// READ BUFFER, mode 1 (vendor), buffer 1, offset 1D1h, length 10.
inline constexpr CommandTemplate kLongSerialNumber{
    {0x3C, 0x01, 0x01, 0x00, 0x01, 0xD1, 0x00, 0x00, 0x0A, 0x00},
    kCdb10,
    kLongSerialLength,
    kIn,
    FixedTimeout(kQuickTimeout)};
// SEND DIAGNOSTIC of a vendor page (8 parameter bytes), for the given-address
// readers ReadDiagnosticByte and ReadDriveCounter.
inline constexpr CommandTemplate kDiagnosticSend{{0x1D, 0x01, 0x00, 0x00, 0x08, 0x00},
                                                 kCdb6,
                                                 kDiagnosticParameterLength,
                                                 kOut,
                                                 FixedTimeout(kQuickTimeout)};
// RECEIVE DIAGNOSTIC RESULTS, allocation length 255, for ReadDiagnosticByte.
inline constexpr CommandTemplate kDiagnosticByteReceive{{0x1C, 0x00, 0x00, 0x00, 0xFF, 0x00},
                                                        kCdb6,
                                                        kDiagnosticResultLength,
                                                        kIn,
                                                        FixedTimeout(kQuickTimeout)};
// RECEIVE DIAGNOSTIC RESULTS for ReadDriveCounter: bytes 3-4 are FF 00 (an
// allocation length of 65280) while 255 bytes are transferred; the drive
// answers it so.
inline constexpr CommandTemplate kDriveCounterReceive{{0x1C, 0x00, 0x00, 0xFF, 0x00, 0x00},
                                                      kCdb6,
                                                      kDiagnosticResultLength,
                                                      kIn,
                                                      FixedTimeout(kQuickTimeout)};
// WRITE BUFFER, mode 4 (download microcode), buffer 1, offset 0; bytes 6-8:
// the piece's length.
inline constexpr CommandTemplate kDownloadMicrocode{
    {0x3B, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    kCdb10,
    0,
    kOut,
    FixedTimeout(kFirmwareTimeout)};

}  // namespace command
}  // namespace veltr
