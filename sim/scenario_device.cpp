// The [device P:B:T:L] section of a scenario: one device, an XR DDS drive with
// its cartridges and state or another kind.
#include "sim/scenario_parser.h"

#include <algorithm>
#include <optional>

#include "platform/trim.h"
#include "sim/xr_dds_models.h"

namespace sim::scenario_reading {
namespace {

constexpr std::array<Choice<Presence>, 2> kPresences{
    {{"always", Presence::kAlways}, {"after-rescan", Presence::kAfterRescan}}};
constexpr std::array<DeviceKind, 7> kAllKinds{
    DeviceKind::kXrDds,   DeviceKind::kTape,    DeviceKind::kDisk,     DeviceKind::kCdrom,
    DeviceKind::kChanger, DeviceKind::kScanner, DeviceKind::kProcessor};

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
    const std::string_view item = platform::TrimWhiteSpace(rest.substr(0, comma));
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
    std::string_view name = platform::TrimWhiteSpace(rest.substr(0, comma));
    const bool again =
        name.size() > kAgain.size() && EqualsIgnoringCase(name.substr(0, kAgain.size()), kAgain);
    if (again) name = platform::TrimWhiteSpace(name.substr(kAgain.size()));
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

}  // namespace

constexpr SectionRule kDeviceSection{"device", &OpenDevice, kDeviceKeys, &CloseDevice};

}  // namespace sim::scenario_reading
