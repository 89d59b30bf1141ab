#include "sim/scenario.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <span>

namespace sim {
namespace {

constexpr size_t kMaxLineLength = 4096;
constexpr size_t kMaxFileSize = size_t{1} << 20;
constexpr size_t kMaxEchoLength = 40;  // characters of a bad value repeated in a message
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t";
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr int kDecimal = 10;
constexpr int kHexadecimal = 16;
constexpr uint64_t kMaxByteValue = 0xFF;

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && Lower(a) == Lower(b);
}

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

int DigitValue(char c, int base) {
  int digit = -1;
  if (c >= '0' && c <= '9') digit = c - '0';
  if (c >= 'a' && c <= 'f') digit = c - 'a' + kDecimal;
  if (c >= 'A' && c <= 'F') digit = c - 'A' + kDecimal;
  return digit < base ? digit : -1;
}

// Reads a decimal or 0x-prefixed hexadecimal number no greater than |max|.
bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t* value) {
  int base = kDecimal;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = kHexadecimal;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  uint64_t result = 0;
  for (const char c : text) {
    const int digit = DigitValue(c, base);
    if (digit < 0) return false;
    const auto d = static_cast<uint64_t>(digit);
    if (d > max || result > (max - d) / static_cast<uint64_t>(base)) return false;
    result = result * static_cast<uint64_t>(base) + d;
  }
  *value = result;
  return true;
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

 private:
  bool ReadLine(std::string_view line);
  bool OpenSection(std::string_view header);
  bool CloseSection();
  bool SetKey(std::string_view assignment);
  bool Finish();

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

constexpr std::array<KeyRule, 7> kDeviceKeys{{
    {"kind", &SetKind},
    {"vendor", &SetDeviceText<&DeviceConfig::Vendor, kVendorLength>},
    {"product", &SetDeviceText<&DeviceConfig::Product, kProductLength>},
    {"revision", &SetDeviceText<&DeviceConfig::Revision, kRevisionLength>},
    {"claimed", &SetClaimed},
    {"class", &SetClassName},
    {"present", &SetPresent},
}};

bool OpenDevice(Parser& parser, std::string_view argument, std::string* why) {
  const std::string written = "[device " + Echo(argument) + "]";
  std::array<std::string_view, 4> parts{};
  const bool fourParts = std::count(argument.begin(), argument.end(), ':') == 3;
  std::string_view rest = argument;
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
    *why = "invalid device address '" + Echo(argument) + "' in " + written +
           ": expected port:bus:target:lun";
    return false;
  }
  for (size_t i = 0; i < kFields.size(); ++i) {
    if (values[i] > kFields[i].Max) {
      *why = std::string(kFields[i].Name) + " " + std::to_string(values[i]) +
             " is out of range (0.." + std::to_string(kFields[i].Max) + ") in " + written;
      return false;
    }
  }
  DeviceConfig device;
  device.Address = DeviceAddress{static_cast<uint8_t>(values[0]), static_cast<uint8_t>(values[1]),
                                 static_cast<uint8_t>(values[2]), static_cast<uint8_t>(values[3])};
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

// Every kind of section. A new section is a row here with its key table.
constexpr std::array<SectionRule, 2> kSections{{
    {"port", &OpenPort, kPortKeys, &ClosePort},
    {"device", &OpenDevice, kDeviceKeys, &CloseDevice},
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
  const std::string_view content = Trim(line.substr(0, end));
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
  const std::string_view inside = Trim(header.substr(1, close - 1));
  const size_t blank = inside.find_first_of(kBlanks);
  const std::string name = Lower(inside.substr(0, blank));
  const std::string_view argument =
      blank == std::string_view::npos ? std::string_view{} : Trim(inside.substr(blank));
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
  const std::string_view rawKey = Trim(assignment.substr(0, equals));
  if (rawKey.empty()) return Fail(line_, "missing key before '='");
  const std::string key = Lower(rawKey);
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

  std::string_view value = Trim(assignment.substr(equals + 1));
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
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (error != nullptr) *error = path + ": cannot open the scenario file";
    return false;
  }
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
