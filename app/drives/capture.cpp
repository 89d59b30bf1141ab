#include "app/drives/capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/scsi/byte_order.h"
#include "app/scsi/drive_hold.h"
#include "platform/own_file.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

constexpr char kVersionFormat[] = "%s Version %s Starting Test %02d-%s-%04d %02d:%02d:%02d";
constexpr char kInquiryFormat[] = "Inquiry data: %s %s %s %s";
constexpr int kFirstYear = 1900;
constexpr int kMonthCount = 12;
constexpr const char* kMonthNames[kMonthCount] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int kLowestGenerationCode = 1;
constexpr int kHighestGenerationCode = 4;
// Counters in buffer 3 are read as three bytes whatever their Width says; Width applies to the
// diagnostic reads.
constexpr size_t kBufferCounterWidth = 3;
constexpr size_t kFirstCounter = 0;  // counter 1
constexpr size_t kThirdCounter = 2;  // counter 3

using W = CounterWidth;

// The record stores hours for the minute counters.
int32_t Stored(const UsageCounterSource& source, int32_t raw) {
  // Division drops the remainder: 119 minutes are stored as 1 hour. A raw -1 would become 0 here,
  // so kUnknownCounter must be kept away from this conversion.
  return source.InHours ? raw / kMinutesPerHour : raw;
}

}  // namespace

// Counters 1 to 15: memory address and width, buffer 3 offset, hours, and
// the byte offset in the drive record.
const std::array<UsageCounterSource, kUsageCounterCount> kUsageCounters = {{
    {0xF780, W::kThreeBytes, 0xA1, true, 1188},
    {0xF783, W::kThreeBytes, 0xA4, false, 1192},
    {0xF786, W::kThreeBytes, 0xA7, true, 1196},
    {0xF789, W::kThreeBytes, 0xB9, false, 1200},
    {0xF78C, W::kThreeBytes, 0xBC, false, 1204},
    {0xF78F, W::kThreeBytes, 0xBF, false, 168},
    {0xF792, W::kThreeBytes, 0xC5, false, 172},
    {0xF795, W::kThreeBytes, 0xCB, false, 176},
    {0xF798, W::kThreeBytes, 0xD1, false, 180},
    {0xF79B, W::kTwoBytes, 0xDD, false, 160},
    {0xF79D, W::kTwoBytes, 0xE3, false, 164},
    {0xF79F, W::kTwoBytes, 0xE0, false, 1208},
    {0xF7A1, W::kThreeBytes, 0xE6, false, 1212},
    {0xF7A4, W::kTwoBytes, 0xE9, false, 1216},
    {0x0000, W::kThreeBytes, 0xD7, false, 184},
}};

// |offset| plus 4 must not exceed the size of the record. The highest offset in kUsageCounters is
// 1216, so its counter ends at byte 1220 of 1232.
void SetUsageCounter(DriveRecord& record, size_t offset, int32_t value) {
  std::memcpy(reinterpret_cast<uint8_t*>(&record) + offset, &value, sizeof(value));
}

int32_t UsageCounter(const DriveRecord& record, size_t offset) {
  int32_t value = 0;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&record) + offset, sizeof(value));
  return value;
}

std::string LogStartLine(const std::string& program, const std::string& version,
                         const std::tm& when) {
  const int month = when.tm_mon >= 0 && when.tm_mon < kMonthCount ? when.tm_mon : 0;
  char line[200];
  std::snprintf(line, sizeof(line), kVersionFormat, program.c_str(), version.c_str(), when.tm_mday,
                kMonthNames[month], when.tm_year + kFirstYear, when.tm_hour, when.tm_min,
                when.tm_sec);
  return line;
}

// Both references are kept, so the services and the page must outlive this object.
DriveCapture::DriveCapture(DiscoveryServices& services, SelectionPageState& page)
    : services_(services), page_(page) {}

CaptureResult DriveCapture::CaptureDrive() {
  const std::optional<EntryInfo> entry = page_.Tree.GetSelectedEntry();
  if (!entry.has_value()) return CaptureResult::kNothingSelected;
  if (entry->Flags != static_cast<uint8_t>(EntryFlags::kSupportedDrive)) {
    return CaptureResult::kNotSupported;
  }
  SelectionDisplay& display = services_.Display;
  TapeCommands& commands = services_.Commands;
  DriveRecord& drive = services_.CurrentDrive;
  const DriveAddress address = entry->Address;
  display.ShowWaitCursor();
  services_.Pump.PumpMessages();
  // Refusals of earlier work are not this capture's.
  (void)services_.Transport.TakeRefusal();

  if (IdentifyDevice(commands, address) == kIdentityStored) {
    display.RemoveWaitCursor();
    services_.Prompts.ShowMessage(services_.Strings.String(res::IDS_DRIVE_UNREACHABLE),
                                  services_.Strings.String(res::IDS_PROGRAM_TITLE), MB_OK);
    return CaptureResult::kUnreachable;
  }
  // A drive another process holds for a run of its own is read beside it,
  // unless the system keeps it from this process too (Linux beside another
  // program's exclusive hold of its sg node, where only INQUIRY answers).
  std::string text;
  if (std::string holder;
      services_.Transport.HoldDevice(address.Port, address.Target, address.Lun, qorscsi::kHoldAsk,
                                     &holder) == qorscsi::SS_DEVICE_HELD &&
      !commands.ReadProductCode(address, text)) {
    heldBy_ = HolderOfRefusal(services_.Transport, address.Port, address.Target, address.Lun,
                              commands.LastOutcome());
    if (!heldBy_.empty()) {
      display.RemoveWaitCursor();
      services_.Prompts.ShowMessage(
          DriveHeldText(address.Port, address.Target, address.Lun, heldBy_),
          services_.Strings.String(res::IDS_PROGRAM_TITLE), MB_OK);
      return CaptureResult::kHeld;
    }
  }
  // The address first: the self test goes to the drive chosen, not to the
  // address a profile record or an earlier capture left.
  drive.DrivePort = address.Port;
  drive.DriveTarget = address.Target;
  drive.DriveLun = address.Lun;
  (void)commands.RunSelfTest();
  drive.DriveValid = 1;
  SetFieldText(drive.DriveVendor, commands.InquiryVendor.data());
  SetFieldText(drive.DriveProduct, commands.InquiryProduct.data());

  (void)commands.ReadProductCode(address, text);
  SetFieldText(drive.ProductCode, text);

  const std::string notAvailable = services_.Strings.String(res::IDS_NOT_AVAILABLE);
  std::string serial;
  if (drive.HasSerialNumber != 0 && commands.ReadSerialNumber(address, serial)) {
    SetFieldText(drive.SerialNumber, serial);
  } else {
    SetFieldText(drive.SerialNumber, notAvailable);
  }

  uint8_t diagnostic = 0;
  drive.DiagnosticByte = commands.ReadDiagnosticByte(address, diagnostic) ? diagnostic : 0;

  SetFieldText(drive.DriveRevision, commands.InquiryRevision.data());
  if (commands.ReadServoRevision(address, text)) {
    SetFieldText(drive.ServoRevision, text);
  } else {
    // "No Servo" fills the field; a NUL after it would land in SerialNumber.
    static_assert(sizeof(kNoServo) - 1 == sizeof(drive.ServoRevision));
    std::memcpy(drive.ServoRevision, kNoServo, sizeof(drive.ServoRevision));
  }

  if (drive.DdsGenerationCode >= kLowestGenerationCode &&
      drive.DdsGenerationCode <= kHighestGenerationCode) {
    drive.GenerationIndex = drive.DdsGenerationCode + 1;
  }

  if (drive.CountersByDiagnostic != 0 && drive.CountersByBuffer == 0) {
    ReadCountersByDiagnostic(address);
  } else if (drive.CountersByBuffer != 0) {
    ReadCountersByBuffer();
  } else {
    for (const UsageCounterSource& source : kUsageCounters) {
      SetUsageCounter(drive, source.RecordOffset, kUnknownCounter);
    }
  }

  (void)commands.RunSelfTest();
  StartTestLog();
  WriteConfiguration();
  services_.DriveSelected = 1;
  display.RemoveWaitCursor();
  // The self test and the counters need commands Linux refuses a user
  // without CAP_SYS_RAWIO: say once per run what would let them through.
  if (!rawAccessAdvised_) {
    RawAccessAdvice advice(services_.Prompts, services_.Strings, services_.RawAccess);
    rawAccessAdvised_ = advice.ReportRefusal(services_.Transport);
  }
  display.PostCommand(kShowIdentityCommand);
  return CaptureResult::kCaptured;
}

void DriveCapture::ReadCountersByDiagnostic(const DriveAddress& address) {
  DriveRecord& drive = services_.CurrentDrive;
  std::array<int32_t, kUsageCounterCount> raw{};
  raw.fill(kUnknownCounter);
  for (size_t i = 0; i < kDiagnosticCounterCount; ++i) {
    const UsageCounterSource& source = kUsageCounters[i];
    (void)services_.Commands.ReadDriveCounter(address, source.Width, source.MemoryAddress, raw[i]);
  }
  // A counter that could not be read stays unknown; counter 15 has no
  // address in memory and is unknown from this source.
  std::array<int32_t, kUsageCounterCount> stored{};
  for (size_t i = 0; i < kUsageCounterCount; ++i) {
    stored[i] = raw[i] == kUnknownCounter ? kUnknownCounter : Stored(kUsageCounters[i], raw[i]);
  }
  const bool untrusted =
      raw[kFirstCounter] == kCounterNotKept || stored[kThirdCounter] > stored[kFirstCounter];
  for (size_t i = 0; i < kUsageCounterCount; ++i) {
    SetUsageCounter(drive, kUsageCounters[i].RecordOffset, untrusted ? kUnknownCounter : stored[i]);
  }
}

void DriveCapture::ReadCountersByBuffer() {
  DriveRecord& drive = services_.CurrentDrive;
  std::vector<uint8_t>& buffer = services_.Transport.TransferBuffer;
  std::fill_n(buffer.begin(), std::min(kBuffer3ClearedBytes, buffer.size()), uint8_t{0});
  // A buffer that could not be read holds no counters, not zeros.
  bool untrusted = !services_.Commands.ReadBuffer3().Succeeded();
  std::array<int32_t, kUsageCounterCount> stored{};
  int32_t firstRaw = 0;
  for (size_t i = 0; i < kUsageCounterCount && !untrusted; ++i) {
    const UsageCounterSource& source = kUsageCounters[i];
    const int32_t raw = static_cast<int32_t>(
        GetBigEndian(std::span<const uint8_t>(buffer), source.BufferOffset, kBufferCounterWidth));
    if (i == kFirstCounter) firstRaw = raw;
    stored[i] = Stored(source, raw);
  }
  untrusted =
      untrusted || firstRaw == kCounterNotKept || stored[kThirdCounter] > stored[kFirstCounter];
  for (size_t i = 0; i < kUsageCounterCount; ++i) {
    SetUsageCounter(drive, kUsageCounters[i].RecordOffset, untrusted ? kUnknownCounter : stored[i]);
  }
}

void DriveCapture::StartTestLog() {
  const DriveRecord& drive = services_.CurrentDrive;
  TestLog& log = services_.Log;
  UserPrompts& prompts = services_.Prompts;
  const StringSource& strings = services_.Strings;
  if (!services_.PassedOverFolder.empty()) {
    prompts.ShowMessage(FillTextFields(strings.String(res::IDS_OUTPUT_FOLDER_SHARED),
                                       {services_.PassedOverFolder, services_.OutputFolder}),
                        strings.String(res::IDS_PROGRAM_TITLE), MB_OK | MB_ICONINFORMATION);
    services_.PassedOverFolder.clear();
  }
  // The same drive chosen again (by its serial number) keeps its log, which
  // marks the new choice: a support log saved later holds the day's tests.
  // Another drive, or one without a serial number, starts a new log. A
  // capture that may go on with the log of an earlier run (a support log
  // saved by a command line run of its own) finds that run's drive in
  // config.bin.
  const std::string serial(FieldText(drive.SerialNumber));
  const bool known = !serial.empty() && serial != strings.String(res::IDS_NOT_AVAILABLE);
  const bool open = known && serial == loggedSerial_ && !log.LogPath().empty();
  const bool continued = !open && known && services_.ContinueLogOfSameDrive &&
                         SameDriveAsConfiguration() && log.ContinueLog(services_.OutputFolder);
  if (!open && !continued) (void)log.StartLog(services_.OutputFolder);
  loggedSerial_ = known ? serial : std::string();
  log.AppendLogLine(
      LogStartLine(services_.ProgramName, services_.ProgramVersion(), services_.LocalTime()));
  const std::string vendor(FieldText(drive.DriveVendor));
  const std::string product(FieldText(drive.DriveProduct));
  const std::string revision(FieldText(drive.DriveRevision));
  const std::string code(FieldText(drive.ProductCode));
  char line[128];
  std::snprintf(line, sizeof(line), kInquiryFormat, vendor.c_str(), product.c_str(),
                revision.c_str(), code.c_str());
  log.AppendLogLine(line);
  log.AppendLogLine("");
}

bool DriveCapture::SameDriveAsConfiguration() const {
  if (services_.OutputFolder.empty()) return false;
  const platform::FileCheck file =
      platform::OpenTrustedFile(services_.OutputFolder + kConfigFileName);
  if (!file.Ok()) return false;
  DriveRecord last{};
  auto* bytes = reinterpret_cast<uint8_t*>(&last);
  size_t read = 0;
  while (read < sizeof(last)) {
    const ssize_t got = ::read(file.Fd, bytes + read, sizeof(last) - read);
    if (got <= 0) break;
    read += static_cast<size_t>(got);
  }
  (void)platform::CloseFile(file.Fd);
  const DriveRecord& now = services_.CurrentDrive;
  const auto same = [](const auto& a, const auto& b) { return std::memcmp(a, b, sizeof(a)) == 0; };
  return read == sizeof(last) && last.DriveValid != 0 && last.DrivePort == now.DrivePort &&
         last.DriveTarget == now.DriveTarget && last.DriveLun == now.DriveLun &&
         same(last.DriveVendor, now.DriveVendor) && same(last.DriveProduct, now.DriveProduct) &&
         same(last.SerialNumber, now.SerialNumber);
}

void DriveCapture::WriteConfiguration() const {
  if (services_.OutputFolder.empty()) return;
  const std::string path = services_.OutputFolder + kConfigFileName;
  const platform::FileCheck file = platform::OpenOwnFile(path, platform::OpenMode::kReplace);
  std::string reason = file.Reason();
  if (file.Ok()) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&services_.CurrentDrive);
    int error = platform::WriteWhole(file.Fd, std::span(bytes, sizeof(DriveRecord)));
    const int closed = platform::CloseFile(file.Fd);
    if (error == 0) error = closed;
    if (error != 0) reason = std::strerror(error);
  }
  if (!reason.empty()) services_.Log.ReportFileFailure({res::IDS_CONFIG_NOT_WRITTEN, path, reason});
}

}  // namespace veltr
