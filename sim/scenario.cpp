#include "sim/scenario.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <istream>
#include <limits>
#include <map>
#include <span>

#include "platform/own_file.h"
#include "sim/cdb.h"
#include "sim/text_values.h"
#include "sim/xr_dds_models.h"

namespace sim {
namespace {

constexpr size_t kMaxLineLength = 4096;
constexpr size_t kMaxFileSize = size_t{1} << 20;
constexpr size_t kMaxEchoLength = 40;  // characters of a bad value repeated in a message
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t";
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr uint64_t kMaxByteValue = 0xFF;
constexpr uint64_t kMillisecondsPerSecond = 1000;

// |text| as a message repeats it: cut to a readable length.
std::string Echo(std::string_view text) {
  if (text.size() <= kMaxEchoLength) return std::string(text);
  return std::string(text.substr(0, kMaxEchoLength)) + "...";
}

std::string HexByte(unsigned char c) {
  std::array<char, 8> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "0x%02X", static_cast<unsigned>(c));
  return buffer.data();
}

std::string RangeText(uint64_t low, uint64_t high) {
  return "expected a number from " + std::to_string(low) + " to " + std::to_string(high);
}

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

constexpr std::array<Choice<bool>, 8> kBooleans{{{"yes", true},
                                                 {"no", false},
                                                 {"true", true},
                                                 {"false", false},
                                                 {"on", true},
                                                 {"off", false},
                                                 {"1", true},
                                                 {"0", false}}};
constexpr std::array<Choice<RescanPolicy>, 2> kRescanPolicies{
    {{"accept", RescanPolicy::kAccept}, {"refuse", RescanPolicy::kRefuse}}};
constexpr std::array<Choice<ListingPolicy>, 2> kListingPolicies{
    {{"ok", ListingPolicy::kOk}, {"fail", ListingPolicy::kFail}}};
constexpr std::array<Choice<Presence>, 2> kPresences{
    {{"always", Presence::kAlways}, {"after-rescan", Presence::kAfterRescan}}};
constexpr std::array<DeviceKind, 7> kAllKinds{
    DeviceKind::kXrDds,   DeviceKind::kTape,    DeviceKind::kDisk,     DeviceKind::kCdrom,
    DeviceKind::kChanger, DeviceKind::kScanner, DeviceKind::kProcessor};

bool IsPrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= kFirstPrintable && byte < kDelete;
  });
}

// Checks a text value: printable ASCII of at most |maxLength| characters.
bool CheckText(std::string_view value, size_t maxLength, std::string* why) {
  if (value.size() > maxLength) {
    *why = "longer than " + std::to_string(maxLength) + " characters";
    return false;
  }
  if (!IsPrintableAscii(value)) {
    *why = "expected printable characters";
    return false;
  }
  return true;
}

bool IsClassNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' ||
         c == '_' || c == '-' || c == '.';
}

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

PortConfig& CurrentPort(Parser& parser) {
  return parser.Result().Ports.back();
}
DeviceConfig& CurrentDevice(Parser& parser) {
  return parser.Result().Devices.back();
}

// ---- [port N] ----

template <std::string PortConfig::*Member, size_t MaxLength>
bool SetPortText(Parser& parser, std::string_view value, std::string* why) {
  if (!CheckText(value, MaxLength, why)) return false;
  CurrentPort(parser).*Member = std::string(value);
  return true;
}

bool SetBuses(Parser& parser, std::string_view value, std::string* why) {
  uint64_t buses = 0;
  if (!ParseUnsigned(value, kMaxBuses, &buses) || buses < kMinBuses) {
    *why = RangeText(kMinBuses, kMaxBuses);
    return false;
  }
  CurrentPort(parser).Buses = static_cast<uint8_t>(buses);
  return true;
}

bool SetInitiator(Parser& parser, std::string_view value, std::string* why) {
  uint64_t id = 0;
  if (EqualsIgnoringCase(value, "unknown")) {
    id = kUnknownInitiator;
  } else if (!ParseUnsigned(value, kMaxByteValue, &id)) {
    *why = RangeText(0, kMaxByteValue) + " or unknown";
    return false;
  }
  CurrentPort(parser).Initiator = static_cast<uint8_t>(id);
  return true;
}

bool SetRescan(Parser& parser, std::string_view value, std::string* why) {
  return ParseChoice(value, kRescanPolicies, &CurrentPort(parser).Rescan, why);
}

bool SetListing(Parser& parser, std::string_view value, std::string* why) {
  return ParseChoice(value, kListingPolicies, &CurrentPort(parser).Listing, why);
}

constexpr std::array<KeyRule, 6> kPortKeys{{
    {"driver", &SetPortText<&PortConfig::Driver, kMaxPortNameLength>},
    {"name", &SetPortText<&PortConfig::Name, kMaxPortNameLength>},
    {"buses", &SetBuses},
    {"initiator", &SetInitiator},
    {"rescan", &SetRescan},
    {"listing", &SetListing},
}};

bool OpenPort(Parser& parser, std::string_view argument, std::string* why) {
  uint64_t number = 0;
  if (!ParseUnsigned(argument, kMaxPortNumber, &number)) {
    *why = "invalid port number '" + Echo(argument) + "' in [port " + Echo(argument) +
           "]: " + RangeText(0, kMaxPortNumber);
    return false;
  }
  const std::string label = "[port " + std::to_string(number) + "]";
  for (const PortConfig& port : parser.Result().Ports) {
    if (port.Number == number) {
      *why = "duplicate section " + label + " (first at line " + std::to_string(port.Line) + ")";
      return false;
    }
  }
  PortConfig port;
  port.Number = static_cast<uint8_t>(number);
  port.Line = parser.Line();
  parser.Result().Ports.push_back(std::move(port));
  parser.SetLabel(label);
  return true;
}

bool ClosePort(Parser&) {
  return true;
}

// Reads "port:bus:target:lun". Returns false with |why| set: "malformed" for
// text of another form, or "<field> <value> is out of range (0..<max>)".
bool ParseDeviceAddress(std::string_view text, DeviceAddress* address, std::string* why) {
  std::array<std::string_view, 4> parts{};
  const bool fourParts = std::count(text.begin(), text.end(), ':') == 3;
  std::string_view rest = text;
  for (size_t i = 0; fourParts && i < parts.size(); ++i) {
    const size_t colon = rest.find(':');
    parts[i] = rest.substr(0, colon);
    rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
  }
  struct Field {
    std::string_view Name;
    uint64_t Max;
  };
  constexpr std::array<Field, 4> kFields{{{"port", kMaxPortNumber},
                                          {"bus", kMaxBuses - 1},
                                          {"target", kMaxTargetId},
                                          {"lun", kMaxLun}}};
  std::array<uint64_t, 4> values{};
  bool wellFormed = fourParts;
  for (size_t i = 0; wellFormed && i < parts.size(); ++i) {
    wellFormed = ParseUnsigned(parts[i], std::numeric_limits<uint64_t>::max(), &values[i]);
  }
  if (!wellFormed) {
    *why = "malformed";
    return false;
  }
  for (size_t i = 0; i < kFields.size(); ++i) {
    if (values[i] > kFields[i].Max) {
      *why = std::string(kFields[i].Name) + " " + std::to_string(values[i]) +
             " is out of range (0.." + std::to_string(kFields[i].Max) + ")";
      return false;
    }
  }
  *address = DeviceAddress{static_cast<uint8_t>(values[0]), static_cast<uint8_t>(values[1]),
                           static_cast<uint8_t>(values[2]), static_cast<uint8_t>(values[3])};
  return true;
}

bool IsItemNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

// Checks the name of a cartridge or a fault.
bool CheckItemName(std::string_view name, std::string* why) {
  if (name.empty() || name.size() > kMaxItemNameLength ||
      !std::all_of(name.begin(), name.end(), IsItemNameCharacter)) {
    *why = "expected a name of letters, digits, '-', '_' and '.' (up to " +
           std::to_string(kMaxItemNameLength) + " characters)";
    return false;
  }
  return true;
}

// ---- [device P:B:T:L] ----

bool SetKind(Parser& parser, std::string_view value, std::string* why) {
  for (const DeviceKind kind : kAllKinds) {
    if (EqualsIgnoringCase(value, KindName(kind))) {
      CurrentDevice(parser).Kind = kind;
      return true;
    }
  }
  std::string expected = "expected ";
  for (size_t i = 0; i < kAllKinds.size(); ++i) {
    if (i > 0) expected += i + 1 == kAllKinds.size() ? " or " : ", ";
    expected += KindName(kAllKinds[i]);
  }
  *why = expected;
  return false;
}

template <std::string DeviceConfig::*Member, size_t MaxLength>
bool SetDeviceText(Parser& parser, std::string_view value, std::string* why) {
  if (!CheckText(value, MaxLength, why)) return false;
  CurrentDevice(parser).*Member = std::string(value);
  return true;
}

bool SetClaimed(Parser& parser, std::string_view value, std::string* why) {
  return ParseChoice(value, kBooleans, &CurrentDevice(parser).Claimed, why);
}

bool SetClassName(Parser& parser, std::string_view value, std::string* why) {
  if (value.empty() || value.size() > kMaxClassNameLength ||
      !std::all_of(value.begin(), value.end(), IsClassNameCharacter)) {
    *why = "expected a class device name such as Tape0, PhysicalDrive1 or D:";
    return false;
  }
  CurrentDevice(parser).ClassName = std::string(value);
  return true;
}

bool SetPresent(Parser& parser, std::string_view value, std::string* why) {
  return ParseChoice(value, kPresences, &CurrentDevice(parser).Present, why);
}

// The keys below describe an XR DDS drive (kind xr-dds only).

bool SetModel(Parser& parser, std::string_view value, std::string* why) {
  const XrModel* model = FindXrModel(value);
  if (model == nullptr) {
    *why = "expected " + XrModelChoices();
    return false;
  }
  CurrentDevice(parser).Xr.Model = std::string(model->Name);
  return true;
}

template <std::string XrDriveConfig::*Member, size_t MaxLength>
bool SetXrText(Parser& parser, std::string_view value, std::string* why) {
  if (value.empty()) {
    *why = "expected a text of 1 to " + std::to_string(MaxLength) + " characters";
    return false;
  }
  if (!CheckText(value, MaxLength, why)) return false;
  CurrentDevice(parser).Xr.*Member = std::string(value);
  return true;
}

// Usage counters held in 2 bytes in the drive's memory (counters 10, 11, 12
// and 14); the others have 3.
constexpr std::array<size_t, 4> kTwoByteCounters{10, 11, 12, 14};
constexpr uint64_t kMaxTwoByteCounter = 0xFFFF;
constexpr uint64_t kMaxThreeByteCounter = 0xFFFFFF;

bool SetCounters(Parser& parser, std::string_view value, std::string* why) {
  std::array<uint32_t, kUsageCounterCount> counters{};
  size_t count = 0;
  std::string_view rest = value;
  while (true) {
    const size_t comma = rest.find(',');
    const std::string_view item = TrimBlanks(rest.substr(0, comma));
    const size_t number = count + 1;
    const bool twoBytes = std::find(kTwoByteCounters.begin(), kTwoByteCounters.end(), number) !=
                          kTwoByteCounters.end();
    const uint64_t max = twoBytes ? kMaxTwoByteCounter : kMaxThreeByteCounter;
    uint64_t counter = 0;
    if (count < kUsageCounterCount && !ParseUnsigned(item, max, &counter)) {
      *why = "counter " + std::to_string(number) + " '" + Echo(item) + "': " + RangeText(0, max);
      return false;
    }
    if (count < kUsageCounterCount) counters[count] = static_cast<uint32_t>(counter);
    ++count;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (count != kUsageCounterCount) {
    *why = "expected " + std::to_string(kUsageCounterCount) +
           " numbers separated by commas, found " + std::to_string(count);
    return false;
  }
  CurrentDevice(parser).Xr.Counters = counters;
  return true;
}

bool SetDiagnosticByte(Parser& parser, std::string_view value, std::string* why) {
  uint64_t byte = 0;
  if (!ParseUnsigned(value, kMaxByteValue, &byte)) {
    *why = RangeText(0, kMaxByteValue);
    return false;
  }
  CurrentDevice(parser).Xr.DiagnosticByte = static_cast<uint8_t>(byte);
  return true;
}

constexpr std::array<Choice<HeadCondition>, 3> kHeadConditions{{{"clean", HeadCondition::kClean},
                                                                {"due", HeadCondition::kDue},
                                                                {"dirty", HeadCondition::kDirty}}};

bool SetHead(Parser& parser, std::string_view value, std::string* why) {
  return ParseChoice(value, kHeadConditions, &CurrentDevice(parser).Xr.Head, why);
}

bool SetLoaded(Parser& parser, std::string_view value, std::string* why) {
  if (!CheckItemName(value, why)) return false;
  parser.cartridgeUses.push_back(
      {parser.Result().Devices.size() - 1, std::string(value), "loaded", parser.Line()});
  return true;
}

bool SetQueue(Parser& parser, std::string_view value, std::string* why) {
  constexpr std::string_view kAgain = "again ";
  std::vector<std::pair<std::string, bool>> names;
  std::string_view rest = value;
  while (true) {
    const size_t comma = rest.find(',');
    std::string_view name = TrimBlanks(rest.substr(0, comma));
    const bool again =
        name.size() > kAgain.size() && EqualsIgnoringCase(name.substr(0, kAgain.size()), kAgain);
    if (again) name = TrimBlanks(name.substr(kAgain.size()));
    if (!CheckItemName(name, why)) {
      *why = "cartridge '" + Echo(name) + "': " + *why;
      return false;
    }
    names.emplace_back(name, again);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  for (auto& [name, again] : names) {
    parser.cartridgeUses.push_back(
        {parser.Result().Devices.size() - 1, std::move(name), "queue", parser.Line(), again});
  }
  return true;
}

bool SetOperatorDelay(Parser& parser, std::string_view value, std::string* why) {
  uint64_t milliseconds = 0;
  if (!ParseSeconds(value, kMaxOperatorDelaySeconds, &milliseconds)) {
    *why = "expected seconds from 0 to " + std::to_string(kMaxOperatorDelaySeconds) +
           " (up to 3 decimals)";
    return false;
  }
  CurrentDevice(parser).Xr.OperatorDelayMilliseconds = milliseconds;
  return true;
}

bool SetCycle(Parser& parser, std::string_view value, std::string* why) {
  return ParseChoice(value, kBooleans, &CurrentDevice(parser).Xr.Cycle, why);
}

// A time of the drive in seconds (up to 3 decimals, at most |kMax|) into
// the optional milliseconds |Field|.
template <std::optional<uint64_t> XrDriveConfig::*Field, uint64_t kMax>
bool SetXrTime(Parser& parser, std::string_view value, std::string* why) {
  uint64_t milliseconds = 0;
  if (!ParseSeconds(value, kMax, &milliseconds)) {
    *why = "expected seconds from 0 to " + std::to_string(kMax) + " (up to 3 decimals)";
    return false;
  }
  CurrentDevice(parser).Xr.*Field = milliseconds;
  return true;
}

bool SetRestartTime(Parser& parser, std::string_view value, std::string* why) {
  uint64_t milliseconds = 0;
  if (!ParseSeconds(value, kMaxRestartSeconds, &milliseconds)) {
    *why =
        "expected seconds from 0 to " + std::to_string(kMaxRestartSeconds) + " (up to 3 decimals)";
    return false;
  }
  CurrentDevice(parser).Xr.RestartMilliseconds = milliseconds;
  return true;
}

constexpr std::array<Choice<FirmwareRestart>, 3> kFirmwareRestarts{
    {{"normal", FirmwareRestart::kNormal},
     {"after-rescan", FirmwareRestart::kAfterRescan},
     {"never", FirmwareRestart::kNever}}};

bool SetRestart(Parser& parser, std::string_view value, std::string* why) {
  return ParseChoice(value, kFirmwareRestarts, &CurrentDevice(parser).Xr.Restart, why);
}

bool SetPace(Parser& parser, std::string_view value, std::string* why) {
  XrDriveConfig& drive = CurrentDevice(parser).Xr;
  if (EqualsIgnoringCase(value, "off")) {
    drive.Pace = DataPace::kOff;
    return true;
  }
  if (EqualsIgnoringCase(value, "native")) {
    drive.Pace = DataPace::kNative;
    return true;
  }
  // MB/s with up to three decimals, read as thousandths.
  uint64_t thousandths = 0;
  if (!ParseSeconds(value, kMaxPaceMegabytesPerSecond, &thousandths) || thousandths == 0) {
    *why = "expected off, native or MB/s from 0.001 to " +
           std::to_string(kMaxPaceMegabytesPerSecond) + " (up to 3 decimals)";
    return false;
  }
  constexpr uint64_t kBytesPerThousandthMegabyte = 1000;
  drive.Pace = DataPace::kGiven;
  drive.PaceBytesPerSecond = thousandths * kBytesPerThousandthMegabyte;
  return true;
}

// Reads a logical object number: a block's place on the tape, blocks and
// filemarks counted from 0.
bool ParseObjectNumber(std::string_view value, std::optional<uint64_t>* object, std::string* why) {
  uint64_t number = 0;
  if (!ParseUnsigned(value, kMaxRecordCount, &number)) {
    *why = RangeText(0, kMaxRecordCount);
    return false;
  }
  *object = number;
  return true;
}

bool SetCorruptBlock(Parser& parser, std::string_view value, std::string* why) {
  return ParseObjectNumber(value, &CurrentDevice(parser).Xr.CorruptBlock, why);
}

constexpr std::array<KeyRule, 24> kDeviceKeys{{
    {"kind", &SetKind},
    {"vendor", &SetDeviceText<&DeviceConfig::Vendor, kVendorLength>},
    {"product", &SetDeviceText<&DeviceConfig::Product, kProductLength>},
    {"revision", &SetDeviceText<&DeviceConfig::Revision, kRevisionLength>},
    {"claimed", &SetClaimed},
    {"class", &SetClassName},
    {"present", &SetPresent},
    {"model", &SetModel},
    {"serial", &SetXrText<&XrDriveConfig::Serial, kLongSerialLength>},
    {"product-code", &SetXrText<&XrDriveConfig::ProductCode, kMaxProductCodeLength>},
    {"servo", &SetXrText<&XrDriveConfig::ServoRevision, kMaxServoRevisionLength>},
    {"counters", &SetCounters},
    {"diagnostic-byte", &SetDiagnosticByte},
    {"head", &SetHead},
    {"loaded", &SetLoaded},
    {"queue", &SetQueue},
    {"operator-delay", &SetOperatorDelay},
    {"cycle", &SetCycle},
    {"restart-time", &SetRestartTime},
    {"restart", &SetRestart},
    {"pace", &SetPace},
    {"corrupt-block", &SetCorruptBlock},
    {"clean-time", &SetXrTime<&XrDriveConfig::CleanMilliseconds, kMaxCleanSeconds>},
    {"load-time", &SetXrTime<&XrDriveConfig::LoadMilliseconds, kMaxLoadSeconds>},
}};

// The keys above from "model" on: only a drive of kind xr-dds takes them.
constexpr size_t kFirstXrDeviceKey = 7;

bool OpenDevice(Parser& parser, std::string_view argument, std::string* why) {
  const std::string written = "[device " + Echo(argument) + "]";
  DeviceConfig device;
  if (!ParseDeviceAddress(argument, &device.Address, why)) {
    *why = *why == "malformed" ? "invalid device address '" + Echo(argument) + "' in " + written +
                                     ": expected port:bus:target:lun"
                               : *why + " in " + written;
    return false;
  }
  device.Line = parser.Line();
  const std::string label = "[device " + ToString(device.Address) + "]";
  const auto [existing, added] = parser.deviceLines.emplace(device.Address, device.Line);
  if (!added) {
    *why =
        "duplicate section " + label + " (first at line " + std::to_string(existing->second) + ")";
    return false;
  }
  parser.Result().Devices.push_back(std::move(device));
  parser.SetLabel(label);
  return true;
}

// Completes an XR DDS drive: its model (named, or the one whose product the
// scenario gives, or the default) and the identity that model implies.
bool CloseXrDrive(Parser& parser, DeviceConfig& device) {
  const XrModel* model = nullptr;
  if (parser.KeyLine("model") != 0) {
    model = FindXrModel(device.Xr.Model);
  } else if (parser.KeyLine("product") != 0) {
    model = FindXrModelByProduct(device.Product);
  }
  if (model == nullptr) model = FindXrModel(kDefaultXrModel);
  device.Xr.Model = std::string(model->Name);
  if (parser.KeyLine("product") == 0) device.Product = std::string(model->Product);
  if (parser.KeyLine("revision") == 0) device.Revision = std::string(model->Revision);
  const int serialLine = parser.KeyLine("serial");
  if (serialLine != 0 && device.Xr.Serial.size() != model->SerialLength) {
    return parser.Fail(serialLine, "serial '" + device.Xr.Serial + "' of " + parser.Label() +
                                       " has " + std::to_string(device.Xr.Serial.size()) +
                                       " characters; model " + std::string(model->Name) +
                                       " keeps " + std::to_string(model->SerialLength));
  }
  return true;
}

bool CloseDevice(Parser& parser) {
  Scenario& scenario = parser.Result();
  DeviceConfig& device = CurrentDevice(parser);
  if (parser.KeyLine("kind") == 0) {
    return parser.Fail(parser.SectionLine(), "missing key 'kind' in " + parser.Label());
  }
  const KindIdentity identity = DefaultIdentity(device.Kind);
  if (parser.KeyLine("vendor") == 0) device.Vendor = identity.Vendor;
  if (parser.KeyLine("product") == 0) device.Product = identity.Product;
  if (parser.KeyLine("revision") == 0) device.Revision = identity.Revision;
  if (device.Kind == DeviceKind::kXrDds) {
    if (!CloseXrDrive(parser, device)) return false;
  } else {
    for (size_t i = kFirstXrDeviceKey; i < kDeviceKeys.size(); ++i) {
      const int line = parser.KeyLine(kDeviceKeys[i].Key);
      if (line != 0) {
        return parser.Fail(line, "key '" + std::string(kDeviceKeys[i].Key) + "' of " +
                                     parser.Label() + " applies only to kind xr-dds");
      }
    }
  }
  if (device.ClassName.empty()) return true;
  const int classLine = parser.KeyLine("class");
  if (!device.Claimed) {
    return parser.Fail(classLine, "'class' on unclaimed " + parser.Label() +
                                      " (only a claimed device has a class device)");
  }
  const size_t index = scenario.Devices.size() - 1;
  const auto [owner, added] = parser.classOwners.emplace(device.ClassName, index);
  if (!added) {
    const DeviceConfig& first = scenario.Devices[owner->second];
    return parser.Fail(classLine, "class '" + device.ClassName + "' of " + parser.Label() +
                                      " is already used by [device " + ToString(first.Address) +
                                      "] (line " + std::to_string(first.Line) + ")");
  }
  return true;
}

// ---- [cartridge NAME] ----

CartridgeConfig& CurrentCartridge(Parser& parser) {
  return parser.Result().Cartridges.back();
}

constexpr std::array<Choice<CartridgeType>, 3> kCartridgeTypes{
    {{"data", CartridgeType::kData},
     {"blank", CartridgeType::kBlank},
     {"cleaning", CartridgeType::kCleaning}}};

bool SetCartridgeType(Parser& parser, std::string_view value, std::string* why) {
  return ParseChoice(value, kCartridgeTypes, &CurrentCartridge(parser).Type, why);
}

bool SetMedia(Parser& parser, std::string_view value, std::string* why) {
  for (const MediaInfo& info : kMediaTable) {
    if (EqualsIgnoringCase(value, info.Word)) {
      CurrentCartridge(parser).Media = info.Type;
      return true;
    }
  }
  std::string expected = "expected ";
  for (size_t i = 0; i < kMediaTable.size(); ++i) {
    if (i > 0) expected += i + 1 == kMediaTable.size() ? " or " : ", ";
    expected += kMediaTable[i].Word;
  }
  *why = expected;
  return false;
}

bool SetGeneration(Parser& parser, std::string_view value, std::string* why) {
  uint64_t generation = 0;
  if (!ParseUnsigned(value, kMaxGeneration, &generation) || generation < kMinGeneration) {
    *why = RangeText(kMinGeneration, kMaxGeneration);
    return false;
  }
  const std::optional<MediaType> media = StandardMediaOf(static_cast<int>(generation));
  CurrentCartridge(parser).Media = media.value_or(MediaType::kDds4);
  return true;
}

template <bool CartridgeConfig::*Member>
bool SetCartridgeFlag(Parser& parser, std::string_view value, std::string* why) {
  return ParseChoice(value, kBooleans, &(CurrentCartridge(parser).*Member), why);
}

bool SetContent(Parser& parser, std::string_view value, std::string* why) {
  return ParseTapeContent(value, &CurrentCartridge(parser).Content, why);
}

constexpr uint64_t kMaxCapacity = uint64_t{1} << 40;

bool SetCapacity(Parser& parser, std::string_view value, std::string* why) {
  uint64_t capacity = 0;
  if (!ParseByteCount(value, kMaxCapacity, &capacity) || capacity == 0) {
    *why = "expected a size in bytes from 1 to " + std::to_string(kMaxCapacity) +
           ", optionally with K, M or G";
    return false;
  }
  CurrentCartridge(parser).Capacity = capacity;
  return true;
}

bool SetUses(Parser& parser, std::string_view value, std::string* why) {
  uint64_t uses = 0;
  if (!ParseUnsigned(value, kMaxCleaningUses, &uses)) {
    *why = RangeText(0, kMaxCleaningUses);
    return false;
  }
  CurrentCartridge(parser).CleaningUses = static_cast<uint32_t>(uses);
  return true;
}

constexpr uint64_t kMaxTapeLoads = 1'000'000;

bool SetLoads(Parser& parser, std::string_view value, std::string* why) {
  uint64_t loads = 0;
  if (!ParseUnsigned(value, kMaxTapeLoads, &loads)) {
    *why = RangeText(0, kMaxTapeLoads);
    return false;
  }
  CurrentCartridge(parser).Loads = static_cast<uint32_t>(loads);
  return true;
}

bool SetBadBlock(Parser& parser, std::string_view value, std::string* why) {
  return ParseObjectNumber(value, &CurrentCartridge(parser).BadBlock, why);
}

constexpr std::array<KeyRule, 11> kCartridgeKeys{{
    {"type", &SetCartridgeType},
    {"media", &SetMedia},
    {"generation", &SetGeneration},
    {"write-protect", &SetCartridgeFlag<&CartridgeConfig::WriteProtected>},
    {"worn", &SetCartridgeFlag<&CartridgeConfig::Worn>},
    {"incompatible", &SetCartridgeFlag<&CartridgeConfig::Incompatible>},
    {"content", &SetContent},
    {"capacity", &SetCapacity},
    {"uses", &SetUses},
    {"loads", &SetLoads},
    {"bad-block", &SetBadBlock},
}};

bool OpenCartridge(Parser& parser, std::string_view argument, std::string* why) {
  if (!CheckItemName(argument, why)) {
    *why = "invalid cartridge name '" + Echo(argument) + "' in [cartridge " + Echo(argument) +
           "]: " + *why;
    return false;
  }
  const std::string label = "[cartridge " + std::string(argument) + "]";
  const auto [existing, added] =
      parser.cartridgeIndex.emplace(std::string(argument), parser.Result().Cartridges.size());
  if (!added) {
    const int first = parser.Result().Cartridges[existing->second].Line;
    *why = "duplicate section " + label + " (first at line " + std::to_string(first) + ")";
    return false;
  }
  CartridgeConfig cartridge;
  cartridge.Name = std::string(argument);
  cartridge.Line = parser.Line();
  parser.Result().Cartridges.push_back(std::move(cartridge));
  parser.SetLabel(label);
  return true;
}

bool CloseCartridge(Parser& parser) {
  CartridgeConfig& cartridge = CurrentCartridge(parser);
  const auto refuse = [&](std::string_view key, const std::string& reason) {
    return parser.Fail(parser.KeyLine(key),
                       "'" + std::string(key) + "' on " + parser.Label() + ": " + reason);
  };
  if (parser.KeyLine("media") != 0 && parser.KeyLine("generation") != 0) {
    return refuse("generation", "give either 'media' or 'generation'");
  }
  switch (cartridge.Type) {
    case CartridgeType::kData:
      if (parser.KeyLine("content") == 0) {
        return parser.Fail(parser.SectionLine(),
                           "missing key 'content' in " + parser.Label() +
                               " (a data cartridge holds recorded blocks; use type = blank for "
                               "an empty tape)");
      }
      break;
    case CartridgeType::kBlank:
      if (parser.KeyLine("content") != 0) return refuse("content", "a blank tape holds nothing");
      break;
    case CartridgeType::kCleaning:
      for (const std::string_view key :
           {"content", "capacity", "write-protect", "worn", "loads", "bad-block"}) {
        if (parser.KeyLine(key) != 0) return refuse(key, "not for a cleaning cartridge");
      }
      break;
  }
  if (cartridge.Type != CartridgeType::kCleaning && parser.KeyLine("uses") != 0) {
    return refuse("uses", "only a cleaning cartridge has uses");
  }
  if (cartridge.Capacity == 0) cartridge.Capacity = InfoOf(cartridge.Media).Capacity;
  const uint64_t bytes = ContentBytes(cartridge.Content);
  if (bytes > cartridge.Capacity) {
    const int line = parser.KeyLine("content");
    return parser.Fail(line, "content of " + parser.Label() + " holds " + std::to_string(bytes) +
                                 " bytes, more than its capacity of " +
                                 std::to_string(cartridge.Capacity));
  }
  return true;
}

// ---- [fault NAME] ----

FaultConfig& CurrentFault(Parser& parser) {
  return parser.Result().Faults.back();
}

bool SetFaultDevice(Parser& parser, std::string_view value, std::string* why) {
  if (!ParseDeviceAddress(value, &CurrentFault(parser).Device, why)) {
    if (*why == "malformed") *why = "expected port:bus:target:lun";
    return false;
  }
  parser.faultDeviceLines.back() = parser.Line();
  return true;
}

// Commands a fault may name, besides a number.
struct CommandWord {
  std::string_view Word;
  uint8_t Opcode;
};
constexpr std::array<CommandWord, 21> kCommandWords{{
    {"test-unit-ready", op::kTestUnitReady},
    {"rewind", op::kRewind},
    {"request-sense", op::kRequestSense},
    {"read-block-limits", op::kReadBlockLimits},
    {"read", op::kRead6},
    {"write", op::kWrite6},
    {"write-filemarks", op::kWriteFilemarks},
    {"space", op::kSpace},
    {"inquiry", op::kInquiry},
    {"mode-select", op::kModeSelect6},
    {"mode-sense", op::kModeSense6},
    {"load-unload", op::kLoadUnload},
    {"receive-diagnostic-results", op::kReceiveDiagnosticResults},
    {"send-diagnostic", op::kSendDiagnostic},
    {"prevent-allow-medium-removal", op::kPreventAllowMediumRemoval},
    {"locate", op::kLocate},
    {"read-position", op::kReadPosition},
    {"write-buffer", op::kWriteBuffer},
    {"read-buffer", op::kReadBuffer},
    {"log-select", op::kLogSelect},
    {"log-sense", op::kLogSense},
}};

bool SetFaultCommand(Parser& parser, std::string_view value, std::string* why) {
  FaultConfig& fault = CurrentFault(parser);
  if (EqualsIgnoringCase(value, "any")) {
    fault.Opcode.reset();
    return true;
  }
  for (const CommandWord& word : kCommandWords) {
    if (EqualsIgnoringCase(value, word.Word)) {
      fault.Opcode = word.Opcode;
      return true;
    }
  }
  uint64_t opcode = 0;
  if (!ParseUnsigned(value, kMaxByteValue, &opcode)) {
    *why =
        "expected an operation code from 0 to 255, a command name such as read, write or "
        "test-unit-ready, or any";
    return false;
  }
  fault.Opcode = static_cast<uint8_t>(opcode);
  return true;
}

constexpr uint64_t kMaxFaultCount = uint64_t{1} << 40;

bool SetFaultAfter(Parser& parser, std::string_view value, std::string* why) {
  if (!ParseUnsigned(value, kMaxFaultCount, &CurrentFault(parser).After)) {
    *why = RangeText(0, kMaxFaultCount);
    return false;
  }
  return true;
}

bool SetFaultTimes(Parser& parser, std::string_view value, std::string* why) {
  uint64_t times = 0;
  if (EqualsIgnoringCase(value, "always")) {
    times = kFaultAlways;
  } else if (!ParseUnsigned(value, kMaxFaultCount, &times) || times == 0) {
    *why = RangeText(1, kMaxFaultCount) + " or always";
    return false;
  }
  CurrentFault(parser).Times = times;
  return true;
}

constexpr std::array<Choice<FaultStatus>, 3> kFaultStatuses{
    {{"check-condition", FaultStatus::kCheckCondition},
     {"busy", FaultStatus::kBusy},
     {"reservation-conflict", FaultStatus::kReservationConflict}}};

bool SetFaultStatus(Parser& parser, std::string_view value, std::string* why) {
  FaultStatus status = FaultStatus::kCheckCondition;
  if (!ParseChoice(value, kFaultStatuses, &status, why)) return false;
  CurrentFault(parser).Status = status;
  return true;
}

constexpr uint64_t kMaxSenseKey = 0xF;

bool SetFaultSense(Parser& parser, std::string_view value, std::string* why) {
  if (EqualsIgnoringCase(value, "none")) {
    CurrentFault(parser).NoSense = true;
    return true;
  }
  std::array<uint64_t, 3> fields{};
  std::string_view rest = value;
  size_t count = 0;
  bool valid = true;
  while (valid) {
    const size_t slash = rest.find('/');
    std::string_view field = TrimBlanks(rest.substr(0, slash));
    if (field.size() > 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X')) {
      field.remove_prefix(2);
    }
    const uint64_t max = count == 0 ? kMaxSenseKey : kMaxByteValue;
    valid = count < fields.size() && !field.empty() &&
            ParseUnsigned("0x" + std::string(field), max, &fields[count]);
    ++count;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (!valid || count != fields.size()) {
    *why = "expected KEY/ASC/ASCQ in hexadecimal, such as 3/11/00, or none";
    return false;
  }
  CurrentFault(parser).Sense =
      FaultSense{static_cast<uint8_t>(fields[0]), static_cast<uint8_t>(fields[1]),
                 static_cast<uint8_t>(fields[2])};
  return true;
}

bool SetFaultDelay(Parser& parser, std::string_view value, std::string* why) {
  uint64_t milliseconds = 0;
  constexpr uint64_t kMaxSeconds = kMaxFaultDelayMilliseconds / kMillisecondsPerSecond;
  if (!ParseSeconds(value, kMaxSeconds, &milliseconds)) {
    *why = "expected seconds from 0 to " + std::to_string(kMaxSeconds) + " (up to 3 decimals)";
    return false;
  }
  CurrentFault(parser).DelayMilliseconds = static_cast<uint32_t>(milliseconds);
  return true;
}

bool SetFaultHead(Parser& parser, std::string_view value, std::string* why) {
  if (!EqualsIgnoringCase(value, "dirty")) {
    *why = "expected dirty";
    return false;
  }
  CurrentFault(parser).DirtiesHead = true;
  return true;
}

bool SetFaultSelfTest(Parser& parser, std::string_view value, std::string* why) {
  if (!EqualsIgnoringCase(value, "fail")) {
    *why = "expected fail";
    return false;
  }
  CurrentFault(parser).SelfTest = true;
  return true;
}

constexpr std::array<Choice<HostError>, 4> kHostErrors{
    {{"time-out", HostError::kTimeout},
     {"connection-lost", HostError::kConnectionLost},
     {"device-gone", HostError::kDeviceGone},
     {"selection-time-out", HostError::kSelectionTimeout}}};

bool SetFaultHost(Parser& parser, std::string_view value, std::string* why) {
  HostError error = HostError::kTimeout;
  if (!ParseChoice(value, kHostErrors, &error, why)) return false;
  CurrentFault(parser).Host = error;
  return true;
}

constexpr std::array<Choice<TransferFault>, 2> kTransferFaults{
    {{"short", TransferFault::kShort}, {"over-long", TransferFault::kOverLong}}};

bool SetFaultTransfer(Parser& parser, std::string_view value, std::string* why) {
  TransferFault transfer = TransferFault::kShort;
  if (!ParseChoice(value, kTransferFaults, &transfer, why)) return false;
  CurrentFault(parser).Transfer = transfer;
  return true;
}

constexpr std::array<KeyRule, 11> kFaultKeys{{
    {"device", &SetFaultDevice},
    {"command", &SetFaultCommand},
    {"after", &SetFaultAfter},
    {"times", &SetFaultTimes},
    {"status", &SetFaultStatus},
    {"sense", &SetFaultSense},
    {"delay", &SetFaultDelay},
    {"head", &SetFaultHead},
    {"self-test", &SetFaultSelfTest},
    {"host", &SetFaultHost},
    {"transfer", &SetFaultTransfer},
}};

bool OpenFault(Parser& parser, std::string_view argument, std::string* why) {
  if (!CheckItemName(argument, why)) {
    *why = "invalid fault name '" + Echo(argument) + "' in [fault " + Echo(argument) + "]: " + *why;
    return false;
  }
  const std::string label = "[fault " + std::string(argument) + "]";
  const auto [existing, added] =
      parser.faultIndex.emplace(std::string(argument), parser.Result().Faults.size());
  if (!added) {
    const int first = parser.Result().Faults[existing->second].Line;
    *why = "duplicate section " + label + " (first at line " + std::to_string(first) + ")";
    return false;
  }
  FaultConfig fault;
  fault.Name = std::string(argument);
  fault.Line = parser.Line();
  parser.Result().Faults.push_back(std::move(fault));
  parser.faultDeviceLines.push_back(0);
  parser.SetLabel(label);
  return true;
}

// The sense of a failed self-test unless the fault gives one: HARDWARE ERROR,
// DIAGNOSTIC FAILURE ON COMPONENT 80h.
constexpr FaultSense kSelfTestFailure{0x4, 0x40, 0x80};

bool CloseFault(Parser& parser) {
  FaultConfig& fault = CurrentFault(parser);
  if (parser.KeyLine("device") == 0) {
    return parser.Fail(parser.SectionLine(), "missing key 'device' in " + parser.Label());
  }
  const bool hasSense = parser.KeyLine("sense") != 0;
  if (fault.SelfTest && parser.KeyLine("command") != 0) {
    return parser.Fail(parser.KeyLine("command"),
                       "'command' on " + parser.Label() +
                           ": a self-test fault hits SEND DIAGNOSTIC self-tests only");
  }
  // A command that does not complete, or whose data a transfer fault cuts,
  // ends with no status of the fault's own.
  for (const char* key : {"host", "transfer"}) {
    const int line = parser.KeyLine(key);
    if (line == 0) continue;
    for (const char* other : {"status", "sense", "self-test", "host", "transfer"}) {
      if (std::string_view(other) != key && parser.KeyLine(other) != 0) {
        return parser.Fail(std::max(line, parser.KeyLine(other)),
                           "'" + std::string(key) + "' and '" + other + "' on " + parser.Label() +
                               ": a fault takes only one of them");
      }
    }
  }
  if ((fault.Status == FaultStatus::kBusy || fault.Status == FaultStatus::kReservationConflict) &&
      hasSense) {
    const char* status = fault.Status == FaultStatus::kBusy ? "BUSY" : "RESERVATION CONFLICT";
    return parser.Fail(parser.KeyLine("sense"), "'sense' on " + parser.Label() + ": a " + status +
                                                    " status carries no sense");
  }
  if (fault.SelfTest) {
    fault.Status = FaultStatus::kCheckCondition;
    if (!hasSense) fault.Sense = kSelfTestFailure;
  }
  if (hasSense && !fault.Status.has_value()) fault.Status = FaultStatus::kCheckCondition;
  if (fault.Status == FaultStatus::kCheckCondition && !hasSense && !fault.SelfTest) {
    return parser.Fail(
        parser.KeyLine("status"),
        "'status' on " + parser.Label() + ": check-condition needs a 'sense' (or sense = none)");
  }
  if (!fault.Status.has_value() && !fault.Host.has_value() && !fault.Transfer.has_value() &&
      fault.DelayMilliseconds == 0 && !fault.DirtiesHead) {
    return parser.Fail(parser.SectionLine(),
                       parser.Label() +
                           " does nothing: give it a sense, a status, a host error, a transfer, a "
                           "delay, head = dirty or self-test = fail");
  }
  return true;
}

// Every kind of section. A new section is a row here with its key table.
constexpr std::array<SectionRule, 4> kSections{{
    {"port", &OpenPort, kPortKeys, &ClosePort},
    {"device", &OpenDevice, kDeviceKeys, &CloseDevice},
    {"cartridge", &OpenCartridge, kCartridgeKeys, &CloseCartridge},
    {"fault", &OpenFault, kFaultKeys, &CloseFault},
}};

bool Parser::Run() {
  std::string_view text = text_;
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!ReadLine(line)) return false;
  }
  if (!CloseSection()) return false;
  return Finish();
}

bool Parser::ReadLine(std::string_view line) {
  if (line.size() > kMaxLineLength) {
    return Fail(line_, "line is longer than " + std::to_string(kMaxLineLength) + " characters");
  }
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < kFirstPrintable && c != '\t') || byte == kDelete) {
      return Fail(line_, "invalid character " + HexByte(byte));
    }
  }
  // A comment runs from '#' or ';' outside double quotes to the end of the line.
  bool quoted = false;
  size_t end = 0;
  for (; end < line.size(); ++end) {
    if (line[end] == '"') quoted = !quoted;
    if (!quoted && (line[end] == '#' || line[end] == ';')) break;
  }
  const std::string_view content = TrimBlanks(line.substr(0, end));
  for (const char c : content) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > kDelete) return Fail(line_, "non-ASCII character " + HexByte(byte));
  }
  if (content.empty()) return true;
  if (content.front() == '[') return OpenSection(content);
  return SetKey(content);
}

bool Parser::OpenSection(std::string_view header) {
  if (!CloseSection()) return false;
  const size_t close = header.find(']');
  if (close == std::string_view::npos) return Fail(line_, "missing ']' in section header");
  if (close + 1 != header.size()) return Fail(line_, "unexpected text after ']'");
  const std::string_view inside = TrimBlanks(header.substr(1, close - 1));
  const size_t blank = inside.find_first_of(kBlanks);
  const std::string name = LowerAscii(inside.substr(0, blank));
  const std::string_view argument =
      blank == std::string_view::npos ? std::string_view{} : TrimBlanks(inside.substr(blank));
  if (name.empty()) return Fail(line_, "empty section header");
  const auto rule = std::find_if(kSections.begin(), kSections.end(),
                                 [&](const SectionRule& r) { return r.Name == name; });
  if (rule == kSections.end()) return Fail(line_, "unknown section [" + Echo(inside) + "]");
  std::string why;
  if (!rule->Open(*this, argument, &why)) return Fail(line_, why);
  section_ = &*rule;
  sectionLine_ = line_;
  keyLines_.clear();
  return true;
}

bool Parser::CloseSection() {
  if (section_ == nullptr) return true;
  const SectionRule* closing = section_;
  section_ = nullptr;
  return closing->Close(*this);
}

bool Parser::SetKey(std::string_view assignment) {
  const size_t equals = assignment.find('=');
  if (equals == std::string_view::npos) {
    return Fail(line_, "expected 'key = value' or a [section] header");
  }
  const std::string_view rawKey = TrimBlanks(assignment.substr(0, equals));
  if (rawKey.empty()) return Fail(line_, "missing key before '='");
  const std::string key = LowerAscii(rawKey);
  if (section_ == nullptr) {
    return Fail(line_, "key '" + Echo(rawKey) + "' outside of any section");
  }
  const auto rule = std::find_if(section_->Keys.begin(), section_->Keys.end(),
                                 [&](const KeyRule& r) { return r.Key == key; });
  if (rule == section_->Keys.end()) {
    return Fail(line_, "unknown key '" + Echo(rawKey) + "' in " + label_);
  }
  const auto [first, added] = keyLines_.emplace(key, line_);
  if (!added) {
    return Fail(line_, "duplicate key '" + key + "' in " + label_ + " (first at line " +
                           std::to_string(first->second) + ")");
  }

  std::string_view value = TrimBlanks(assignment.substr(equals + 1));
  if (value.starts_with('"')) {
    const size_t closing = value.find('"', 1);
    if (closing == std::string_view::npos) {
      return Fail(line_, "missing closing '\"' in the value of '" + key + "'");
    }
    if (closing + 1 != value.size()) {
      return Fail(line_, "unexpected text after the closing '\"' of '" + key + "'");
    }
    value = value.substr(1, closing - 1);
  } else if (value.find('"') != std::string_view::npos) {
    return Fail(line_, "unexpected '\"' in the value of '" + key + "'");
  }
  std::string why;
  if (!rule->Set(*this, value, &why)) {
    return Fail(line_,
                "invalid value '" + Echo(value) + "' for '" + key + "' in " + label_ + ": " + why);
  }
  return true;
}

bool Parser::Finish() {
  std::sort(scenario_.Ports.begin(), scenario_.Ports.end(),
            [](const PortConfig& a, const PortConfig& b) { return a.Number < b.Number; });
  for (const DeviceConfig& device : scenario_.Devices) {
    const std::string label = "[device " + ToString(device.Address) + "]";
    const auto port =
        std::find_if(scenario_.Ports.begin(), scenario_.Ports.end(),
                     [&](const PortConfig& p) { return p.Number == device.Address.Port; });
    if (port == scenario_.Ports.end()) {
      const std::string portLabel = "[port " + std::to_string(device.Address.Port) + "]";
      return Fail(device.Line, label + " is on a port without a " + portLabel + " section");
    }
    if (device.Address.Bus >= port->Buses) {
      return Fail(device.Line, label + " is on bus " + std::to_string(device.Address.Bus) +
                                   ", but [port " + std::to_string(port->Number) + "] has " +
                                   std::to_string(port->Buses) +
                                   (port->Buses == 1 ? " bus" : " buses"));
    }
  }
  return ResolveCartridges() && ResolveFaults();
}

bool Parser::ResolveCartridges() {
  std::map<std::string, const CartridgeUse*> firstUse;
  for (const CartridgeUse& use : cartridgeUses) {
    DeviceConfig& device = scenario_.Devices[use.Device];
    const std::string where = "'" + use.Key + "' of [device " + ToString(device.Address) + "]";
    const auto found = cartridgeIndex.find(use.Name);
    if (found == cartridgeIndex.end()) {
      return Fail(use.Line, "unknown cartridge '" + use.Name + "' in " + where +
                                " (no [cartridge " + use.Name + "] section)");
    }
    if (use.Again) {
      // The cartridge once more: it must be this drive's already.
      const auto first = firstUse.find(use.Name);
      if (first == firstUse.end() || first->second->Device != use.Device) {
        return Fail(use.Line, "cartridge '" + use.Name + "' comes 'again' in " + where +
                                  " before that drive names it in 'loaded' or 'queue'");
      }
      CartridgeConfig again = scenario_.Cartridges[found->second];
      again.Again = true;
      device.Xr.Queue.push_back(std::move(again));
      continue;
    }
    const auto [first, added] = firstUse.emplace(use.Name, &use);
    if (!added) {
      const CartridgeUse& other = *first->second;
      return Fail(use.Line, "cartridge '" + use.Name + "' in " + where + " is already in '" +
                                other.Key + "' of [device " +
                                ToString(scenario_.Devices[other.Device].Address) + "] (line " +
                                std::to_string(other.Line) + ")");
    }
    const CartridgeConfig& cartridge = scenario_.Cartridges[found->second];
    if (use.Key == "loaded") {
      device.Xr.Loaded = cartridge;
    } else {
      device.Xr.Queue.push_back(cartridge);
    }
  }
  return true;
}

bool Parser::ResolveFaults() {
  for (size_t i = 0; i < scenario_.Faults.size(); ++i) {
    const FaultConfig& fault = scenario_.Faults[i];
    const std::string label = "[fault " + fault.Name + "]";
    const std::string target = "[device " + ToString(fault.Device) + "]";
    const auto device =
        std::find_if(scenario_.Devices.begin(), scenario_.Devices.end(),
                     [&](const DeviceConfig& d) { return d.Address == fault.Device; });
    if (device == scenario_.Devices.end()) {
      return Fail(faultDeviceLines[i], label + " names " + target + ", which is not declared");
    }
    if (device->Kind != DeviceKind::kXrDds) {
      return Fail(faultDeviceLines[i], label + " names " + target + " of kind " +
                                           std::string(KindName(device->Kind)) +
                                           "; only a drive of kind xr-dds takes faults");
    }
    device->Xr.Faults.push_back(fault);
  }
  return true;
}

}  // namespace

std::string_view KindName(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::kXrDds:
      return "xr-dds";
    case DeviceKind::kTape:
      return "tape";
    case DeviceKind::kDisk:
      return "disk";
    case DeviceKind::kCdrom:
      return "cdrom";
    case DeviceKind::kChanger:
      return "changer";
    case DeviceKind::kScanner:
      return "scanner";
    case DeviceKind::kProcessor:
      return "processor";
  }
  return "unknown";
}

KindIdentity DefaultIdentity(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::kXrDds:
      return {"XR", "DDS4-DRIVE", "1.10"};
    case DeviceKind::kTape:
      return {"TAPEWRX", "DAT-24", "2.03"};
    case DeviceKind::kDisk:
      return {"DISKCO", "FIXED-9G", "0104"};
    case DeviceKind::kCdrom:
      return {"OPTICO", "CD-ROM 40X", "1.02"};
    case DeviceKind::kChanger:
      return {"LOADCO", "DAT AUTOLOADER", "3.00"};
    case DeviceKind::kScanner:
      return {"IMAGECO", "FLATBED 1200", "1.00"};
    case DeviceKind::kProcessor:
      return {"ENCLCO", "ENCLOSURE", "0.90"};
  }
  return {};
}

std::string ToString(const DeviceAddress& address) {
  return std::to_string(address.Port) + ":" + std::to_string(address.Bus) + ":" +
         std::to_string(address.Target) + ":" + std::to_string(address.Lun);
}

bool ParseScenario(std::string_view text, const std::string& fileName, Scenario* out,
                   std::string* error) {
  Parser parser(text, fileName);
  if (!parser.Run()) {
    if (error != nullptr) *error = parser.Error();
    return false;
  }
  if (out != nullptr) *out = std::move(parser.Result());
  return true;
}

bool LoadScenarioFile(const std::string& path, Scenario* out, std::string* error) {
  // The scenario decides what the emulated drives answer, and so the
  // verdicts on them: another user's file, or one others may write, is not
  // used. The checks are made on the file as opened.
  const platform::FileCheck trusted = platform::OpenTrustedFile(path);
  if (!trusted.Ok()) {
    if (error != nullptr) {
      switch (trusted.Refusal) {
        case platform::FileRefusal::kForeign:
        case platform::FileRefusal::kOthersWrite:
          *error = path + ": the scenario file is not used: " + trusted.Reason();
          break;
        case platform::FileRefusal::kNotRegular:
          *error = path + ": cannot read the scenario file";
          break;
        default:
          *error = path + ": cannot open the scenario file";
          break;
      }
    }
    return false;
  }
  __gnu_cxx::stdio_filebuf<char> opened(trusted.Fd, std::ios::in | std::ios::binary);
  std::istream file(&opened);
  std::string text;
  std::array<char, 4096> chunk{};
  while (file.read(chunk.data(), chunk.size()) || file.gcount() > 0) {
    text.append(chunk.data(), static_cast<size_t>(file.gcount()));
    if (text.size() > kMaxFileSize) {
      if (error != nullptr) {
        *error =
            path + ": the scenario file is larger than " + std::to_string(kMaxFileSize) + " bytes";
      }
      return false;
    }
  }
  if (file.bad()) {
    if (error != nullptr) *error = path + ": cannot read the scenario file";
    return false;
  }
  return ParseScenario(text, path, out, error);
}

}  // namespace sim
