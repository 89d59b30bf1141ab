// veltr-cli run in process on the emulator: the command line's platform over
// an EmulatedStack (a scenario's machine, a virtual clock), the program's own
// texts from RESDLL.rcc, and a console whose streams are files the test reads
// back and whose input is a pipe the test fills. Each test works in a folder
// of its own, where the run writes its test log and config.bin.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "app/cli/command_line.h"
#include "app/cli/rcc_strings.h"
#include "app/cli/terminal_words.h"
#include "platform/fake_host_facts.h"
#include "resources/resource_ids.h"
#include "sim/device_factory.h"
#include "sim/xr_dds_drive.h"
#include "tests/support/emulated_stack.h"

namespace veltr_test {

namespace res = veltr::res;

// The test platform: the stack's transport and clock, a made-up computer,
// every command allowed.
class EmulatedPlatform final : public veltr::CliPlatform {
 public:
  explicit EmulatedPlatform(EmulatedStack& stack) : stack_(stack) {
    loaded_ = strings_.Load(VELTR_RESOURCE_FILE);
  }

  const veltr::StringSource* Strings() override { return loaded_ ? &strings_ : nullptr; }
  veltr::ScsiTransport* BindTransport(const veltr::CliOptions&, veltr::UserPrompts&) override {
    return &stack_.transport;
  }
  platform::Clock& Clock() override { return stack_.clock; }
  platform::HostFacts& Host() override { return host_; }
  // As the program chooses: a trusted veltr.dat in the current folder, else
  // the built one.
  veltr::ProfileFileChoice ProfileFile() override {
    const std::string built = VELTR_PROFILE_FILE;
    return veltr::ChooseProfileFile(built.substr(0, built.rfind('/') + 1));
  }
  veltr::RawAccessFacts RawAccess() override {
    return {[] { return true; }, [] { return false; }, [] { return std::string("veltr-cli"); }};
  }
  std::string Version() override { return "9.8"; }
  std::span<const veltr::CliTest> Tests() override {
    if (tests.empty()) return veltr::CliTests();
    return tests;
  }

  // Tests of the test's own; none: the program's.
  std::vector<veltr::CliTest> tests;

 private:
  EmulatedStack& stack_;
  veltr::RccStrings strings_;
  bool loaded_ = false;
  platform::FakeHostFacts host_;
};

// The program's text |id| as veltr-cli shows it: RESDLL.rcc's, in the
// terminal's words.
inline std::string Text(int id) {
  static const veltr::RccStrings strings = [] {
    veltr::RccStrings loaded;
    EXPECT_TRUE(loaded.Load(VELTR_RESOURCE_FILE));
    return loaded;
  }();
  return veltr::TerminalWords(strings.String(id));
}

// What a run left on the console.
struct RunOutput {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::current_path();
    folder_ = std::filesystem::temp_directory_path() /
              ("veltr-cli-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(folder_);
  }

  // Builds the machine of |scenario| (the scenario format); |wrap| may put a
  // port driver around the emulator's.
  void Machine(const std::string& scenario, const DriverWrapper& wrap = {}) {
    platform_.reset();
    xrDrives_.clear();
    stack_ = std::make_unique<EmulatedStack>(
        scenario,
        [this](const sim::DeviceConfig& config, platform::Clock& clock) {
          std::unique_ptr<sim::ScsiDevice> device = sim::MakeDevice(config, clock);
          if (config.Kind == sim::DeviceKind::kXrDds)
            xrDrives_[config.Address.Target] = static_cast<sim::XrDdsDrive*>(device.get());
          return device;
        },
        wrap);
    platform_ = std::make_unique<EmulatedPlatform>(*stack_);
  }

  // Runs veltr-cli with |arguments|; |input| is what the user types,
  // |terminal| whether the console counts as a terminal, and |plain| whether
  // it takes no escape sequences (TERM=dumb, NO_COLOR).
  RunOutput Run(const std::vector<std::string>& arguments, const std::string& input = "",
                bool terminal = false, bool plain = false) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int pipeEnds[2] = {-1, -1};
    EXPECT_EQ(::pipe(pipeEnds), 0);
    EXPECT_EQ(::write(pipeEnds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(pipeEnds[1]);
    veltr::Console console{out, err, pipeEnds[0], terminal, terminal, terminal, plain};
    RunOutput output;
    output.ExitCode = veltr::RunCommandLine(arguments, console, *platform_);
    output.Out = ReadBack(out);
    output.Err = ReadBack(err);
    ::close(pipeEnds[0]);
    return output;
  }

  // Runs with --json added and parses the report on the output.
  nlohmann::json RunJson(std::vector<std::string> arguments, int expectedExit) {
    arguments.insert(arguments.begin(), "--json");
    const RunOutput output = Run(arguments);
    EXPECT_EQ(output.ExitCode, expectedExit) << output.Err;
    nlohmann::json report = nlohmann::json::parse(output.Out, nullptr, false);
    EXPECT_FALSE(report.is_discarded()) << output.Out;
    return report;
  }

  // The emulated XR drive at target |target| of the machine.
  const sim::XrDdsDrive& XrDrive(uint8_t target) const { return *xrDrives_.at(target); }

  std::unique_ptr<EmulatedStack> stack_;
  std::unique_ptr<EmulatedPlatform> platform_;

 private:
  static std::string ReadBack(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof(chunk), file)) > 0;)
      text.append(chunk, got);
    std::fclose(file);
    return text;
  }

  std::map<uint8_t, sim::XrDdsDrive*> xrDrives_;
  std::filesystem::path home_;
  std::filesystem::path folder_;
};

}  // namespace veltr_test
