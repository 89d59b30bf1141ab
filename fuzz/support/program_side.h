// The program's side of an in-process request path, for the fuzz targets and
// their seed generator: the command set on a drive record, and the drive
// discovery procedures with a selection page that shows nothing. Reset for
// every input, so that an input always meets the same state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "app/common/drive_record.h"
#include "app/common/message_pump.h"
#include "app/common/run_state.h"
#include "app/common/string_source.h"
#include "app/drives/drive_selection.h"
#include "app/scsi/tape_commands.h"
#include "sim/scenario.h"
#include "tests/support/request_path.h"

namespace veltr_fuzz {

using veltr_test::RequestPath;
using veltr_test::ScriptedPrompts;

// The machine of the fuzz targets: port 0 (aic7xxx) with an XR drive at
// target 5, which the program reaches, and one at target 6 that a class
// driver holds and the library cannot reach (its identity comes from the
// stored INQUIRY data).
inline constexpr veltr::DriveAddress kAnsweringDrive{0, 5, 0};
inline constexpr veltr::DriveAddress kHeldDrive{0, 6, 0};
[[nodiscard]] sim::Scenario FuzzMachine();

// A selection page that shows nothing.
using QuietDisplay = veltr::QuietSelectionDisplay;

class QuietPump final : public veltr::MessagePump {
 public:
  void PumpMessages() override {}
};

// Every string is its id, but the device entry format, which the scan
// checks.
class IdStrings final : public veltr::StringSource {
 public:
  std::string String(int id) const override;
};

class ProgramSide {
 public:
  // The program over |path|, which must outlive it.
  explicit ProgramSide(RequestPath& path);
  ProgramSide(const ProgramSide&) = delete;
  ProgramSide& operator=(const ProgramSide&) = delete;

  // Puts the program's state back as at start-up, with the drive record of
  // a captured XR drive at kAnsweringDrive, after the library read the
  // port's devices again.
  void Reset();

  veltr::ScsiTransport& transport;
  veltr::DriveRecord drive{};
  veltr::RunState runState;
  veltr::TapeCommands commands;

  // The drive discovery procedures' world.
  int32_t driveSelected = 0;
  veltr::SelectionFlags selection;
  veltr::TestLog log;
  QuietDisplay display;
  IdStrings strings;
  QuietPump pump;
  ScriptedPrompts& prompts;
  veltr::DiscoveryServices services;
  veltr::SelectionPageState page;
};

// The standard INQUIRY data of an XR DDS-4 drive, as the emulator gives it.
[[nodiscard]] std::array<uint8_t, 36> XrStandardInquiry();

// Runs |procedure| in ScratchFolder(): the capture writes the test log and
// config.bin into the current folder.
void InScratchFolder(const std::function<void()>& procedure);

}  // namespace veltr_fuzz
