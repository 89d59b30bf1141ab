#include "fuzz/support/drive_routines.h"

#include <cstdint>
#include <string>
#include <vector>

#include "app/common/progress_counter.h"
#include "app/drives/bus_scan.h"
#include "app/drives/capture.h"
#include "app/scsi/tape_decoders.h"

namespace veltr_fuzz {
namespace {

void CheckPassFail(int result) {
  Check(result == veltr::kRoutinePassed || result == veltr::kRoutineFailed);
}

// Runs one of the readers that share this signature, passed as a member pointer. The size is
// bounded whether the reader passed or failed: it starts at 0xDEAD (57005), so a reader that
// leaves it alone also meets the limit of 0xFFFF (65535).
void CheckSupportReader(int (veltr::TapeCommands::*reader)(uint32_t&), ProgramSide& program) {
  uint32_t size = 0xDEAD;
  const int result = (program.commands.*reader)(size);
  CheckPassFail(result);
  Check(size == 0xDEAD || size <= 0xFFFF);
}

const DriveRoutine kRoutines[] = {
    {"TestUnitReady",
     [](ProgramSide& s, const RoutineParameters&) -> LastCommandWord {
       return s.commands.TestUnitReady().Status;
     }},
    {"Rewind",
     [](ProgramSide& s, const RoutineParameters&) -> LastCommandWord {
       return s.commands.Rewind().Status;
     }},
    {"LocateToStart",
     [](ProgramSide& s, const RoutineParameters&) -> LastCommandWord {
       return s.commands.LocateToStart().Status;
     }},
    {"WriteFilemarks",
     [](ProgramSide& s, const RoutineParameters&) -> LastCommandWord {
       return s.commands.WriteFilemarks().Status;
     }},
    {"WriteData",
     [](ProgramSide& s, const RoutineParameters& p) -> LastCommandWord {
       return s.commands.WriteData(p.Word).Status;
     }},
    {"ReadData",
     [](ProgramSide& s, const RoutineParameters& p) -> LastCommandWord {
       const auto check = p.First % 2 == 0 ? veltr::BlockLengthCheck::kAcceptShorter
                                           : veltr::BlockLengthCheck::kStrict;
       const int32_t word = s.commands.ReadData(p.Word, check).Status;
       // An accepted length mismatch passes a command that ended in CHECK
       // CONDITION.
       if (check == veltr::BlockLengthCheck::kAcceptShorter) return std::nullopt;
       return word;
     }},
    {"ModeSense",
     [](ProgramSide& s, const RoutineParameters& p) -> LastCommandWord {
       (void)s.commands.ModeSense(static_cast<veltr::ModePageControl>(p.First & 0xC0), p.Second);
       // ModeSense's own result is dropped and the status left in the transport is the word. The
       // mask above keeps the top two bits of First, so 0x7F asks for page control 0x40.
       return s.transport.CommandStatus;
     }},
    {"ModeSensePage0",
     [](ProgramSide& s, const RoutineParameters&) -> LastCommandWord {
       s.commands.ModeSensePage0();
       return s.transport.CommandStatus;
     }},
    {"SetDataCompression",
     [](ProgramSide& s, const RoutineParameters& p) -> LastCommandWord {
       s.commands.SetDataCompression(p.First % 2 == 1);
       return s.transport.CommandStatus;
     }},
    {"UnloadTape",
     [](ProgramSide& s, const RoutineParameters&) -> LastCommandWord {
       return s.commands.UnloadTape().Status;
     }},
    {"RunSelfTest",
     [](ProgramSide& s, const RoutineParameters&) -> LastCommandWord {
       // Pass or fail is a verdict on the whole routine, not a command's result word, so it is
       // checked here and nullopt keeps the target from comparing it.
       CheckPassFail(s.commands.RunSelfTest());
       return std::nullopt;
     }},
    {"WriteBufferExercise",
     [](ProgramSide& s, const RoutineParameters&) -> LastCommandWord {
       veltr::ProgressCounter progress;
       const int result = s.commands.WriteBufferExercise(progress, s.pump);
       Check(result == veltr::kRoutinePassed || result == veltr::kRoutineFailed);
       return std::nullopt;
     }},
    {"ReadBufferExercise",
     [](ProgramSide& s, const RoutineParameters&) -> LastCommandWord {
       veltr::ProgressCounter progress;
       const int result = s.commands.ReadBufferExercise(progress, s.pump);
       Check(result == veltr::kRoutinePassed || result == veltr::kRoutineFailed);
       return std::nullopt;
     }},
    {"ErrorRate",
     [](ProgramSide& s, const RoutineParameters& p) -> LastCommandWord {
       const auto pass = p.First % 2 == 0 ? veltr::ErrorCounterPass::kAfterWrite
                                          : veltr::ErrorCounterPass::kAfterRead;
       (void)s.commands.ReadErrorCounters(pass);
       // Copied before the mode sense below, because the mode data is taken from the same
       // TransferBuffer and the decoder needs both at once.
       const std::vector<uint8_t> counters(s.transport.TransferBuffer.begin(),
                                           s.transport.TransferBuffer.begin() + 100);
       (void)s.commands.ModeSense(veltr::ModePageControl::kCurrent, 0);
       (void)veltr::DecodeErrorRate(
           counters, std::span<const uint8_t>(s.transport.TransferBuffer).first(255));
       // This is the status after the second command, the mode sense; a failure of the counter
       // read before it does not decide the word.
       return s.transport.CommandStatus;
     }},
    {"ReadLogParameter13",
     [](ProgramSide& s, const RoutineParameters&) -> LastCommandWord {
       uint32_t value = 0;
       const int result = s.commands.ReadLogParameter13(value);
       // Besides pass and fail, this routine may report that the parameter was not in the answer.
       Check(result == veltr::kRoutinePassed || result == veltr::kRoutineFailed ||
             result == veltr::kParameterNotFound);
       return std::nullopt;
     }},
    {"ReadDriveWords",
     [](ProgramSide& s, const RoutineParameters& p) -> LastCommandWord {
       // Up to 128 words from anywhere in the drive's memory.
       s.commands.ReadDriveWords(p.Word, uint32_t{p.Word} + 2u * (p.First % 128));
       // The second argument above is computed in 32 bits and may exceed 0xFFFF: Word 65535 with
       // First 127 gives 65535 + 254 = 65789. A First of 0 or 128 makes both arguments equal.
       return std::nullopt;
     }},
    {"ReadBuffer3",
     [](ProgramSide& s, const RoutineParameters&) -> LastCommandWord {
       s.commands.ReadBuffer3();
       return s.transport.CommandStatus;
     }},
    {"ReadVendorBuffer",
     [](ProgramSide& s, const RoutineParameters&) -> LastCommandWord {
       CheckSupportReader(&veltr::TapeCommands::ReadVendorBuffer, s);
       return std::nullopt;
     }},
    {"ReadTapeAlertLog",
     [](ProgramSide& s, const RoutineParameters&) -> LastCommandWord {
       CheckSupportReader(&veltr::TapeCommands::ReadTapeAlertLog, s);
       return std::nullopt;
     }},
    {"ReadLogPage33",
     [](ProgramSide& s, const RoutineParameters&) -> LastCommandWord {
       CheckSupportReader(&veltr::TapeCommands::ReadLogPage33, s);
       return std::nullopt;
     }},
    {"ReadLogPage32",
     [](ProgramSide& s, const RoutineParameters&) -> LastCommandWord {
       CheckSupportReader(&veltr::TapeCommands::ReadLogPage32, s);
       return std::nullopt;
     }},
    {"ReadLogPage3B",
     [](ProgramSide& s, const RoutineParameters&) -> LastCommandWord {
       CheckSupportReader(&veltr::TapeCommands::ReadLogPage3B, s);
       return std::nullopt;
     }},
    {"ReadLogPage3C",
     [](ProgramSide& s, const RoutineParameters&) -> LastCommandWord {
       CheckSupportReader(&veltr::TapeCommands::ReadLogPage3C, s);
       return std::nullopt;
     }},
    {"ReadLogPage3A",
     [](ProgramSide& s, const RoutineParameters&) -> LastCommandWord {
       CheckSupportReader(&veltr::TapeCommands::ReadLogPage3A, s);
       return std::nullopt;
     }},
    {"DownloadMicrocode",
     [](ProgramSide& s, const RoutineParameters& p) -> LastCommandWord {
       return s.commands.DownloadMicrocode(p.Word).Status;
     }},
    {"ReadIdentity",
     [](ProgramSide& s, const RoutineParameters& p) -> LastCommandWord {
       // Even First asks the drive that answers from the input, odd the one held by a class
       // driver, so both sources of an identity are tried.
       const int result = s.commands.ReadIdentity(p.First % 2 == 0 ? kAnsweringDrive : kHeldDrive);
       Check(result == veltr::kIdentityRead || result == veltr::kIdentityStored ||
             result == veltr::kIdentityUnknown);
       return std::nullopt;
     }},
    {"ReadProductCode",
     [](ProgramSide& s, const RoutineParameters&) -> LastCommandWord {
       std::string text;
       const bool read = s.commands.ReadProductCode(kAnsweringDrive, text);
       Check(text.size() <= veltr::kProductCodeLength && (read || text.empty()));
       return std::nullopt;
     }},
    {"ReadServoRevision",
     [](ProgramSide& s, const RoutineParameters&) -> LastCommandWord {
       std::string text;
       const bool read = s.commands.ReadServoRevision(kAnsweringDrive, text);
       Check(text.size() <= veltr::kServoRevisionLength && (read || text.empty()));
       return std::nullopt;
     }},
    {"ReadSerialNumber",
     [](ProgramSide& s, const RoutineParameters& p) -> LastCommandWord {
       veltr::SetFieldText(s.drive.ProductCode,
                           p.First % 2 == 0 ? veltr::kLongSerialProductCode : "0x00040001");
       std::string serial = "untouched";
       if (s.commands.ReadSerialNumber(kAnsweringDrive, serial)) {
         Check(serial.size() <= veltr::kSerialNumberLength);
       } else {
         Check(serial == "untouched");
       }
       return std::nullopt;
     }},
    {"ReadDiagnosticByte",
     [](ProgramSide& s, const RoutineParameters&) -> LastCommandWord {
       uint8_t byte = 0;
       (void)s.commands.ReadDiagnosticByte(kAnsweringDrive, byte);
       return std::nullopt;
     }},
    {"ReadDriveCounter",
     [](ProgramSide& s, const RoutineParameters& p) -> LastCommandWord {
       const auto width =
           p.First % 2 == 0 ? veltr::CounterWidth::kTwoBytes : veltr::CounterWidth::kThreeBytes;
       int32_t value = 0;
       const bool read = s.commands.ReadDriveCounter(kAnsweringDrive, width, p.Word, value);
       Check(read ? value >= 0 && value <= 0xFFFFFF : value == -1);
       return std::nullopt;
     }},
    {"QueryDeviceType",
     [](ProgramSide& s, const RoutineParameters&) -> LastCommandWord {
       int type = 0;
       (void)s.transport.QueryDeviceType(0, kAnsweringDrive.Target, 0, &type);
       // The call's result is dropped, so the range holds for failures too: -1, or a SCSI device
       // type, which is five bits wide and so at most 0x1F.
       Check(type >= -1 && type <= 0x1F);
       return std::nullopt;
     }},
    {"CaptureDrive",
     [](ProgramSide& s, const RoutineParameters& p) -> LastCommandWord {
       // The low three bits of First replace the flags set by the reset, giving eight
       // combinations. First 5 (binary 101) sets HasSerialNumber and CountersByBuffer and clears
       // CountersByDiagnostic.
       s.drive.HasSerialNumber = p.First & 1;
       s.drive.CountersByDiagnostic = (p.First >> 1) & 1;
       s.drive.CountersByBuffer = (p.First >> 2) & 1;
       // The reset left the tree empty and CaptureDrive takes no address, so an adapter and the
       // answering drive are entered here and the drive's entry is selected.
       s.page.Tree.AddAdapterEntry(veltr::DriveAddress{0, 7, 0}, "adapter", true);
       s.page.Tree.SelectEntry(s.page.Tree.AddDeviceEntry(kAnsweringDrive, "drive", 1, true));
       // The capture object is made and destroyed inside the lambda, so its whole life falls
       // before the working directory is changed back.
       InScratchFolder([&] {
         veltr::DriveCapture capture(s.services, s.page);
         (void)capture.CaptureDrive();
       });
       // Checked whether or not the capture succeeded: whatever bytes it left in the record, each
       // counter must read as -1 or more.
       for (const veltr::UsageCounterSource& source : veltr::kUsageCounters) {
         Check(veltr::UsageCounter(s.drive, source.RecordOffset) >= -1);
       }
       return std::nullopt;
     }},
    {"ScanBuses",
     [](ProgramSide& s, const RoutineParameters&) -> LastCommandWord {
       // Starts from the empty tree of the reset, with no entry added first. No outcome is checked
       // here, so a fault shows up as a crash or a sanitizer report.
       veltr::BusScan scan(s.services, s.page);
       scan.ScanBuses();
       return std::nullopt;
     }},
};

}  // namespace

// The span views a constant array with static storage, so it stays valid for the life of the
// process and callers may keep references to rows.
std::span<const DriveRoutine> DriveRoutines() {
  return kRoutines;
}

}  // namespace veltr_fuzz
