#include "fuzz/support/program_side.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/drives/bus_scan.h"
#include "fuzz/support/scratch_folder.h"
#include "resources/resource_ids.h"

namespace veltr_fuzz {
namespace {

// The emulated drives have a data tape loaded and the cartridges of the
// built-in scenario at hand, for the seed generator to record.
constexpr char kMachine[] = R"(
[port 0]
driver = aic7xxx
name = host0
[device 0:0:5:0]
kind = xr-dds
loaded = work
queue = cleaner, blank
cycle = yes
[device 0:0:6:0]
kind = xr-dds
claimed = yes
[cartridge work]
content = 64 x 32768, filemark, 8 x 512
[cartridge cleaner]
type = cleaning
[cartridge blank]
type = blank
)";

// The drive record of a captured XR drive at kAnsweringDrive, with a
// profile that reads the serial number and the counters from memory.
veltr::DriveRecord CapturedDrive() {
  veltr::DriveRecord drive{};
  drive.DrivePort = kAnsweringDrive.Port;
  drive.DriveTarget = kAnsweringDrive.Target;
  drive.DriveLun = kAnsweringDrive.Lun;
  drive.DriveValid = 1;
  drive.CommandTimeout = 60;
  drive.ExerciseBufferKiB = 64;
  drive.DdsGenerationCode = 4;
  drive.HasSerialNumber = 1;
  drive.CountersByDiagnostic = 1;
  veltr::SetFieldText(drive.ProfileVendor, "XR");
  return drive;
}

}  // namespace

sim::Scenario FuzzMachine() {
  sim::Scenario scenario;
  std::string error;
  if (!sim::ParseScenario(kMachine, "fuzz.ini", &scenario, &error)) std::abort();
  return scenario;
}

std::string IdStrings::String(int id) const {
  if (id == veltr::res::IDS_FMT_DEVICE_ENTRY) return veltr::kDefaultDeviceEntryFormat;
  return std::to_string(id);
}

std::array<uint8_t, 36> XrStandardInquiry() {
  std::array<uint8_t, 36> data{};
  data[0] = 0x01;  // sequential access
  data[1] = 0x80;  // removable
  data[2] = 0x02;
  data[3] = 0x02;
  data[4] = 31;
  const char names[] = "XR      DDS4-DRIVE      1.10";
  std::memcpy(data.data() + 8, names, sizeof(names) - 1);
  return data;
}

void InScratchFolder(const std::function<void()>& procedure) {
  const int back = open(".", O_RDONLY | O_DIRECTORY);
  if (back < 0 || chdir(ScratchFolder().c_str()) != 0) std::abort();
  procedure();
  if (fchdir(back) != 0) std::abort();
  close(back);
}

ProgramSide::ProgramSide(RequestPath& path)
    : transport(path.transport),
      commands(transport, drive, path.clock, runState),
      prompts(path.prompts),
      services{transport, commands, drive,   driveSelected, selection,
               log,       prompts,  strings, display,       pump} {}

void ProgramSide::Reset() {
  // The library reads the devices' INQUIRY data again: nothing of the last
  // input stays in its tables.
  (void)transport.RescanScsiPort(kAnsweringDrive.Port);
  transport.ForgetCommands();
  std::fill(transport.TransferBuffer.begin(), transport.TransferBuffer.end(), uint8_t{0});
  drive = CapturedDrive();
  runState = {};
  commands.ModePageBuffer.fill(0);
  commands.InquiryVendor.fill('\0');
  commands.InquiryProduct.fill('\0');
  commands.InquiryRevision.fill('\0');
  driveSelected = 0;
  selection = {};
  prompts.shown.clear();
  page.Tree.ClearTree();
  page.Profiles = veltr::DriveProfiles(std::vector<veltr::DriveRecord>{CapturedDrive()});
  page.MessageText.clear();
}

}  // namespace veltr_fuzz
