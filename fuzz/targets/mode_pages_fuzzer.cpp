// Mode data, from any bytes a drive returns for MODE SENSE: the compression
// setting, which selects the page it read back (never more than the mode
// data says it holds, and never more than its own buffer), MODE SENSE of page 0, and the density
// code that gives the tape's generation for the error rate.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/scsi/tape_decoders.h"
#include "fuzz/support/answer_stack.h"
#include "sim/cdb.h"

using namespace veltr_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static AnswerStack stack;
  stack.Begin(XrStandardInquiry());
  const std::span<const uint8_t> modeData(data, size);
  veltr::TapeCommands& commands = stack.program.commands;

  for (const bool enable : {true, false}) {
    stack.script.StartFixed(modeData);
    commands.SetDataCompression(enable);
    for (const SeenCommand& seen : stack.script.seen) {
      if (seen.Opcode != sim::op::kModeSelect6) continue;
      // The page selected lies inside the mode data the drive said it
      // returned (its first byte) and inside the program's buffer.
      const size_t declared = size_t{size > 0 ? data[0] : uint8_t{0}} + 1;
      if (seen.Length > commands.ModePageBuffer.size() || seen.Length > declared) {
        __builtin_trap();
      }
    }
  }

  stack.script.StartFixed(modeData);
  commands.ModeSensePage0();
  (void)commands.ModeSense(veltr::ModePageControl::kCurrent, 0);
  const std::array<uint8_t, 100> counters{0x35, 0, 0, 0x60};
  const auto reading = veltr::DecodeErrorRate(
      counters, std::span<const uint8_t>(stack.program.transport.TransferBuffer).first(255));
  if (reading.has_value() && (reading->MediumGeneration < 1 || reading->MediumGeneration > 4)) {
    __builtin_trap();
  }
  return 0;
}
