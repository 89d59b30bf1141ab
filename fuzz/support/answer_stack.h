// The fuzz targets' machine (program_side.h) with devices that answer from
// the input (answer_device.h), and the program over it. Made once per target.
#pragma once

#include <array>
#include <cstdint>

#include "fuzz/support/answer_device.h"
#include "fuzz/support/program_side.h"
#include "tests/support/request_path.h"

namespace veltr_fuzz {

class AnswerStack {
 public:
  AnswerStack() : path(FuzzMachine(), script.Factory()), program(path) {}

  // Starts a new input: the devices report |inquiry| at a bus scan and the
  // program is as at start-up. The caller then starts the script's answers.
  void Begin(const std::array<uint8_t, 36>& inquiry) {
    script.Start(nullptr);
    script.inquiry = inquiry;
    program.Reset();
  }

  AnswerScript script;
  RequestPath path;
  ProgramSide program;
};

}  // namespace veltr_fuzz
