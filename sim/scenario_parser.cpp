#include "sim/scenario_parser.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/trim.h"

namespace sim::scenario_reading {
namespace {

constexpr size_t kMaxLineLength = 4096;
constexpr size_t kMaxEchoLength = 40;  // characters of a bad value repeated in a message
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t";
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;

bool IsPrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= kFirstPrintable && byte < kDelete;
  });
}

bool IsItemNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

const std::array<const SectionRule*, 4> kSections = {&kPortSection, &kDeviceSection,
                                                     &kCartridgeSection, &kFaultSection};

}  // namespace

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

bool ParseObjectNumber(std::string_view value, std::optional<uint64_t>* object, std::string* why) {
  uint64_t number = 0;
  if (!ParseUnsigned(value, kMaxRecordCount, &number)) {
    *why = RangeText(0, kMaxRecordCount);
    return false;
  }
  *object = number;
  return true;
}

bool CheckItemName(std::string_view name, std::string* why) {
  if (name.empty() || name.size() > kMaxItemNameLength ||
      !std::all_of(name.begin(), name.end(), IsItemNameCharacter)) {
    *why = "expected a name of letters, digits, '-', '_' and '.' (up to " +
           std::to_string(kMaxItemNameLength) + " characters)";
    return false;
  }
  return true;
}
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
  const std::string_view content = platform::TrimWhiteSpace(line.substr(0, end));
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
  const std::string_view inside = platform::TrimWhiteSpace(header.substr(1, close - 1));
  const size_t blank = inside.find_first_of(kBlanks);
  const std::string name = LowerAscii(inside.substr(0, blank));
  const std::string_view argument = blank == std::string_view::npos
                                        ? std::string_view{}
                                        : platform::TrimWhiteSpace(inside.substr(blank));
  if (name.empty()) return Fail(line_, "empty section header");
  const auto rule = std::find_if(kSections.begin(), kSections.end(),
                                 [&](const SectionRule* r) { return r->Name == name; });
  if (rule == kSections.end()) return Fail(line_, "unknown section [" + Echo(inside) + "]");
  std::string why;
  if (!(*rule)->Open(*this, argument, &why)) return Fail(line_, why);
  section_ = *rule;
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
  const std::string_view rawKey = platform::TrimWhiteSpace(assignment.substr(0, equals));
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

  std::string_view value = platform::TrimWhiteSpace(assignment.substr(equals + 1));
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

}  // namespace sim::scenario_reading
