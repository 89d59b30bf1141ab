#include "app/cli/cli_session.h"

#include <span>

#include "app/drives/identity_view.h"
#include "app/host/host_texts.h"
#include "resources/resource_ids.h"

namespace veltr {

CliSession::CliSession(const CliServices& services)
    : Commands(services.Transport, CurrentDrive, services.Clock, Run),
      Page{DriveTree(), DriveProfiles(services.ProfilePath), std::string()},
      services_(services),
      discovery_{services.Transport, Commands,         CurrentDrive, DriveSelected, Selection, Log,
                 services.Prompts,   services.Strings, quiet_,       quiet_},
      scan_(discovery_, Page) {
  const std::string version = services.ProgramVersion;
  discovery_.ProgramName = "veltr-cli";
  discovery_.ProgramVersion = [version] { return version; };
  discovery_.RawAccess = services.RawAccess;
  discovery_.OutputFolder = services.OutputFolder;
  // A file of the run that cannot be written whole is said as it happens.
  Log.OnFileFailure = TellFileFailures(services.Prompts, services.Strings);
  discovery_.PassedOverFolder = services.PassedOverFolder;
  discovery_.ContinueLogOfSameDrive = services.ContinueLogOfSameDrive;
  Page.ProfileFile = {services.ProfilePath, services.ProfilePassedOver,
                      services.ProfilePassedOverReason};
}

// Command keeps the address of the returned summary, so the session has to outlive its use.
const ScanSummary& CliSession::Scan() {
  profilesRead_ = Page.Profiles.LoadProfiles().Opened;
  scan_.ScanBuses();
  return scan_.LastScan();
}

std::vector<DriveAddress> CliSession::SupportedDrives() const {
  std::vector<DriveAddress> drives;
  for (const FoundDevice& device : scan_.LastScan().FoundDevices) {
    if (device.Supported) drives.push_back(device.Address);
  }
  return drives;
}

DriveChoice CliSession::ChooseDrive(const std::optional<DriveAddress>& address) {
  DriveAddress chosen{};
  if (address.has_value()) {
    chosen = *address;
  } else {
    const std::vector<DriveAddress> drives = SupportedDrives();
    if (drives.empty()) return DriveChoice::kNoneFound;
    if (drives.size() > 1) return DriveChoice::kSeveral;
    chosen = drives.front();
  }
  const std::vector<TreeEntry>& entries = Page.Tree.Entries();
  std::optional<size_t> entry;
  for (size_t i = 0; i < entries.size(); ++i) {
    const EntryInfo info = DecodeEntryData(entries[i].Data);
    if (info.Flags == static_cast<uint8_t>(EntryFlags::kAdapter)) continue;
    if (info.Address == chosen) {
      entry = i;
    }
  }
  if (!entry.has_value()) return DriveChoice::kNotFound;
  Page.Tree.SelectEntry(entry);
  if (!DecodeEntryData(entries[*entry].Data).IsDrive()) return DriveChoice::kNotSupported;
  // As a click on the entry does: its identity and profile into CurrentDrive.
  ShowSelectedEntry(discovery_, Page);
  DriveCapture capture(discovery_, Page);
  switch (capture.CaptureDrive()) {
    case CaptureResult::kCaptured:
      WriteIdentityReport();
      return DriveChoice::kChosen;
    case CaptureResult::kUnreachable:
      return DriveChoice::kUnreachable;
    case CaptureResult::kHeld:
      return DriveChoice::kHeld;
    case CaptureResult::kNothingSelected:
    case CaptureResult::kNotSupported:
      return DriveChoice::kNotSupported;
  }
  return DriveChoice::kNotSupported;
}

void CliSession::WriteIdentityReport() {
  for (const std::string& line : IdentityLogLines(ReadIdentityTexts(CurrentDrive)))
    Log.AppendLogLine(line);
  const std::vector<HostLine> host =
      HostReportLines(services_.Host, services_.Strings.String(res::IDS_NOT_AVAILABLE));
  for (const HostLine& line : host)
    Log.AppendLogLine(line.Text);
  WriteHostDescription(std::span<char, kHostDescriptionSize>(CurrentDrive.HostDescription), host);
  (void)Selection.TakeIdentityReload();
}

}  // namespace veltr
