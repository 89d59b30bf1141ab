// The parts of the scenario reader (scenario.h): the parser, which reads the
// file line by line, and what the kinds of section share; each kind of
// section -- [port], [device], [cartridge], [fault] -- is read by the rules of
// a file of its own (scenario_port.cpp, scenario_device.cpp,
// scenario_cartridge.cpp, scenario_fault.cpp). Only the reader includes this.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/scenario.h"
#include "sim/text_values.h"

namespace sim::scenario_reading {

inline constexpr uint64_t kMaxByteValue = 0xFF;
inline constexpr uint64_t kMillisecondsPerSecond = 1000;

// |text| as a message repeats it: cut to a readable length.
[[nodiscard]] std::string Echo(std::string_view text);
// "0x" and |c| in two hexadecimal digits.
[[nodiscard]] std::string HexByte(unsigned char c);
// "expected a number from |low| to |high|".
[[nodiscard]] std::string RangeText(uint64_t low, uint64_t high);

template <typename E>
struct Choice {
  std::string_view Word;
  E Value;
};

// Reads one of the words of |choices| (in any case).
template <typename E, size_t N>
bool ParseChoice(std::string_view value, const std::array<Choice<E>, N>& choices, E* out,
                 std::string* why) {
  for (const Choice<E>& choice : choices) {
    if (EqualsIgnoringCase(value, choice.Word)) {
      *out = choice.Value;
      return true;
    }
  }
  std::string expected = "expected ";
  for (size_t i = 0; i < N; ++i) {
    if (i > 0) expected += i + 1 == N ? " or " : ", ";
    expected += choices[i].Word;
  }
  *why = expected;
  return false;
}

inline constexpr std::array<Choice<bool>, 8> kBooleans{{{"yes", true},
                                                        {"no", false},
                                                        {"true", true},
                                                        {"false", false},
                                                        {"on", true},
                                                        {"off", false},
                                                        {"1", true},
                                                        {"0", false}}};

// Checks a text value: printable ASCII of at most |maxLength| characters.
[[nodiscard]] bool CheckText(std::string_view value, size_t maxLength, std::string* why);
// Whether |c| may stand in a class device's name.
[[nodiscard]] bool IsClassNameCharacter(char c);
// Reads "port:bus:target:lun". Returns false with |why| set: "malformed" for
// text of another form, or "<field> <value> is out of range (0..<max>)".
[[nodiscard]] bool ParseDeviceAddress(std::string_view text, DeviceAddress* address,
                                      std::string* why);
// Reads a logical object number: a block's place on the tape, blocks and
// filemarks counted from 0.
[[nodiscard]] bool ParseObjectNumber(std::string_view value, std::optional<uint64_t>* object,
                                     std::string* why);
// Checks the name of a cartridge or a fault.
[[nodiscard]] bool CheckItemName(std::string_view name, std::string* why);

class Parser;

// One key of a section and what stores its value in the section being read.
struct KeyRule {
  std::string_view Key;
  // Stores |value|; returns false with |why| when the value is not valid.
  bool (*Set)(Parser& parser, std::string_view value, std::string* why);
};

// One kind of section: "[name argument]" and its keys.
struct SectionRule {
  std::string_view Name;
  // Starts a section from its argument; returns false with the whole message in
  // |why| when the header is not valid.
  bool (*Open)(Parser& parser, std::string_view argument, std::string* why);
  std::span<const KeyRule> Keys;
  // Checks the section once all its keys are read; returns false after
  // Parser::Fail.
  bool (*Close)(Parser& parser);
};

class Parser {
 public:
  Parser(std::string_view text, const std::string& fileName) : text_(text), fileName_(fileName) {
    scenario_.FileName = fileName;
  }

  // Reads the whole text; returns false after the first error.
  bool Run();

  // Records the first error at |line| and returns false.
  bool Fail(int line, const std::string& message) {
    if (error_.empty()) error_ = fileName_ + ":" + std::to_string(line) + ": " + message;
    return false;
  }

  [[nodiscard]] const std::string& Error() const { return error_; }
  [[nodiscard]] Scenario& Result() { return scenario_; }

  // The line being read.
  [[nodiscard]] int Line() const { return line_; }
  // The line of the current section's header.
  [[nodiscard]] int SectionLine() const { return sectionLine_; }
  // The line where |key| was set in the current section; 0 when it was not.
  [[nodiscard]] int KeyLine(std::string_view key) const {
    const auto found = keyLines_.find(std::string(key));
    return found == keyLines_.end() ? 0 : found->second;
  }
  // The current section as messages name it, such as "[device 0:0:5:0]".
  [[nodiscard]] const std::string& Label() const { return label_; }
  void SetLabel(std::string label) { label_ = std::move(label); }

  // Where each device address was declared, and the device using each class name.
  std::map<DeviceAddress, int> deviceLines;
  std::map<std::string, size_t> classOwners;
  // Cartridges and faults by name: their index in the scenario's lists.
  std::map<std::string, size_t> cartridgeIndex;
  std::map<std::string, size_t> faultIndex;
  // A cartridge a drive names in 'loaded' or 'queue', found once the whole
  // text is read.
  struct CartridgeUse {
    size_t Device;  // index in the scenario's devices
    std::string Name;
    std::string Key;
    int Line;
    bool Again = false;  // "again NAME" in a queue: the drive's cartridge once more
  };
  std::vector<CartridgeUse> cartridgeUses;
  std::vector<int> faultDeviceLines;  // the line of each fault's 'device'

 private:
  bool ReadLine(std::string_view line);
  bool OpenSection(std::string_view header);
  bool CloseSection();
  bool SetKey(std::string_view assignment);
  bool Finish();
  bool ResolveCartridges();
  bool ResolveFaults();

  std::string_view text_;
  std::string fileName_;
  Scenario scenario_;
  std::string error_;
  int line_ = 0;
  const SectionRule* section_ = nullptr;
  int sectionLine_ = 0;
  std::string label_;
  std::map<std::string, int> keyLines_;
};

inline PortConfig& CurrentPort(Parser& parser) {
  return parser.Result().Ports.back();
}
inline DeviceConfig& CurrentDevice(Parser& parser) {
  return parser.Result().Devices.back();
}

// The kinds of section, each defined with its keys in its own file.
extern const SectionRule kPortSection;
extern const SectionRule kDeviceSection;
extern const SectionRule kCartridgeSection;
extern const SectionRule kFaultSection;

}  // namespace sim::scenario_reading
