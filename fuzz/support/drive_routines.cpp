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

void CheckSupportReader(int (veltr::TapeCommands::*reader)(uint32_t&), ProgramSide& program) {
  uint32_t size = 0xDEAD;
  const int result = (program.commands.*reader)(size);
  CheckPassFail(result);
  Check(size == 0xDEAD || size <= 0xFFFF);
}

const DriveRoutine kRoutines[] = {
    {"TestUnitReady",
     [](ProgramSide& s, const RoutineParameters&) { (void)s.commands.TestUnitReady(); }},
    {"Rewind", [](ProgramSide& s, const RoutineParameters&) { (void)s.commands.Rewind(); }},
    {"LocateToStart",
     [](ProgramSide& s, const RoutineParameters&) { (void)s.commands.LocateToStart(); }},
    {"WriteFilemarks",
     [](ProgramSide& s, const RoutineParameters&) { (void)s.commands.WriteFilemarks(); }},
    {"WriteData",
     [](ProgramSide& s, const RoutineParameters& p) { (void)s.commands.WriteData(p.Word); }},
    {"ReadData",
     [](ProgramSide& s, const RoutineParameters& p) {
       int32_t residue = 0;
       const auto check = p.First % 2 == 0 ? veltr::BlockLengthCheck::kAcceptShorter
                                           : veltr::BlockLengthCheck::kStrict;
       (void)s.commands.ReadData(p.Word, check, {}, &residue);
     }},
    {"ModeSense",
     [](ProgramSide& s, const RoutineParameters& p) {
       (void)s.commands.ModeSense(static_cast<veltr::ModePageControl>(p.First & 0xC0), p.Second);
     }},
    {"ModeSensePage0",
     [](ProgramSide& s, const RoutineParameters&) { s.commands.ModeSensePage0(); }},
    {"SetDataCompression",
     [](ProgramSide& s, const RoutineParameters& p) {
       s.commands.SetDataCompression(p.First % 2 == 1);
     }},
    {"UnloadTape", [](ProgramSide& s, const RoutineParameters&) { (void)s.commands.UnloadTape(); }},
    {"RunSelfTest",
     [](ProgramSide& s, const RoutineParameters&) { CheckPassFail(s.commands.RunSelfTest()); }},
    {"WriteBufferExercise",
     [](ProgramSide& s, const RoutineParameters&) {
       veltr::ProgressCounter progress;
       const int result = s.commands.WriteBufferExercise(progress, s.pump);
       Check(result == veltr::kRoutinePassed || result == veltr::kRoutineFailed);
     }},
    {"ReadBufferExercise",
     [](ProgramSide& s, const RoutineParameters&) {
       veltr::ProgressCounter progress;
       const int result = s.commands.ReadBufferExercise(progress, s.pump);
       Check(result == veltr::kRoutinePassed || result == veltr::kRoutineFailed);
     }},
    {"ErrorRate",
     [](ProgramSide& s, const RoutineParameters& p) {
       const auto pass = p.First % 2 == 0 ? veltr::ErrorCounterPass::kAfterWrite
                                          : veltr::ErrorCounterPass::kAfterRead;
       (void)s.commands.ReadErrorCounters(pass);
       const std::vector<uint8_t> counters(s.transport.TransferBuffer.begin(),
                                           s.transport.TransferBuffer.begin() + 100);
       (void)s.commands.ModeSense(veltr::ModePageControl::kCurrent, 0);
       (void)veltr::DecodeErrorRate(
           counters, std::span<const uint8_t>(s.transport.TransferBuffer).first(255));
     }},
    {"ReadLogParameter13",
     [](ProgramSide& s, const RoutineParameters&) {
       uint32_t value = 0;
       const int result = s.commands.ReadLogParameter13(value);
       Check(result == veltr::kRoutinePassed || result == veltr::kRoutineFailed ||
             result == veltr::kParameterNotFound);
     }},
    {"ReadDriveWords",
     [](ProgramSide& s, const RoutineParameters& p) {
       // Up to 128 words from anywhere in the drive's memory.
       s.commands.ReadDriveWords(p.Word, uint32_t{p.Word} + 2u * (p.First % 128));
     }},
    {"ReadBuffer3", [](ProgramSide& s, const RoutineParameters&) { s.commands.ReadBuffer3(); }},
    {"ReadVendorBuffer",
     [](ProgramSide& s, const RoutineParameters&) {
       CheckSupportReader(&veltr::TapeCommands::ReadVendorBuffer, s);
     }},
    {"ReadTapeAlertLog",
     [](ProgramSide& s, const RoutineParameters&) {
       CheckSupportReader(&veltr::TapeCommands::ReadTapeAlertLog, s);
     }},
    {"ReadLogPage33",
     [](ProgramSide& s, const RoutineParameters&) {
       CheckSupportReader(&veltr::TapeCommands::ReadLogPage33, s);
     }},
    {"ReadLogPage32",
     [](ProgramSide& s, const RoutineParameters&) {
       CheckSupportReader(&veltr::TapeCommands::ReadLogPage32, s);
     }},
    {"ReadLogPage3B",
     [](ProgramSide& s, const RoutineParameters&) {
       CheckSupportReader(&veltr::TapeCommands::ReadLogPage3B, s);
     }},
    {"ReadLogPage3C",
     [](ProgramSide& s, const RoutineParameters&) {
       CheckSupportReader(&veltr::TapeCommands::ReadLogPage3C, s);
     }},
    {"ReadLogPage3A",
     [](ProgramSide& s, const RoutineParameters&) {
       CheckSupportReader(&veltr::TapeCommands::ReadLogPage3A, s);
     }},
    {"DownloadMicrocode",
     [](ProgramSide& s, const RoutineParameters& p) {
       (void)s.commands.DownloadMicrocode(p.Word);
     }},
    {"ReadIdentity",
     [](ProgramSide& s, const RoutineParameters& p) {
       const int result = s.commands.ReadIdentity(p.First % 2 == 0 ? kAnsweringDrive : kHeldDrive);
       Check(result == veltr::kIdentityRead || result == veltr::kIdentityStored ||
             result == veltr::kIdentityUnknown);
     }},
    {"ReadProductCode",
     [](ProgramSide& s, const RoutineParameters&) {
       std::string text;
       int32_t status = 0;
       const bool read = s.commands.ReadProductCode(kAnsweringDrive, text, status);
       Check(text.size() <= veltr::kProductCodeLength && (read || text.empty()));
     }},
    {"ReadServoRevision",
     [](ProgramSide& s, const RoutineParameters&) {
       std::string text;
       int32_t status = 0;
       const bool read = s.commands.ReadServoRevision(kAnsweringDrive, text, status);
       Check(text.size() <= veltr::kServoRevisionLength && (read || text.empty()));
     }},
    {"ReadSerialNumber",
     [](ProgramSide& s, const RoutineParameters& p) {
       veltr::SetFieldText(s.drive.ProductCode,
                           p.First % 2 == 0 ? veltr::kLongSerialProductCode : "0x00040001");
       std::string serial = "untouched";
       int32_t status = 0;
       if (s.commands.ReadSerialNumber(kAnsweringDrive, serial, status)) {
         Check(serial.size() <= veltr::kSerialNumberLength);
       } else {
         Check(serial == "untouched");
       }
     }},
    {"ReadDiagnosticByte",
     [](ProgramSide& s, const RoutineParameters&) {
       uint8_t byte = 0;
       int32_t status = 0;
       (void)s.commands.ReadDiagnosticByte(kAnsweringDrive, byte, status);
     }},
    {"ReadDriveCounter",
     [](ProgramSide& s, const RoutineParameters& p) {
       const auto width =
           p.First % 2 == 0 ? veltr::CounterWidth::kTwoBytes : veltr::CounterWidth::kThreeBytes;
       int32_t value = 0;
       int32_t status = 0;
       const bool read = s.commands.ReadDriveCounter(kAnsweringDrive, width, p.Word, value, status);
       Check(read ? value >= 0 && value <= 0xFFFFFF : value == -1);
     }},
    {"QueryDeviceType",
     [](ProgramSide& s, const RoutineParameters&) {
       int type = 0;
       (void)s.transport.QueryDeviceType(0, kAnsweringDrive.Target, 0, &type);
       Check(type >= -1 && type <= 0x1F);
     }},
    {"CaptureDrive",
     [](ProgramSide& s, const RoutineParameters& p) {
       s.drive.HasSerialNumber = p.First & 1;
       s.drive.CountersByDiagnostic = (p.First >> 1) & 1;
       s.drive.CountersByBuffer = (p.First >> 2) & 1;
       s.page.Tree.AddAdapterEntry(veltr::DriveAddress{0, 7, 0}, "adapter", true);
       s.page.Tree.SelectEntry(s.page.Tree.AddDeviceEntry(kAnsweringDrive, "drive", 1, true));
       InScratchFolder([&] {
         veltr::DriveCapture capture(s.services, s.page);
         (void)capture.CaptureDrive();
       });
       for (const veltr::UsageCounterSource& source : veltr::kUsageCounters) {
         Check(veltr::UsageCounter(s.drive, source.RecordOffset) >= -1);
       }
     }},
    {"ScanBuses",
     [](ProgramSide& s, const RoutineParameters&) {
       veltr::BusScan scan(s.services, s.page);
       scan.ScanBuses();
     }},
};

}  // namespace

std::span<const DriveRoutine> DriveRoutines() {
  return kRoutines;
}

}  // namespace veltr_fuzz
