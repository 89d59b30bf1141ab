// The tape drive command set: one routine per command the program sends to a
// drive (the CDBs are listed in tape_command_table.h). Each routine fills one
// CDB, or a fixed pair of them, sends it through ExecuteScsiCommand and hands
// back what the caller needs: the command's outcome (command_outcome.h), a
// value decoded from the returned data, or the data itself in TransferBuffer.
// A routine of several commands returns its own result, and LastOutcome()
// then holds the outcome of the command that decided it (each such routine
// stops at the command that fails it).
//
// Addressing: routines of the current drive address the drive chosen by the
// user (AddressOf the drive record) and use the transport's CommandBlock, so
// their result word is also CommandStatus. Routines that take a DriveAddress
// use a request block of their own and leave CommandStatus alone. No routine
// shows a message; none retries unless its comment says so.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "app/common/drive_record.h"
#include "app/common/message_pump.h"
#include "app/common/run_state.h"
#include "app/scsi/scsi_transport.h"
#include "app/scsi/tape_command_table.h"
#include "app/scsi/tape_decoders.h"
#include "platform/clock.h"

namespace veltr {

// Pass/fail results.
inline constexpr int kRoutinePassed = 0;
inline constexpr int kRoutineFailed = 1;
// Results of ReadLogParameter13 beyond pass/fail.
inline constexpr int kParameterNotFound = 4;
// Result of the buffer exercises when AbortRequested was found set.
inline constexpr int kExerciseAborted = 6;

// Results of ReadIdentity.
inline constexpr int kIdentityRead = 0;
inline constexpr int kIdentityStored = 32;  // from the stored INQUIRY data
inline constexpr int kIdentityUnknown = -1;

// Sizes of the identity strings (characters plus a NUL).
inline constexpr size_t kInquiryVendorSize = 9;
inline constexpr size_t kInquiryProductSize = 17;
inline constexpr size_t kInquiryRevisionSize = 5;
inline constexpr size_t kModePageBufferSize = 128;

// Limits of the vendor page texts.
inline constexpr size_t kProductCodeLength = 10;
inline constexpr size_t kServoRevisionLength = 7;

// Page control of MODE SENSE (bits 7-6 of the page byte).
enum class ModePageControl : uint8_t {
  kCurrent = 0x00,
  kChangeable = 0x40,
  kDefault = 0x80,
  kSaved = 0xC0,
};

// How ReadData treats a block of another length than the one asked for.
enum class BlockLengthCheck : uint8_t {
  kAcceptShorter,  // a length mismatch (ILI) is success; the residue is reported
  kStrict,         // a length mismatch stays CHECK CONDITION
};

// Which pass the error counters are read after.
enum class ErrorCounterPass : uint8_t {
  kAfterRead,   // LOG SENSE page 35h
  kAfterWrite,  // LOG SENSE page 34h
};

// Width of a drive counter in the drive's memory.
enum class CounterWidth : uint8_t {
  kTwoBytes,
  kThreeBytes,
};

class TapeCommands {
 public:
  // The command set over |transport| for the drive in |drive|; waits go
  // through |clock|, the exercises poll |runState|.AbortRequested. All four
  // must outlive the object.
  TapeCommands(ScsiTransport& transport, DriveRecord& drive, platform::Clock& clock,
               RunState& runState);
  TapeCommands(const TapeCommands&) = delete;
  TapeCommands& operator=(const TapeCommands&) = delete;

  // ---- Current drive: tape motion and data ----

  // TEST UNIT READY (10 s).
  CommandOutcome TestUnitReady();
  // REWIND (profile time-out).
  CommandOutcome Rewind();
  // LOCATE (10) to block 0 of partition 0 (profile time-out).
  CommandOutcome LocateToStart();
  // WRITE FILEMARKS with count 0: the drive writes its buffered blocks and no
  // filemark (profile time-out).
  CommandOutcome WriteFilemarks();
  // WRITE (6) of one variable-length block of |length| bytes from
  // TransferBuffer (profile time-out). A length beyond TransferBuffer is not
  // sent (kNotSent, result word -1).
  CommandOutcome WriteData(uint32_t length);
  // READ (6) of one variable-length block of up to |length| bytes into
  // |buffer| (TransferBuffer when empty; a length beyond it is not sent:
  // kNotSent, result word -1), profile time-out. With kAcceptShorter, a
  // CHECK CONDITION whose sense reports only a length mismatch (ILI, sense
  // key NO SENSE or RECOVERED ERROR, no filemark) is success: the result word
  // becomes 0, and the outcome's Residue is the requested length minus the
  // block's length (negative for a longer block).
  CommandOutcome ReadData(uint32_t length, BlockLengthCheck check, std::span<uint8_t> buffer = {});

  // ---- Current drive: mode pages ----

  // MODE SENSE (6) of |pageCode| with |control|, 255 bytes into the cleared
  // start of TransferBuffer (30 s).
  CommandOutcome ModeSense(ModePageControl control, uint8_t pageCode);
  // MODE SENSE (6) of page 0 into a buffer of its own (30 s); the data is not
  // kept.
  CommandOutcome ModeSensePage0();
  // Sets the drive's data compression: MODE SENSE of page 0Fh (current
  // values) into ModePageBuffer, then MODE SELECT (6) with the page-format
  // bit of the header, block descriptor and page with the compression-enable
  // bit = |enable|, parameters-savable clear. Nothing is selected when the
  // MODE SENSE fails or its data does not hold page 0Fh after an 8-byte
  // block descriptor within 128 bytes. Returns the last command's outcome.
  CommandOutcome SetDataCompression(bool enable);
  // Unloads the tape: TEST UNIT READY, LOAD UNLOAD (long time-out); while
  // the result is CHECK CONDITION with 04h/01h (becoming ready), at most 60
  // times: wait 1 s and TEST UNIT READY; then LOAD UNLOAD once more. Returns
  // the outcome of the last unload.
  CommandOutcome UnloadTape();

  // ---- Current drive: diagnostics ----

  // TEST UNIT READY, SEND DIAGNOSTIC with the self-test bit (120 s), and
  // TEST UNIT READY again when it passed. Returns kRoutinePassed or
  // kRoutineFailed.
  int RunSelfTest();
  // The connection test's buffer write: a self test, then 25 passes of
  // ExerciseBufferKiB / 64 WRITE BUFFER commands of 64 KiB each, stepping
  // |progress| after the self test and after each pass and pumping |pump|
  // before each command and after each step. Returns kRoutinePassed,
  // kRoutineFailed (a command failed) or kExerciseAborted (AbortRequested
  // found set after a pass).
  int WriteBufferExercise(ProgressSink& progress, MessagePump& pump);
  // The same with READ BUFFER, the self test at the end followed by one more
  // step. Returns kRoutinePassed, kRoutineFailed or kExerciseAborted.
  int ReadBufferExercise(ProgressSink& progress, MessagePump& pump);
  // LOG SENSE of the cumulative error counters (page 34h after a write, 35h
  // after a read), 100 bytes into the cleared start of TransferBuffer (30 s).
  // DecodeErrorRate turns it and a ModeSense of page 0 into the rate.
  CommandOutcome ReadErrorCounters(ErrorCounterPass pass);
  // LOG SENSE of page 30h (cumulative values, 120 s) and the value of its
  // parameter 000Dh, the tape counter, into |value|. Returns kRoutinePassed,
  // kRoutineFailed (the command failed; a data underrun reported by the host
  // adapter is no failure) or kParameterNotFound (|value| untouched).
  [[nodiscard]] int ReadLogParameter13(uint32_t& value);
  // Reads the drive's memory words at the even addresses |first|, |first|+2,
  // ... up to |last|: per word, SEND DIAGNOSTIC of vendor page 41h with the
  // address (little-endian) and RECEIVE DIAGNOSTIC RESULTS (120 s each). The
  // words land at TransferBuffer offsets 0, 2, 4, ... (bytes 8 and 9 of each
  // answer; zeros for an answer that failed); the reading stops when
  // TransferBuffer is full. A failed command does not stop the reading.
  // Returns how many words the drive gave (RECEIVE DIAGNOSTIC RESULTS
  // succeeded).
  size_t ReadDriveWords(uint32_t first, uint32_t last);

  // ---- Current drive: support readers ----

  // READ BUFFER of buffer 3, 2048 bytes into the cleared start of
  // TransferBuffer (120 s).
  CommandOutcome ReadBuffer3();
  // Support readers: the data lands at the start of TransferBuffer, which is
  // cleared over the length first. Each returns kRoutinePassed when the
  // command succeeded or the host adapter reported a data overrun or
  // underrun (kDataUnderrun), else kRoutineFailed. The fixed-length readers
  // always set |size| to their length; the 65535-byte readers set it to the
  // page length (bytes 2-3 of the page) on success only.
  // READ BUFFER mode 1, buffer 1, offset 290h, 112 bytes (120 s).
  [[nodiscard]] int ReadVendorBuffer(uint32_t& size);
  // LOG SENSE of page 2Eh (TapeAlert), cumulative values, 320 bytes (120 s).
  [[nodiscard]] int ReadTapeAlertLog(uint32_t& size);
  // LOG SENSE of page 33h, 65535 bytes (120 s).
  [[nodiscard]] int ReadLogPage33(uint32_t& size);
  // LOG SENSE of page 32h, 65535 bytes (120 s).
  [[nodiscard]] int ReadLogPage32(uint32_t& size);
  // LOG SENSE of page 3Bh, 65535 bytes (120 s).
  [[nodiscard]] int ReadLogPage3B(uint32_t& size);
  // LOG SENSE of page 3Ch, 65535 bytes (120 s).
  [[nodiscard]] int ReadLogPage3C(uint32_t& size);
  // LOG SENSE of page 3Ah, 2048 bytes (120 s).
  [[nodiscard]] int ReadLogPage3A(uint32_t& size);
  // LOG SENSE of page |pageCode| (its low six bits) with cumulative values,
  // 65535 bytes into the cleared start of TransferBuffer (30 s): the
  // standard pages the health check reads (00h, 02h, 03h, 0Ch).
  CommandOutcome ReadCumulativeLogPage(uint8_t pageCode);
  // INQUIRY of vital product data page 80h (the unit serial number), 255
  // bytes into the cleared start of TransferBuffer (10 s).
  CommandOutcome ReadUnitSerialPage();
  // A log section with no data: sends nothing, |size| = 0, returns kRoutinePassed.
  [[nodiscard]] int EmptyLogSection(uint32_t& size);

  // ---- Current drive: firmware ----

  // WRITE BUFFER mode 4 (download microcode), buffer 1, offset 0, of the
  // first |length| bytes of TransferBuffer (60 s). A length beyond
  // TransferBuffer is not sent (kNotSent, result word -1).
  CommandOutcome DownloadMicrocode(uint32_t length);

  // ---- Given address ----

  // INQUIRY of 128 bytes at |address| (10 s). On success fills
  // InquiryVendor, InquiryProduct and InquiryRevision from bytes 8-15, 16-31
  // and 32-35 and returns kIdentityRead. When the library cannot reach the
  // device (request status 20h), fills them from the device's stored
  // INQUIRY data instead and returns kIdentityStored. Otherwise returns
  // kIdentityUnknown and the strings keep their contents.
  [[nodiscard]] int ReadIdentity(const DriveAddress& address);
  // INQUIRY of vital product data page C0h (94 bytes, 10 s): |text| = up to
  // 10 characters after the first "= " at or after byte 73. Returns false
  // with an empty text when the command fails or the page holds no "=".
  [[nodiscard]] bool ReadProductCode(const DriveAddress& address, std::string& text);
  // The same for page C1h (25 bytes): up to 7 characters after the first
  // "= " at or after byte 5.
  [[nodiscard]] bool ReadServoRevision(const DriveAddress& address, std::string& text);
  // READ BUFFER mode 1, buffer 1 (10 s) of the serial number at the
  // location the drive record's ProductCode selects (SerialLocationFor);
  // after CHECK CONDITION, TEST UNIT READY at |address| and one more READ
  // BUFFER. |serial| = the serial number (SerialNumberFrom). Returns false,
  // |serial| untouched, when the command fails or no serial number is stored.
  [[nodiscard]] bool ReadSerialNumber(const DriveAddress& address, std::string& serial);
  // SEND DIAGNOSTIC of vendor page 4Bh, then RECEIVE DIAGNOSTIC RESULTS (10
  // s each): |byte| = returned byte 4. Returns false, |byte| untouched, when
  // either command fails.
  [[nodiscard]] bool ReadDiagnosticByte(const DriveAddress& address, uint8_t& byte);
  // Reads a counter of |width| from the drive's memory at |memoryAddress|:
  // SEND DIAGNOSTIC of vendor page 41h and RECEIVE DIAGNOSTIC RESULTS (bytes
  // 8 and 9), and for three bytes the same at |memoryAddress| + 2 (byte 8);
  // 10 s each. |value| = the bytes as a big-endian number. Returns false
  // with |value| -1 when a command fails.
  [[nodiscard]] bool ReadDriveCounter(const DriveAddress& address, CounterWidth width,
                                      uint32_t memoryAddress, int32_t& value);

  // The outcome of the last command sent by any routine: for a routine of
  // several commands, the one that decided its result.
  [[nodiscard]] const CommandOutcome& LastOutcome() const { return last_; }

  // Mode data for MODE SELECT, and the identity strings of the last drive
  // identified (NUL-terminated).
  std::array<uint8_t, kModePageBufferSize> ModePageBuffer{};
  std::array<char, kInquiryVendorSize> InquiryVendor{};
  std::array<char, kInquiryProductSize> InquiryProduct{};
  std::array<char, kInquiryRevisionSize> InquiryRevision{};

 private:
  // Sends |cdb| (built from |entry|) to the current drive with CommandBlock;
  // |length| bytes of |data|.
  CommandOutcome SendToCurrent(const CommandTemplate& entry, const Cdb& cdb, void* data,
                               uint32_t length);
  // The same with the entry's own bytes and length, data in TransferBuffer.
  CommandOutcome SendToCurrent(const CommandTemplate& entry);
  // Sends |cdb| to |address| with |block|.
  CommandOutcome SendTo(const DriveAddress& address, CommandRequestBlock& block,
                        const CommandTemplate& entry, const Cdb& cdb, void* data, uint32_t length);
  // A command not sent with CommandBlock.
  CommandOutcome NotSent();
  // Keeps |outcome| as the last one and returns it.
  const CommandOutcome& Keep(const CommandOutcome& outcome);
  // The time-out in seconds for |entry| on the current drive.
  [[nodiscard]] int TimeoutOf(const CommandTemplate& entry) const;
  // Clears the first |length| bytes of TransferBuffer.
  void ClearTransferBuffer(size_t length);
  // The support readers' shape.
  int ReadFixedSection(const CommandTemplate& entry, uint32_t& size);
  int ReadPageSection(const CommandTemplate& entry, uint32_t& size);
  // One buffer command of the exercises, sent |count| times per pass for 25
  // passes.
  int ExercisePasses(const CommandTemplate& entry, ProgressSink& progress, MessagePump& pump);
  // SEND DIAGNOSTIC of vendor page 41h for |memoryAddress| and RECEIVE
  // DIAGNOSTIC RESULTS into |answer|, at the given address.
  bool ReadDriveMemory(const DriveAddress& address, uint32_t memoryAddress,
                       std::span<uint8_t> answer);

  ScsiTransport& transport_;
  DriveRecord& drive_;
  platform::Clock& clock_;
  RunState& runState_;
  CommandOutcome last_;
};

}  // namespace veltr
