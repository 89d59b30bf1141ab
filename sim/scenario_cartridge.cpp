// The [cartridge NAME] section of a scenario: a tape a drive holds or is given.
#include "sim/scenario_parser.h"

#include <algorithm>

namespace sim::scenario_reading {
namespace {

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

}  // namespace

constexpr SectionRule kCartridgeSection{"cartridge", &OpenCartridge, kCartridgeKeys,
                                        &CloseCartridge};

}  // namespace sim::scenario_reading
